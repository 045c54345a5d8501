#include "app/update_app.h"

namespace updater {

CUpdateApp g_app;

}  // namespace updater

#include "app/update_app.h"

namespace updater {

CUpdateApp g_app;

void CUpdateApp::FreeBuffers() {
    m_pPackage.reset();
    m_pMapImage.reset();
}

}  // namespace updater

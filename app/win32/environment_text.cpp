/*
 * Reads an environment variable through the wide runtime call and returns it as UTF-8; an unset
 * variable gives an empty string, the same as an empty one.
 */
#include <cstdlib>

#include "app/environment_text.h"
#include "app/win32/wide_string.h"

namespace updater {

std::string EnvironmentText(const char* name) {
    const wchar_t* value = _wgetenv(WideFromUtf8(name).c_str());
    return value != nullptr ? Utf8FromWide(value) : "";
}

}  // namespace updater

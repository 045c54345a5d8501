#include "history/default_location.h"

#include <shlobj.h>
#include <windows.h>

#include <cwchar>
#include <string>

namespace updater::history {

namespace {

// %LOCALAPPDATA% as the environment has it (so a test can point it elsewhere), else the
// system's known folder; wide throughout, so any user name works.
std::optional<std::filesystem::path> LocalAppData() {
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size > 1) {
        std::wstring value(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
        if (length > 0 && length < size) {
            value.resize(length);
            return std::filesystem::path(value);
        }
    }
    PWSTR known = nullptr;
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)))
        path = std::filesystem::path(std::wstring(known));
    CoTaskMemFree(known);
    return path;
}

}  // namespace

std::optional<std::filesystem::path> DefaultHistoryPath() {
    const auto base = LocalAppData();
    if (!base)
        return std::nullopt;
    return *base / L"device-updater" / L"history.db";
}

}  // namespace updater::history

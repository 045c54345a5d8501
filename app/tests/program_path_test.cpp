#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/environment_text.h"
#include "app/utf8_path.h"
#include "app/win32/wide_string.h"
#include "tests/support/temp_dir.h"

namespace updater {
namespace {

// The lines that a copy of the probe program at `program` writes about itself.
std::vector<std::string> AskProbe(const std::string& program, const std::string& report) {
    std::wstring commandLine =
        L"\"" + WideFromUtf8(program) + L"\" \"" + WideFromUtf8(report) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
        return {};
    }
    WaitForSingleObject(info.hProcess, 60'000);
    DWORD status = 1;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(status, 0u);
    const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(report);
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// A program copied under a name and into a folder that the ANSI code page cannot spell knows
// its path, its folder and its name (the caption of its message boxes) whole.
TEST(ProgramPath, ANameTheAnsiCodePageCannotSpellIsKeptWhole) {
    struct Case {
        const char* folder;
        const char* program;  // without .exe: the name the captions show
    };
    const Case cases[] = {
        {"\xCE\xA9mega", "update \xCE\xA9"},                                       // Greek
        {"\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "\xD0\xBE\xD0\xB1\xD0\xBD"},  // Cyrillic
        // "升级" in a double-byte folder name next to a backslash, and a CJK program name.
        {"\xE5\x8D\x87\xE7\xBA\xA7 \xE5\xB7\xA5\xE5\x85\xB7", "\xE6\x9B\xB4\xE6\x96\xB0"},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string folder = dir.File(c.folder);
        ASSERT_TRUE(std::filesystem::create_directory(Utf8Path(folder)));
        const std::string program =
            PathUtf8(Utf8Path(folder) / Utf8Path(std::string(c.program) + ".exe"));
        ASSERT_TRUE(CopyFileW(WideFromUtf8(PROGRAM_PATH_PROBE).c_str(),
                              WideFromUtf8(program).c_str(), TRUE))
            << GetLastError();
        const std::vector<std::string> lines = AskProbe(program, dir.File("report.txt"));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], program);
        EXPECT_EQ(lines[1], folder + "\\");
        EXPECT_EQ(lines[2], c.program);
    }
}

// A file name in the environment (UPDATE_TRACE) that the ANSI code page cannot spell stays whole.
TEST(EnvironmentText, AValueTheAnsiCodePageCannotSpellIsKeptWhole) {
    const std::string value = "C:\\traces\\\xCE\xA9 \xD0\xBF\xE5\x8D\x87.jsonl";
    ASSERT_TRUE(SetEnvironmentVariableW(L"UPDATER_TEST_VALUE", WideFromUtf8(value).c_str()));
    ASSERT_EQ(_wputenv((L"UPDATER_TEST_VALUE=" + WideFromUtf8(value)).c_str()), 0);
    EXPECT_EQ(EnvironmentText("UPDATER_TEST_VALUE"), value);
    EXPECT_EQ(EnvironmentText("UPDATER_TEST_UNSET"), "");
}

}  // namespace
}  // namespace updater

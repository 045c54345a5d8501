// update_cli.exe in the console of this test: every way it ends, Ctrl-C included, leaves the
// console's input and output code pages as it found them. The test needs a console of its own
// (scripts/wine-console-test.sh runs it under wine on a pseudo-terminal).

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/wide_string.h"
#include "tests/cli/cli_process.h"
#include "tests/support/temp_dir.h"

namespace updater::testing {
namespace {

constexpr UINT kInputPage = 850;
constexpr UINT kOutputPage = 852;

// Ctrl-C goes to every process of the console; this one lets it pass.
BOOL WINAPI LetPass(DWORD) {
    return TRUE;
}

struct Child {
    HANDLE process = nullptr;
    ~Child() {
        if (process != nullptr) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
    }
};

// Starts update_cli with `arguments` in this console.
bool Start(Child& child, const std::vector<std::string>& arguments) {
    std::wstring commandLine = L"\"" + WideFromUtf8(UPDATE_CLI_PATH) + L"\"";
    for (const auto& argument : arguments)
        commandLine += L" \"" + WideFromUtf8(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    CloseHandle(info.hThread);
    child.process = info.hProcess;
    return true;
}

DWORD Wait(Child& child) {
    if (WaitForSingleObject(child.process, 120'000) != WAIT_OBJECT_0)
        return static_cast<DWORD>(-1);
    DWORD status = 0;
    GetExitCodeProcess(child.process, &status);
    return status;
}

bool FileHolds(const std::string& path, const std::string& text) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

class ConsoleCodePagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(GetConsoleOutputCP(), 0u)
            << "no console: run this test through scripts/wine-console-test.sh";
        SetConsoleCtrlHandler(LetPass, TRUE);
        ASSERT_TRUE(SetConsoleCP(kInputPage));
        ASSERT_TRUE(SetConsoleOutputCP(kOutputPage));
        package_ = dir_.File("package.bin");
        const std::string program =
            dir_.Write("program.bin", std::vector<std::uint8_t>(1024 * 1024, 0x3C));
        const CliResult packed =
            RunCli({"pack", "--program", program, "--program-address", "0x40010000",
                    "--program-version", "V1.2", "-o", package_});
        ASSERT_EQ(packed.status, 0) << packed.err;
    }

    TempDir dir_;
    std::string package_;
};

TEST_F(ConsoleCodePagesTest, EveryWayOutPutsBackTheCodePagesItFound) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        DWORD status;
    };
    const Case cases[] = {
        {"a run that succeeds", {"inspect", package_}, 0},
        {"help", {"--help"}, 0},
        {"an error", {"inspect", dir_.File("missing.bin")}, 1},
        {"a usage error", {"flash", "--no-such-option"}, 2},
        {"an update",
         {"flash", "--package", package_, "--emulate", "--virtual-time", "--direct"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child;
        ASSERT_TRUE(Start(child, c.arguments)) << GetLastError();
        EXPECT_EQ(Wait(child), c.status);
        EXPECT_EQ(GetConsoleCP(), kInputPage);
        EXPECT_EQ(GetConsoleOutputCP(), kOutputPage);
        SetConsoleCP(kInputPage);
        SetConsoleOutputCP(kOutputPage);
    }
}

// Ctrl-C while an update writes the emulated device on the real clock (about 20 s for 1 MiB).
TEST_F(ConsoleCodePagesTest, CtrlCPutsBackTheCodePagesItFound) {
    const std::string trace = dir_.File("trace.jsonl");
    Child child;
    ASSERT_TRUE(
        Start(child, {"flash", "--package", package_, "--emulate", "--direct", "--trace", trace}))
        << GetLastError();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string writing = "\"text\":\"Update:";
    while (!FileHolds(trace, writing) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(FileHolds(trace, writing)) << "the update did not begin writing";
    // While update_cli runs, the console shows UTF-8.
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    EXPECT_EQ(Wait(child), 130u);
    EXPECT_EQ(GetConsoleCP(), kInputPage);
    EXPECT_EQ(GetConsoleOutputCP(), kOutputPage);
}

}  // namespace
}  // namespace updater::testing

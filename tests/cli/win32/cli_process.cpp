/*
 * Windows side of the harness that runs update_cli as a child process: the constructor starts it
 * with standard input on NUL and standard output and error on two anonymous pipes, Pump moves
 * whatever the pipes hold into out_ and err_, and Wait pumps until both pipes reach their end or
 * the deadline passes before collecting the exit code. status_ caches that code, and a process
 * without one is ended by Kill, which the destructor also calls before closing the handles.
 */
#include "tests/cli/cli_process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "app/win32/wide_string.h"

namespace updater::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long Pump rests when neither pipe holds anything: anonymous pipes cannot be waited on.
constexpr DWORD kPipePollMs = 2;

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
    // An argument with no blank, tab or quote passes as it is; an empty one must be quoted or it
    // would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal except before a quote: there each is doubled and one more
        // escapes the quote itself, so the argument a\"b becomes "a\\\"b".
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

// Moves what `pipe` holds into `text`, closing the pipe at its end. Whether anything changed.
bool Drain(void*& pipe, std::string& text) {
    if (pipe == nullptr)
        return false;
    DWORD available = 0;
    // A failed peek means the writer has closed or the pipe broke, which counts as the pipe's end
    // and as a change.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        CloseHandle(pipe);
        pipe = nullptr;
        return true;
    }
    if (available == 0)
        return false;
    std::array<char, 65536> buffer;
    DWORD n = 0;
    // Reading no more than the peek reported keeps ReadFile from blocking on a pipe the child
    // still holds open.
    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
    if (!ReadFile(pipe, buffer.data(), wanted, &n, nullptr) || n == 0) {
        CloseHandle(pipe);
        pipe = nullptr;
        return true;
    }
    text.append(buffer.data(), n);
    return true;
}

DWORD MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at zero so a deadline already passed never wraps to a huge unsigned wait.
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

}  // namespace

// Changes this process's own environment; children started with a null environment block inherit
// it.
void SetChildEnvironment(const std::string& name, const std::string& value) {
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

CliProcess::CliProcess(const std::vector<std::string>& arguments, Input input, Output output) {
    ChildStateFolder();
    if (input != Input::Null)
        throw std::runtime_error("no terminal input on Windows");
    if (output != Output::Pipe)
        throw std::runtime_error("standard output is a pipe on Windows");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // Only the child's ends are inherited.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);

    std::string commandLine = Quoted(UPDATE_CLI_PATH);
    for (const auto& argument : arguments)
        commandLine += " " + Quoted(argument);
    // UTF-16, as a user's shell starts it: a name that the ANSI code page cannot spell reaches
    // the program whole.
    std::wstring wideCommandLine = WideFromUtf8(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(nullptr, wideCommandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &info);
    // The parent's copies of the write ends must close, or the pipes would never report their end
    // after the child exits and Pump would wait out every deadline.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (null != INVALID_HANDLE_VALUE)
        CloseHandle(null);
    outPipe_ = outRead;
    errPipe_ = errRead;
    if (!started)
        throw std::runtime_error("CreateProcess failed: " + commandLine);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
}

CliProcess::~CliProcess() {
    if (!status_)
        Kill();
    for (void* handle : {process_, outPipe_, errPipe_}) {
        if (handle != nullptr)
            CloseHandle(handle);
    }
}

bool CliProcess::Pump(Deadline deadline) {
    for (;;) {
        if (outPipe_ == nullptr && errPipe_ == nullptr)
            return false;
        const bool outMoved = Drain(outPipe_, out_);
        const bool errMoved = Drain(errPipe_, err_);
        // Returns as soon as something moved, with true while either pipe can still deliver more.
        if (outMoved || errMoved)
            return outPipe_ != nullptr || errPipe_ != nullptr;
        if (Clock::now() >= deadline)
            return false;
        Sleep(std::min(kPipePollMs, MillisecondsUntil(deadline)));
    }
}

void CliProcess::CloseOutput() {
    if (outPipe_ != nullptr)
        CloseHandle(outPipe_);
    outPipe_ = nullptr;
}

bool CliProcess::outputOpen() const {
    return outPipe_ != nullptr;
}

std::optional<int> CliProcess::Wait(std::chrono::milliseconds timeout) {
    const Deadline deadline = Clock::now() + timeout;
    while (Pump(deadline)) {
    }
    if (!status_) {
        // Pumping has ended, at the deadline or at both pipes' ends, so only the time left is
        // spent waiting for exit; a child still running then is killed.
        if (WaitForSingleObject(process_, MillisecondsUntil(deadline)) != WAIT_OBJECT_0) {
            Kill();
            return std::nullopt;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        status_ = static_cast<int>(code);
    }
    return status_;
}

void CliProcess::Kill() {
    if (process_ != nullptr) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
    }
    // A killed process reports -1, whatever exit code TerminateProcess left it.
    status_ = -1;
}

}  // namespace updater::testing

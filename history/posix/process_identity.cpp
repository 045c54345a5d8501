#include "history/process_identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

namespace updater::history {

namespace {

// The boot's random ID: a start time counts from the boot, so it tells processes apart only
// together with the boot it belongs to.
std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// Field 22 of /proc/PID/stat, the start time in clock ticks since the boot; empty when the
// process does not exist. The command name (field 2) may hold blanks and parentheses, so the
// fields are counted from its closing parenthesis, the last one in the line.
std::string StartTicks(std::int64_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return {};
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return {};
    }
    return field;
}

std::string StartToken(std::int64_t pid) {
    const std::string ticks = StartTicks(pid);
    return ticks.empty() ? std::string() : BootId() + "/" + ticks;
}

}  // namespace

std::string HostName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "unknown";
    return name.data();
}

ProcessIdentity CurrentProcess() {
    const std::int64_t pid = getpid();
    return {HostName(), pid, StartToken(pid)};
}

ProcessState CheckProcess(const ProcessIdentity& process) {
    if (process.host != HostName())
        return ProcessState::Unknown;
    if (process.pid <= 0)
        return ProcessState::Gone;
    const std::string token = StartToken(process.pid);
    if (!token.empty())
        return token == process.startToken ? ProcessState::Alive : ProcessState::Gone;
    // Without /proc only the pid's absence is certain.
    if (kill(static_cast<pid_t>(process.pid), 0) != 0 && errno == ESRCH)
        return ProcessState::Gone;
    return ProcessState::Unknown;
}

}  // namespace updater::history

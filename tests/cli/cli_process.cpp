/*
 * Answers questions about a running update_cli from what Pump has moved into out_ and err_, each
 * within a deadline. It also sets up the children's shared state folder once and runs a child to
 * its end. ReadLine keeps out_ whole and only moves lineStart_, so out() still returns everything
 * the child wrote.
 */
#include "tests/cli/cli_process.h"

#include "tests/support/temp_dir.h"

// What CliProcess does the same way on every platform; the pipes and the process are in the
// platform's own file.

namespace updater::testing {

std::optional<std::string> CliProcess::ReadLine(std::chrono::milliseconds timeout) {
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line already in out_ is returned even after the deadline or the end of output; a last
        // line with no line feed is never returned.
        if (const auto end = out_.find('\n', lineStart_); end != std::string::npos) {
            std::string line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            return line;
        }
        if (!outputOpen() || std::chrono::steady_clock::now() >= deadline || !Pump(deadline))
            return std::nullopt;
    }
}

bool CliProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout,
                              std::size_t count) {
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    // Counts occurrences that do not overlap: "aa" in "aaaa" counts 2, not 3.
    auto seen = [&] {
        std::size_t found = 0;
        for (std::size_t at = err_.find(text); at != std::string::npos;
             at = err_.find(text, at + text.size()))
            ++found;
        return found >= count;
    };
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= deadline || !Pump(deadline))
            return seen();
    }
    return true;
}

const std::string& ChildStateFolder() {
    static const TempDir kFolder;
    // The static initialiser runs once, so the environment is set before the first child that a
    // caller of this function starts. The TempDir stays until the test process exits.
    static const std::string kPath = [] {
        const std::string state = kFolder.path().string();
        SetChildEnvironment("XDG_STATE_HOME", state);
        SetChildEnvironment("LOCALAPPDATA", state);
        return state;
    }();
    return kPath;
}

CliResult RunCli(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    CliProcess process(arguments);
    // Wait reads the rest of both pipes, so out() and err() hold the child's full output here.
    const std::optional<int> status = process.Wait(timeout);
    return {status, process.out(), process.err()};
}

}  // namespace updater::testing

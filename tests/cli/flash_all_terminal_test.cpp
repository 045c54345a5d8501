// The live table of update_cli flash --all in a real terminal of 80 columns (a tmux pane): each
// port on exactly one line and one header, mid-run and at the end, however long the messages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/flash_cli_fixture.h"

namespace updater::testing {
namespace {

// The standard output of `command`, run by the shell.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A detached tmux session of its own, `columns` x 24, running `command`; its pane stays with
// what the command showed once it has ended.
class TerminalPane {
  public:
    TerminalPane(const std::string& command, int columns)
        : tmux_("tmux -L update-cli-test-" + std::to_string(getpid()) + " -f /dev/null ") {
        Output(tmux_ + "new-session -d -x " + std::to_string(columns) + " -y 24 " +
               Quoted(command + "; echo EXIT=$?; exec cat"));
    }
    ~TerminalPane() { Output(tmux_ + "kill-server 2>/dev/null"); }
    TerminalPane(const TerminalPane&) = delete;
    TerminalPane& operator=(const TerminalPane&) = delete;

    // The screen's lines as they are shown (a wrapped line is two), trailing blanks left out.
    std::vector<std::string> Screen() const {
        std::vector<std::string> lines;
        std::istringstream text(Output(tmux_ + "capture-pane -p"));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    // Captures the screen until `shows` accepts it; empty when it did not within `timeout`.
    std::vector<std::string> WaitFor(
        const std::function<bool(const std::vector<std::string>&)>& shows,
        std::chrono::seconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto screen = Screen();
            if (shows(screen))
                return screen;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // between two captures
        }
        return {};
    }

  private:
    const std::string tmux_;
};

// The lines of `screen` that start with `start`.
std::vector<std::string> LinesStarting(const std::vector<std::string>& screen,
                                       const std::string& start) {
    std::vector<std::string> found;
    for (const auto& line : screen) {
        if (line.starts_with(start))
            found.push_back(line);
    }
    return found;
}

const std::vector<std::string> kPorts = {"1-1.1", "1-1.2", "1-1.3", "1-1.4"};

// One header, one line per port, nothing wrapped.
void ExpectOneLineEach(const std::vector<std::string>& screen, std::size_t columns) {
    EXPECT_EQ(LinesStarting(screen, "PORT ").size(), 1u);
    for (const auto& port : kPorts)
        EXPECT_EQ(LinesStarting(screen, port + " ").size(), 1u) << port;
    for (const auto& line : screen)
        EXPECT_LT(line.size(), columns) << line;
}

class FlashAllTerminalTest : public FlashCliTest {};

TEST_F(FlashAllTerminalTest, EachPortKeepsOneLineOfAnEightyColumnTerminal) {
    if (Output("command -v tmux").empty())
        GTEST_SKIP() << "no tmux (scripts/setup.sh installs it)";
    // Large enough to be seen mid-run on the real clock; port 2 fails with a long message.
    const PackedPackage package = Pack({65536});
    constexpr int kColumns = 80;
    TerminalPane pane(std::string(UPDATE_CLI_PATH) + " flash --package " + package.path +
                          " --all --emulate --emulate-devices 4 --direct --emulate-fault "
                          "2:vanish-after=300",
                      kColumns);

    // Mid-run: every port drawn, one of them part of the way through its update.
    const auto midRun = pane.WaitFor(
        [](const std::vector<std::string>& screen) {
            bool partWay = false;
            for (const auto& port : kPorts) {
                const auto lines = LinesStarting(screen, port + " ");
                if (lines.empty())
                    return false;
                const auto percent = lines[0].find("% ");
                partWay = partWay || (percent != std::string::npos && percent >= 3 &&
                                      lines[0].substr(percent - 3, 3) != "100" &&
                                      lines[0].substr(percent - 2, 2) != " 0");
            }
            return partWay;
        },
        std::chrono::seconds(60));
    ASSERT_FALSE(midRun.empty()) << "no port was seen part of the way";
    ExpectOneLineEach(midRun, kColumns);

    const auto end = pane.WaitFor(
        [](const std::vector<std::string>& screen) {
            return !LinesStarting(screen, "EXIT=").empty();
        },
        std::chrono::seconds(120));
    ASSERT_FALSE(end.empty()) << "the run did not end";
    ExpectOneLineEach(end, kColumns);
    EXPECT_EQ(LinesStarting(end, "EXIT="), std::vector<std::string>{"EXIT=1"});
    EXPECT_NE(LinesStarting(end, "1-1.2 ")[0].find("failed"), std::string::npos);
    EXPECT_NE(LinesStarting(end, "1-1.1 ")[0].find("updated"), std::string::npos);
}

// The progress line of a single update stays one line of an 80-column terminal, though the bar,
// the percentage and the status text together are longer.
TEST_F(FlashAllTerminalTest, TheProgressLineOfOneUpdateNeverWraps) {
    if (Output("command -v tmux").empty())
        GTEST_SKIP() << "no tmux (scripts/setup.sh installs it)";
    const PackedPackage package = Pack({65536});
    constexpr int kColumns = 80;
    TerminalPane pane(
        std::string(UPDATE_CLI_PATH) + " flash --package " + package.path + " --emulate --direct",
        kColumns);
    const auto midRun = pane.WaitFor(
        [](const std::vector<std::string>& screen) {
            // Well into the writing, after many redraws of the long status text.
            const auto bars = LinesStarting(screen, "[");
            if (bars.empty() || bars.back().find("complete") == std::string::npos)
                return false;
            const auto close = bars.back().find("] ");
            return close != std::string::npos &&
                   std::atoi(bars.back().substr(close + 2, 3).c_str()) >= 50;
        },
        std::chrono::seconds(60));
    ASSERT_FALSE(midRun.empty()) << "the update's progress was not seen";
    EXPECT_EQ(LinesStarting(midRun, "[").size(), 1u);
    for (const auto& line : midRun)
        EXPECT_LT(line.size(), kColumns) << line;
}

}  // namespace
}  // namespace updater::testing

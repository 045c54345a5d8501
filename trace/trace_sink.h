#pragma once

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace updater {

// Where update_cli and the wizard write their events, one JSON object per line: the trace file
// (every event) and standard output with --json (every event but the reports). Each event gets the
// tick count `t` and its name `event`. Thread-safe.
class TraceSink {
  public:
    TraceSink() = default;
    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // False when the file cannot be created.
    bool OpenTrace(const std::string& path);
    bool tracing() const { return trace_ != nullptr; }
    void EchoToStdout(bool echo) { echo_ = echo; }
    bool echoing() const { return echo_; }

    // `fields` must be an object; the report events go to the trace file only.
    void Emit(const std::string& event, nlohmann::json fields = nlohmann::json::object());

    // Writes out what is buffered. False once anything written to the trace file was lost (a
    // full disk); the run goes on regardless, and its end reports it.
    bool Flush();

  private:
    std::mutex mutex_;
    std::FILE* trace_ = nullptr;
    bool lost_ = false;
    bool echo_ = false;
};

}  // namespace updater

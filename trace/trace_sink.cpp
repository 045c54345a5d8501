#include "trace/trace_sink.h"

#include "app/clock.h"
#include "app/utf8_path.h"

namespace updater {

TraceSink::~TraceSink() {
    if (trace_ != nullptr)
        std::fclose(trace_);
}

bool TraceSink::OpenTrace(const std::string& path) {
    // Binary, so that every platform ends the lines with a bare line feed.
    trace_ = OpenUtf8File(path, "wb");
    return trace_ != nullptr;
}

void TraceSink::Emit(const std::string& event, nlohmann::json fields) {
    const bool toTrace = trace_ != nullptr;
    const bool toStdout = echo_ && event != "report";
    if (!toTrace && !toStdout)
        return;
    nlohmann::json line = {{"t", GetTickCount()}, {"event", event}};
    line.update(fields);
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    // Everything but the reports is written out at once, so that whoever follows the file sees
    // each status, box and sound as it happens.
    if (toTrace &&
        (std::fputs(text.c_str(), trace_) < 0 || (event != "report" && std::fflush(trace_) != 0)))
        lost_ = true;
    if (toStdout) {
        // Whoever reads the events from a pipe sees each one as it happens.
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
}

bool TraceSink::Flush() {
    std::lock_guard lock(mutex_);
    if (trace_ != nullptr && (std::fflush(trace_) != 0 || std::ferror(trace_) != 0))
        lost_ = true;
    std::fflush(stdout);
    return !lost_;
}

}  // namespace updater

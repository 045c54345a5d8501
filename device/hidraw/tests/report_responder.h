#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "device/stop_signal.h"

namespace updater::testing {

// A stand-in device on its own thread: it takes the backend's 65-byte frames from a device
// end, records them and sends back what `answer` returns for each (a 64-byte report without
// report ID), or nothing.
class ReportResponder {
  public:
    using Answer =
        std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;

    ReportResponder(int deviceEnd, Answer answer);
    ~ReportResponder();
    ReportResponder(const ReportResponder&) = delete;
    ReportResponder& operator=(const ReportResponder&) = delete;

    std::vector<std::vector<std::uint8_t>> Received() const;

  private:
    void Serve();

    int deviceEnd_;
    Answer answer_;
    StopSignal stop_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> received_;
    std::thread thread_;
};

}  // namespace updater::testing

#pragma once

#include <sys/types.h>

#include <string>

namespace updater::testing {

// A separate process that holds (or tries to hold) a session marker.
class HolderProcess {
  public:
    explicit HolderProcess(const std::string& markerName);
    ~HolderProcess();
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // What the holder's Create reported: "created", "exists" or "failed"; empty when it said
    // nothing within a generous bound.
    std::string Report();

    // Ends the holder by closing its input, so it exits normally.
    void Release();
    // Ends the holder at once, with no chance to clean up.
    void Kill();

  private:
    void Wait();

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

}  // namespace updater::testing

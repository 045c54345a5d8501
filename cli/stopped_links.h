#pragma once

#include "device/hid_link.h"

namespace updater::cli {

// The links that a stop (Ctrl-C, SIGTERM, SIGHUP or a console event) halts at once. A link is
// registered for as long as it may reach a device; one registered after the stop came is
// halted right away.
void HaltOnStop(HidLink& link);
void ForgetOnStop(HidLink& link);

// Halts every registered link; async-signal-safe.
void HaltLinksFromSignal();

// Keeps `link` registered for the lifetime of this object.
class StopHaltsLink {
  public:
    explicit StopHaltsLink(HidLink& link) : link_(link) { HaltOnStop(link_); }
    ~StopHaltsLink() { ForgetOnStop(link_); }
    StopHaltsLink(const StopHaltsLink&) = delete;
    StopHaltsLink& operator=(const StopHaltsLink&) = delete;

  private:
    HidLink& link_;
};

}  // namespace updater::cli

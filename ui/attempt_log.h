#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/update_outcome.h"
#include "package/update_package.h"

namespace updater::ui {

// The package as every row of the run names it.
struct RecordedPackage {
    std::string path;  // UTF-8
    std::string sha256Hex;
    PackageVersion version{};
    std::string signerKeyId;  // of its verified signature; "" when none was checked
};

// Where the device of one attempt sits and which attempt it is.
struct RecordedAttempt {
    std::string port;
    std::string serial;
    std::uint32_t attempt = 1;       // of this device: 2 and on are retries
    std::uint32_t deviceNumber = 1;  // in a continuous run
};

// What the wizard's pages tell the line's record: the package once the welcome page has loaded
// it, and each update from just before its worker starts to its outcome. The program's start-up
// owns the record behind it. Every call is made on the window thread.
class AttemptLog {
  public:
    virtual ~AttemptLog() = default;
    virtual void PackageLoaded(const RecordedPackage& package) = 0;
    // Commits the attempt as running. nullopt when it could not be written: the update goes on
    // all the same, and TakeUnshownError says why.
    virtual std::optional<std::int64_t> Began(const RecordedAttempt& attempt) = 0;
    // `durationMs` from Began to the end, on the program's clock.
    virtual void Ended(std::int64_t row, const UpdateOutcome& outcome,
                       std::uint64_t durationMs) = 0;
    // Why rows could not be written, once: for a box shown where no worker waits for the page.
    virtual std::optional<std::string> TakeUnshownError() = 0;
};

}  // namespace updater::ui

#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "tests/cli/flash_cli_fixture.h"

namespace updater::testing {

// Checks that `flash` (a --dump-flash file) holds the whole update of `package`: each area at
// its address, the map image that decodes with the key from its own header, the check-code
// and file records with the lengths and checksums of `inspection` (update_cli inspect --json
// with the run's tick), and nothing written anywhere else.
void ExpectDeviceHolds(const std::vector<std::uint8_t>& flash, const PackedPackage& package,
                       const nlohmann::json& inspection);

// Whether the whole file record, which an update writes last, is on the device.
bool FileRecordWritten(const std::vector<std::uint8_t>& flash);

// Whether nothing at all was left written.
bool AllErased(const std::vector<std::uint8_t>& flash);

}  // namespace updater::testing

#include "history/history_schema.h"

#include <array>

namespace updater::history {

namespace {

constexpr std::array<std::string_view, 3> kSteps = {
    // 1: one row per attempt, with the indexes of the filters and the summary.
    R"sql(
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    station TEXT NOT NULL,
    operator TEXT NOT NULL,
    program TEXT NOT NULL,
    program_version TEXT NOT NULL,
    variant TEXT NOT NULL,
    emulated INTEGER NOT NULL,
    port TEXT NOT NULL,
    serial TEXT NOT NULL,
    device_version TEXT NOT NULL,
    chip_id INTEGER,
    package_name TEXT NOT NULL,
    package_sha256 TEXT NOT NULL,
    package_version TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    duration_ms INTEGER,
    result TEXT NOT NULL,
    failed_step TEXT NOT NULL,
    text TEXT NOT NULL,
    attempt INTEGER NOT NULL,
    device_number INTEGER NOT NULL,
    host TEXT NOT NULL,
    pid INTEGER NOT NULL,
    process_start TEXT NOT NULL
);
CREATE INDEX attempts_started ON attempts (started_ms);
CREATE INDEX attempts_station ON attempts (station, started_ms);
CREATE INDEX attempts_port ON attempts (port, started_ms);
CREATE INDEX attempts_serial ON attempts (serial, started_ms);
CREATE INDEX attempts_package ON attempts (package_sha256, started_ms);
CREATE INDEX attempts_result ON attempts (result, started_ms);
CREATE INDEX attempts_port_result ON attempts (port, result);
CREATE INDEX attempts_hour ON attempts (started_ms / 3600000, result);
CREATE INDEX attempts_reasons ON attempts (result, failed_step, text)
    WHERE result IN ('failed', 'gave-up', 'refused');
)sql",
    // 2: the shared record: which rows went out, and the store's own random ID, which tells
    // its rows from another store's that a station of the same name wrote.
    R"sql(
ALTER TABLE attempts ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;
CREATE INDEX attempts_unsent ON attempts (id) WHERE sent = 0 AND result <> 'running';
CREATE TABLE store (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO store (key, value) VALUES ('id', lower(hex(randomblob(16))));
)sql",
    // 3: the ID of the key whose signature the package passed, for the runs that check one.
    R"sql(
ALTER TABLE attempts ADD COLUMN signer_key_id TEXT NOT NULL DEFAULT '';
)sql",
};

}  // namespace

std::span<const std::string_view> SchemaSteps() {
    return kSteps;
}

int LatestSchemaVersion() {
    return static_cast<int>(kSteps.size());
}

}  // namespace updater::history

/*
 * Test helpers: SampleRow builds a fully filled HistoryRow, and StoreTest gives each test a store
 * file in a temporary folder of its own, opened with OpenStore and filled with Add.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "history/history_store.h"
#include "tests/support/temp_dir.h"

namespace updater::history::testing {

// A complete row with every field set, for the tests to change what they look at.
inline HistoryRow SampleRow(std::int64_t startedMs, std::string port, std::string result) {
    HistoryRow row;
    row.station = "station-a";
    row.operatorName = "ana";
    row.program = "update_cli";
    row.programVersion = "1.2";
    row.variant = "handshake";
    row.emulated = true;
    row.port = std::move(port);
    // Derived fields follow the arguments: port "1-1.2" gives serial "SN-1-1.2", only a failed row
    // gets failed step "erase", and the text depends on whether the result is updated.
    row.serial = "SN-" + row.port;
    row.deviceVersion = "P100S0200C0300";
    row.chipId = 0xEF16;
    row.packageName = "ORVOUpdate.Bin";
    row.packageSha256 = std::string(64, 'c');
    row.packageVersion = "P101S0201C0301";
    row.signerKeyId = "3A1F5C0E9B7D2468";
    row.startedMs = startedMs;
    row.durationMs = 20'500;
    row.result = std::move(result);
    row.failedStep = row.result == "failed" ? "erase" : "";
    row.text = row.result == "updated" ? "Updata success !" : "Updata faile";
    row.process = {"host-a", 4242, "boot/1234"};
    return row;
}

// A store in a fresh folder of its own.
class StoreTest : public ::testing::Test {
  protected:
    std::unique_ptr<HistoryStore> OpenStore(
        HistoryStore::Access access = HistoryStore::Access::Write) {
        auto store = HistoryStore::Open(path_, access);
        if (!store) {
            ADD_FAILURE() << store.error().message;
            return nullptr;
        }
        return std::move(store.value());
    }

    // Inserts `row` as running and, unless it is running, completes it as the recorder would.
    std::int64_t Add(HistoryStore& store, const HistoryRow& row) {
        HistoryRow running = row;
        running.result = "running";
        const auto id = store.Insert(running);
        EXPECT_TRUE(id.ok());
        // An "interrupted" row is also left running, so the store holds it as a running row.
        if (row.result != "running" && row.result != "interrupted") {
            // A row without a chip id completes with chip id 0.
            const DeviceIdentity device{row.deviceVersion, row.chipId.value_or(0), {}};
            EXPECT_TRUE(store
                            .Complete(id.value(), {row.result, row.failedStep, row.text,
                                                   row.durationMs.value_or(0), device})
                            .ok());
        }
        return id.value();
    }

    updater::testing::TempDir dir_;
    // Declared after dir_, so the folder exists when this path is built from it.
    std::filesystem::path path_ = dir_.path() / "state" / "device-updater" / "history.db";
};

}  // namespace updater::history::testing

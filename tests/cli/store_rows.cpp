/*
 * Test helpers that read a history store's database directly: one lists its rows through the
 * history library sorted by id, the other runs SQLite's integrity check on the file.
 */
#include "tests/cli/store_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "app/utf8_path.h"
#include "history/history_query.h"
#include "history/history_store.h"
#include "history/process_identity.h"

namespace updater::testing {

std::vector<history::HistoryRow> StoreRows(const std::string& path) {
    std::error_code error;
    // An error while checking counts as no store, so a missing or unreachable path yields an empty
    // list rather than a test failure.
    if (!std::filesystem::exists(Utf8Path(path), error))
        return {};
    auto store = history::HistoryStore::Open(Utf8Path(path), history::HistoryStore::Access::Read);
    if (!store) {
        ADD_FAILURE() << store.error().message;
        return {};
    }
    auto rows = history::ListRows(*store.value(), {}, history::CheckProcess);
    if (!rows) {
        ADD_FAILURE() << rows.error().message;
        return {};
    }
    std::sort(rows.value().begin(), rows.value().end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows.value();
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    // The handle is closed below whether or not the open worked, since SQLite may hand one back
    // even on failure; a failed prepare or step keeps the "cannot open" text.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return result;
}

}  // namespace updater::testing

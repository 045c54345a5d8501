#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "history/history_result.h"

namespace updater::history {

// The two databases a record is read from: the local SQLite store and the shared PostgreSQL
// record. They differ here only in how a statement names its parameters.
enum class SqlDialect { Sqlite, Postgres };

using SqlValue = std::variant<std::int64_t, std::string>;

struct SqlQuery {
    std::string text;
    std::vector<SqlValue> params;

    // Adds `value` as the next parameter and returns its placeholder ("?3" or "$3").
    std::string Bind(SqlDialect dialect, SqlValue value);
};

// One result row, column by column from 0.
class ColumnReader {
  public:
    virtual ~ColumnReader() = default;
    virtual bool IsNull(int column) const = 0;
    // 0 for NULL or a value that is no integer.
    virtual std::int64_t Int(int column) const = 0;
    // "" for NULL.
    virtual std::string Text(int column) const = 0;
};

// Runs a SELECT and hands each row to `row`.
class SqlSource {
  public:
    virtual ~SqlSource() = default;
    virtual SqlDialect dialect() const = 0;
    virtual HistoryStatus Select(const SqlQuery& query,
                                 const std::function<void(const ColumnReader&)>& row) = 0;
};

}  // namespace updater::history

#include "history/sql_source.h"

namespace updater::history {

std::string SqlQuery::Bind(SqlDialect dialect, SqlValue value) {
    params.push_back(std::move(value));
    return (dialect == SqlDialect::Sqlite ? "?" : "$") + std::to_string(params.size());
}

}  // namespace updater::history

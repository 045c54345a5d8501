/*
 * Binds query parameters, each as the next placeholder in its dialect's form, numbered from 1 by
 * the parameter count after the push.
 */
#include "history/sql_source.h"

namespace updater::history {

std::string SqlQuery::Bind(SqlDialect dialect, SqlValue value) {
    params.push_back(std::move(value));
    std::string placeholder(1, dialect == SqlDialect::Sqlite ? '?' : '$');
    placeholder += std::to_string(params.size());
    return placeholder;
}

}  // namespace updater::history

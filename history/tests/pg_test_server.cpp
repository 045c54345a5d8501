/*
 * Gives the shared-record tests a PostgreSQL server named by environment variables. It makes a
 * fresh database per call, reads one result column, and stops or starts the server through a given
 * command. Each libpq connection is opened and closed within a single call, and failures are
 * recorded as gtest expectations rather than returned.
 */
#include "history/tests/pg_test_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace updater::history::testing {

namespace {

// The URL of database `name` on the server of `url`, whose database is "postgres".
std::string WithDatabase(const std::string& url, const std::string& name) {
    const std::size_t query = url.find('?');
    const std::size_t at = url.rfind("/postgres", query);
    if (at == std::string::npos)
        return {};
    return url.substr(0, at) + "/" + name + url.substr(at + 9);
}

}  // namespace

std::optional<PgTestServer> PgTestServer::FromEnvironment() {
    const char* url = std::getenv("UPDATER_TEST_PG_URL");
    // An empty value counts as unset, the same as a missing variable.
    if (url == nullptr || *url == '\0')
        return std::nullopt;
    PgTestServer server;
    server.url_ = url;
    if (const char* control = std::getenv("UPDATER_TEST_PG_CTL"))
        server.control_ = control;
    return server;
}

std::string PgTestServer::FreshDatabase() {
    // The pid and a process-wide counter keep names apart between test processes running at once
    // and between calls within one process.
    static std::atomic<int> count{0};
    const std::string name =
        "updater_test_" + std::to_string(getpid()) + "_" + std::to_string(count.fetch_add(1));
    PGconn* conn = PQconnectdb(url_.c_str());
    // A failed connection or CREATE DATABASE is recorded as a test failure, but the URL is still
    // returned.
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    return WithDatabase(url_, name);
}

std::vector<std::string> PgTestServer::Column(const std::string& url, const std::string& sql) {
    std::vector<std::string> values;
    PGconn* conn = PQconnectdb(url.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(conn);
    for (int i = 0; i < PQntuples(result); ++i)
        values.emplace_back(PQgetvalue(result, i, 0));
    PQclear(result);
    PQfinish(conn);
    return values;
}

bool PgTestServer::Stop() {
    // Runs the command through the shell and returns true only on exit status 0.
    return !control_.empty() && std::system((control_ + " stop").c_str()) == 0;
}

bool PgTestServer::Start() {
    return !control_.empty() && std::system((control_ + " start").c_str()) == 0;
}

}  // namespace updater::history::testing

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace updater::history::testing {

// The private PostgreSQL server of scripts/test.sh, named by the environment:
// UPDATER_TEST_PG_URL, a URL of its database "postgres", and UPDATER_TEST_PG_CTL, a command that
// takes "stop" or "start". Without them the shared-record tests skip.
class PgTestServer {
  public:
    static std::optional<PgTestServer> FromEnvironment();
    static constexpr const char* kMissing =
        "UPDATER_TEST_PG_URL is not set: scripts/test.sh starts a private PostgreSQL server for "
        "these tests";

    // A new, empty database on the server; its URL.
    std::string FreshDatabase();
    // The first column of every row `sql` gives on the database at `url`.
    std::vector<std::string> Column(const std::string& url, const std::string& sql);
    // Stops or starts the server; false when the command failed or none was given.
    bool Stop();
    bool Start();

  private:
    std::string url_;
    std::string control_;
};

}  // namespace updater::history::testing

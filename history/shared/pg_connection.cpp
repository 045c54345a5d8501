/*
 * Talks to a PostgreSQL server through libpq without ever blocking: connecting, sending and
 * collecting all go through Wait, which polls the socket in 50 ms slices so a deadline or a raised
 * stop flag ends any step. Connect passes a statement timeout and the application name as startup
 * options, then switches to nonblocking mode. Exec sends text parameters, and Collect drains every
 * result of the command, keeping the last one and reporting the first failure. PgResult reads one
 * row's columns as text or integers.
 */
#include "history/shared/pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

namespace updater::history {

namespace {

// A raised stop is seen within this long, whatever the socket does.
constexpr std::chrono::milliseconds kSlice{50};

// Drops libpq's trailing newline and blanks; a null or empty message becomes "no answer".
std::string Trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "no answer" : text;
}

}  // namespace

bool PgResult::IsNull(int column) const {
    return PQgetisnull(result_.get(), row_, column) != 0;
}

// A NULL or unparsable value reads as 0, because from_chars leaves `value` untouched when it
// fails; parsing stops at the first non-digit.
std::int64_t PgResult::Int(int column) const {
    const char* text = PQgetvalue(result_.get(), row_, column);
    std::int64_t value = 0;
    if (text != nullptr)
        std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

// The length comes from PQgetlength, not from the first NUL byte.
std::string PgResult::Text(int column) const {
    const char* text = PQgetvalue(result_.get(), row_, column);
    return text != nullptr
               ? std::string(text,
                             static_cast<std::size_t>(PQgetlength(result_.get(), row_, column)))
               : std::string();
}

HistoryResult<std::unique_ptr<PgConnection>> PgConnection::Connect(
    const std::string& url, Deadline deadline, const std::atomic<bool>* stop,
    std::chrono::milliseconds statementTimeout) {
    // Sent as a server option, so every statement on this connection is bounded: 3000 ms gives "-c
    // statement_timeout=3000".
    const std::string options = "-c statement_timeout=" + std::to_string(statementTimeout.count());
    const char* keywords[] = {"dbname", "options", "application_name", nullptr};
    const char* values[] = {url.c_str(), options.c_str(), "device-updater", nullptr};
    // The URL goes in as dbname with expand_dbname set (the last argument), so it may be a full
    // connection string or URI.
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    if (conn == nullptr)
        return HistoryError{HistoryErrorKind::Sync, "cannot reach the shared record: no memory"};
    // Owned from here on, so every early return below closes the connection through the
    // destructor.
    std::unique_ptr<PgConnection> connection(new PgConnection(conn, stop));
    if (PQstatus(conn) == CONNECTION_BAD)
        return connection->Error("cannot reach the shared record");
    // Each poll result says which direction to wait on next; Wait returns once the socket is
    // ready, or fails on the deadline or a stop.
    for (;;) {
        const PostgresPollingStatusType polled = PQconnectPoll(conn);
        if (polled == PGRES_POLLING_OK)
            break;
        if (polled == PGRES_POLLING_FAILED)
            return connection->Error("cannot reach the shared record");
        if (const HistoryStatus ready = connection->Wait(polled == PGRES_POLLING_WRITING, deadline);
            !ready)
            return ready.error();
    }
    // The server's notices ("already exists, skipping") are nothing for the user.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // Nonblocking mode makes sending and PQflush return instead of stalling on a full socket, and
    // Collect's flush loop relies on that.
    if (PQsetnonblocking(conn, 1) != 0)
        return connection->Error("cannot use the shared record");
    return connection;
}

PgConnection::~PgConnection() {
    PQfinish(conn_);
}

HistoryError PgConnection::Error(const std::string& what) const {
    return {HistoryErrorKind::Sync, what + ": " + Trimmed(PQerrorMessage(conn_))};
}

HistoryStatus PgConnection::Wait(bool forWrite, Deadline deadline) {
    for (;;) {
        if (stop_ != nullptr && stop_->load(std::memory_order_acquire))
            return HistoryError{HistoryErrorKind::Sync, "the shared record: stopped"};
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return HistoryError{HistoryErrorKind::Sync, "the shared record did not answer in time"};
        // Never waits past the deadline or longer than one slice; rounding up makes a 0.3 ms
        // remainder wait 1 ms instead of spinning with a zero time-out.
        const auto wait =
            std::min(kSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        pollfd descriptor{PQsocket(conn_), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        if (descriptor.fd < 0)
            return Error("the shared record");
        const int ready = poll(&descriptor, 1, static_cast<int>(wait.count()));
        // Any event, an error or hang-up included, counts as ready; the libpq call that follows
        // reports the problem.
        if (ready > 0)
            return Done{};
        // A signal interrupting poll, or a slice ending with no event, starts another round that
        // checks the stop flag and the deadline again.
        if (ready < 0 && errno != EINTR)
            return Error("the shared record");
    }
}

HistoryResult<std::unique_ptr<PgResult>> PgConnection::Collect(Deadline deadline) {
    // Everything queued goes out first, then the answer comes in.
    for (int flushed = PQflush(conn_); flushed != 0; flushed = PQflush(conn_)) {
        if (flushed < 0)
            return Error("the shared record");
        if (const HistoryStatus ready = Wait(true, deadline); !ready)
            return ready.error();
    }
    std::unique_ptr<PgResult> last;
    std::optional<HistoryError> failure;
    for (;;) {
        // Reads input until libpq holds a whole result, so PQgetResult below does not block.
        while (PQisBusy(conn_) != 0) {
            if (const HistoryStatus ready = Wait(false, deadline); !ready)
                return ready.error();
            if (PQconsumeInput(conn_) == 0)
                return Error("the shared record");
        }
        PGresult* result = PQgetResult(conn_);
        if (result == nullptr)
            break;
        const ExecStatusType status = PQresultStatus(result);
        // Only the first failure is kept, but results are still read until the null that ends the
        // command, which leaves the connection ready for the next one.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failure)
            failure = HistoryError{HistoryErrorKind::Sync,
                                   "the shared record: " + Trimmed(PQresultErrorMessage(result))};
        last = std::make_unique<PgResult>(result);
    }
    if (failure)
        return *failure;
    // A command that yields no result at all is an error too.
    if (!last)
        return Error("the shared record");
    return last;
}

HistoryResult<std::unique_ptr<PgResult>> PgConnection::Exec(const std::string& sql,
                                                            const std::vector<SqlValue>& params,
                                                            Deadline deadline) {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const SqlValue& value : params) {
        // Integers go out as decimal text and strings as they are; all parameters are sent as text
        // with no types given, so the server infers them.
        if (const auto* number = std::get_if<std::int64_t>(&value))
            texts.push_back(std::to_string(*number));
        else
            texts.push_back(std::get<std::string>(value));
    }
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(pointers.size()), nullptr,
                          pointers.data(), nullptr, nullptr, 0) == 0)
        return Error("the shared record");
    return Collect(deadline);
}

HistoryStatus PgConnection::ExecScript(const std::string& sql, Deadline deadline) {
    if (PQsendQuery(conn_, sql.c_str()) == 0)
        return Error("the shared record");
    const auto result = Collect(deadline);
    if (!result)
        return result.error();
    return Done{};
}

}  // namespace updater::history

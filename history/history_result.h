#pragma once

#include <string>
#include <utility>
#include <variant>

namespace updater::history {

// What went wrong with the line's record.
enum class HistoryErrorKind {
    Open,    // the store cannot be opened or created, or is not one of ours
    Schema,  // the store was made by a newer program, or its schema cannot be brought up to date
    Write,   // a row could not be written
    Read,    // rows could not be read
    Sync,    // the shared record could not be reached or written
};

struct HistoryError {
    HistoryErrorKind kind = HistoryErrorKind::Open;
    std::string message;
};

// A value, or the error that kept it from being had.
template <typename T>
class HistoryResult {
  public:
    HistoryResult(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    HistoryResult(HistoryError error) : value_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(value_); }
    T& value() { return std::get<T>(value_); }
    const HistoryError& error() const { return std::get<HistoryError>(value_); }

  private:
    std::variant<T, HistoryError> value_;
};

// A step that has no value of its own.
struct Done {};
using HistoryStatus = HistoryResult<Done>;

}  // namespace updater::history

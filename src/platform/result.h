#pragma once
// Result of an operation that can fail: either a value or the operator's message.
// Nothing is thrown across subsystems; a failed operation changes no state.
#include <optional>
#include <string>
#include <utility>

namespace zelk {

struct Status {
  bool Ok = true;
  std::string Message;  // operator's message when !Ok

  static Status Success() { return {}; }
  static Status Failure(std::string message) { return {false, std::move(message)}; }
  explicit operator bool() const { return Ok; }
};

template <typename T>
class Result {
public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Result Failure(std::string message) {
    Result r;
    r.message_ = std::move(message);
    return r;
  }
  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  const T& Value() const& { return *value_; }
  T& Value() & { return *value_; }
  T&& Value() && { return std::move(*value_); }
  const std::string& Message() const { return message_; }
  Status ToStatus() const { return Ok() ? Status::Success() : Status::Failure(message_); }

private:
  Result() = default;
  std::optional<T> value_;
  std::string message_;
};

}  // namespace zelk

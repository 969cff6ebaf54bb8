// Error values: the one failure type of the program.
//
// Every operation that can fail returns Result<T> (or Status for "error or success")
// carrying an Error whose message is the Korean text shown to the operator. A wrapping
// error reads "prefix: cause" and keeps the cause so callers can look beneath it.
// Nothing here is shared between threads; values are copied freely.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace chorwell {

// The text every part of the program uses when the board file is not open.
inline constexpr const char* kNotConnected = "데이터베이스에 연결되지 않았습니다";

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}

  // "prefix: cause.message", keeping cause.
  static Error Wrap(const std::string& prefix, Error cause) {
    Error e(prefix + ": " + cause.message);
    e.cause = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // The innermost error of a wrap chain.
  const Error& Root() const { return cause ? cause->Root() : *this; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> FailWrap(const std::string& prefix, Error cause) {
  return std::unexpected<Error>(Error::Wrap(prefix, std::move(cause)));
}
inline Status Ok() { return {}; }

}  // namespace chorwell

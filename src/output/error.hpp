// The one error type of the program: a coded record for what callers and users branch on,
// and plain wrapped errors for everything else. Errors are values, returned up to the entry
// point inside std::expected, never thrown across a module boundary.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quarn::output {

// The machine-readable codes of the error envelope. None marks a plain error without a code.
enum class Code {
  None,
  AuthError,
  NotFound,
  Conflict,
  RateLimited,
  ValidationError,
  NotConfigured,
  BotUsersUnavailable,
  Unknown,
};

// The envelope spelling of a code ("AUTH_ERROR"); empty for Code::None.
std::string_view CodeName(Code code);

// A sentinel is an error identity that callers test for through any chain of wraps
// ("config not found", "server not trusted", end of input, ...). Sentinels are
// compared by address, so each must be a single object with static storage duration.
struct Sentinel {
  std::string_view text;
};

class Error {
 public:
  // A plain error with this message and no code.
  explicit Error(std::string message) : message_(std::move(message)) {}
  // The sentinel itself; its message is the sentinel's text.
  Error(const Sentinel& sentinel) : message_(sentinel.text), sentinel_(&sentinel) {}  // NOLINT

  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  // The message, as an error's text reads everywhere.
  const std::string& what() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  bool coded() const { return code_ != Code::None; }

  // Whether this error or any error in its chain of causes is the sentinel.
  bool Is(const Sentinel& sentinel) const;
  // The outermost coded error in the chain, or null.
  const Error* FindCoded() const;

  // Builders: an error with a code and/or a cause set.
  Error WithCode(Code code) const&;
  Error WithCause(Error cause) &&;
  Error WithCode(Code code) &&;

 private:
  Code code_ = Code::None;
  std::string message_;
  std::shared_ptr<const Error> cause_;
  const Sentinel* sentinel_ = nullptr;
};

template <class T>
using Result = std::expected<T, Error>;
// Status of an operation that yields no value.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// A coded error with a formatted message and no cause.
template <class... Args>
Error New(Code code, fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...)).WithCode(code);
}

// A coded error with a formatted message that keeps `cause`. The cause's text is not added
// to the message; formats that want it say so with "{}".
template <class... Args>
Error Wrap(Code code, Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...))
      .WithCode(code)
      .WithCause(std::move(cause));
}

// A plain error with a formatted message.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// A plain error whose message is "<context>: <cause text>" and which keeps the cause,
// so sentinels and codes further down stay recognisable.
Error Wrapf(Error cause, std::string_view context);

// The coded error the envelope prints: the outermost coded error in the chain, else an
// UNKNOWN error carrying the plain error's text (and the error itself as cause).
Error AsError(const Error& err);

}  // namespace quarn::output

namespace quarn {
using output::Code;
using output::Error;
using output::Fail;
using output::Result;
using output::Sentinel;
using output::Status;
}  // namespace quarn

template <>
struct fmt::formatter<quarn::output::Error> : fmt::formatter<std::string_view> {
  auto format(const quarn::output::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

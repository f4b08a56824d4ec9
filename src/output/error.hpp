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
  // Whether the error carries this code: the code of the outermost coded error in its chain,
  // the one the envelope prints, so plain wraps around a coded error do not hide it and a coded
  // wrap replaces the code beneath it. Has(Code::None) holds for an error without any code.
  bool Has(Code code) const;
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

// The two ways to wrap an error, for what the wrap does to the error's code:
//   Wrapf(cause, context)          keeps the code: a plain "<context>: <cause text>" around it
//   WrapAs(code, cause, format...) sets the code: a coded error whose code replaces the cause's

// A coded error with a formatted message that keeps `cause` beneath it; its code is what the
// error reports from now on, whatever the cause's was. The cause's text is not added to the
// message; formats that want it say so with "{}" and pass the cause as an argument too. The
// cause is moved in only after the message is formatted, so passing std::move(cause) and
// cause to the same call is safe.
template <class... Args>
Error WrapAs(Code code, Error&& cause, fmt::format_string<Args...> format, Args&&... args) {
  Error wrapped(fmt::format(format, std::forward<Args>(args)...));
  return std::move(wrapped).WithCode(code).WithCause(std::move(cause));
}

// A plain error with a formatted message.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// A plain error whose message is "<context>: <cause text>" and which keeps the cause, so
// sentinels and the cause's code stay what the error reports.
Error Wrapf(Error cause, std::string_view context);

// The coded error the envelope prints: the outermost coded error in the chain, else an
// UNKNOWN error carrying the plain error's text (and the error itself as cause).
Error AsError(const Error& err);

}  // namespace quarn::output

// Passing a failure up unchanged. Each evaluates its expression, a Result<T> or a Status, once;
// when that failed, the enclosing function returns the error (moved, never copied) as its own
// failure, so it must return a Result<U> or a Status.
//
//   QUARN_TRY_STATUS(cfg.Save());                  // the value, if any, is not wanted
//   QUARN_TRY(auto cfg, config::Load(path));       // declares cfg, the value moved out
//   QUARN_TRY(cfg_, config::Load(path));           // assigns the value to what exists
//
// QUARN_TRY_STATUS is one statement. QUARN_TRY is several, so it never stands alone as the
// body of an if, for or while without braces; it keeps the evaluated Result, emptied, in a
// variable named after the line, so two of them cannot share a line, and its declaration may
// not contain a comma (no structured bindings). The expressions may contain commas.
#define QUARN_TRY_STATUS(...)                                             \
  do {                                                                    \
    if (auto&& quarn_try_result_ = (__VA_ARGS__); !quarn_try_result_)     \
      return ::quarn::output::Fail(std::move(quarn_try_result_.error())); \
  } while (false)

#define QUARN_TRY(decl, ...) QUARN_TRY_AT_(decl, QUARN_TRY_NAME_(__LINE__), __VA_ARGS__)
#define QUARN_TRY_NAME_(line) QUARN_TRY_CONCAT_(quarn_try_result_, line)
#define QUARN_TRY_CONCAT_(a, b) a##b
#define QUARN_TRY_AT_(decl, name, ...)                              \
  auto&& name = (__VA_ARGS__);                                      \
  if (!name) return ::quarn::output::Fail(std::move(name.error())); \
  decl = std::move(*name)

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

/*
 * Walks and builds chains of errors, each link owning its cause through a shared pointer to const.
 * Lookups start at the outermost error and follow cause() inwards, so the first hit wins.
 * FindCoded is the common step: Has compares the code it finds, and AsError picks the error to
 * show.
 */
#include "output/error.hpp"

namespace quarn::output {

std::string_view CodeName(Code code) {
  switch (code) {
    case Code::None:
      return "";
    case Code::AuthError:
      return "AUTH_ERROR";
    case Code::NotFound:
      return "NOT_FOUND";
    case Code::Conflict:
      return "CONFLICT";
    case Code::RateLimited:
      return "RATE_LIMITED";
    case Code::ValidationError:
      return "VALIDATION_ERROR";
    case Code::NotConfigured:
      return "NOT_CONFIGURED";
    case Code::BotUsersUnavailable:
      return "BOT_USERS_UNAVAILABLE";
    case Code::Unknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

bool Error::Is(const Sentinel& sentinel) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->sentinel_ == &sentinel) return true;
  }
  return false;
}

bool Error::Has(Code code) const {
  const Error* coded = FindCoded();
  // With no coded error in the chain, only Code::None matches.
  return coded != nullptr ? coded->code() == code : code == Code::None;
}

const Error* Error::FindCoded() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->coded()) return e;
  }
  return nullptr;
}

Error Error::WithCode(Code code) const& {
  Error copy = *this;
  copy.code_ = code;
  return copy;
}

Error Error::WithCode(Code code) && {
  code_ = code;
  return std::move(*this);
}

Error Error::WithCause(Error cause) && {
  // Copies of an error share this cause, which is why it is const.
  cause_ = std::make_shared<const Error>(std::move(cause));
  return std::move(*this);
}

Error Wrapf(Error cause, std::string_view context) {
  // The text must be built before the next line moves cause away.
  std::string message = fmt::format("{}: {}", context, cause.message());
  return Error(std::move(message)).WithCause(std::move(cause));
}

Error AsError(const Error& err) {
  // The copy leaves out the plain wraps around it but keeps its own causes.
  if (const Error* coded = err.FindCoded()) return *coded;
  return Error(err.message()).WithCode(Code::Unknown).WithCause(err);
}

}  // namespace quarn::output

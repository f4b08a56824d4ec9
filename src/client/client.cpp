#include "client/client.hpp"

#include <mutex>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "base/url.hpp"
#include "client/http_error.hpp"
#include "client/transport.hpp"
#include "client/url.hpp"

namespace quarn::client {

std::string UserAgent = "quarn/dev";

const base::Time FarFuture = base::Time::FromUnix(base::DaysFromCivil(9999, 12, 31) * 86400);

struct Client::Shared {
  std::mutex mu;                         // guards every member
  std::unique_ptr<Transport> transport;  // made on the first request
  RetryBudget retries;
  // The Date of the latest answer that had one, and when it arrived.
  std::optional<std::pair<base::Time, std::chrono::steady_clock::time_point>> serverDate;
};

namespace {

// An HTTP token (RFC 9110): the characters a method may consist of. Anything else could
// smuggle a second request line or header into the one sent.
bool validMethod(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A header value may not break its line.
bool validHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string trimTrailingSlashes(std::string_view s) { return std::string(base::TrimRight(s, "/")); }

}  // namespace

Client::Client() : shared_(std::make_unique<Shared>()) {}
Client::Client(std::string_view baseURL, std::string token)
    : BaseURL(trimTrailingSlashes(baseURL)),
      Token(std::move(token)),
      shared_(std::make_unique<Shared>()) {}
Client::~Client() = default;
Client::Client(const Client& other)
    : BaseURL(other.BaseURL),
      Token(other.Token),
      Timeout(other.Timeout),
      Limits(other.Limits),
      UserID(other.UserID),
      shared_(std::make_unique<Shared>()) {}
Client& Client::operator=(const Client& other) {
  if (this != &other) {
    BaseURL = other.BaseURL;
    Token = other.Token;
    Timeout = other.Timeout;
    Limits = other.Limits;
    UserID = other.UserID;
  }
  return *this;
}
Client::Client(Client&& other) noexcept = default;
Client& Client::operator=(Client&& other) noexcept = default;

Client::Shared& Client::shared() {
  // Only a client moved from has none; it is used again from one thread at first.
  if (!shared_) shared_ = std::make_unique<Shared>();
  return *shared_;
}

Transport& Client::transport() {
  Shared& s = shared();
  std::lock_guard lock(s.mu);
  if (!s.transport) s.transport = std::make_unique<Transport>();
  return *s.transport;
}

void Client::ExpectSideBySide() { transport().KeepSpares(1); }

Query values(const TaskListOptions* opts) {
  Query q;
  if (opts == nullptr) return q;
  if (!opts->Filter.empty()) q["filter"] = {opts->Filter};
  if (opts->Page > 0) q["page"] = {std::to_string(opts->Page)};
  if (opts->PerPage > 0) q["per_page"] = {std::to_string(opts->PerPage)};
  if (!opts->Expand.empty()) q["expand"] = opts->Expand;
  return q;
}

namespace {

// The request as sent: URL, the fixed headers and the token for the base URL's origin.
// Fails with a message that starts "build request: " when the request cannot be sent as asked.
Result<HTTPRequest> buildRequest(const Client& c, std::string_view method, std::string_view path,
                                 const Query* query) {
  if (!validMethod(method)) {
    return output::Fail(output::Errorf("build request: invalid method {}", base::Quote(method)));
  }
  // Dot segments would resolve above /api/v2, on the way or at the server, with the bot's
  // token attached.
  if (HasDotSegment(path)) {
    return output::Fail(output::New(Code::ValidationError,
                                    "path {} must not hold \".\" or \"..\" segments",
                                    base::Quote(path)));
  }
  HTTPRequest req;
  req.method = std::string(method);
  req.url = c.BaseURL + "/api/v2" + std::string(path);
  if (query != nullptr) {
    if (std::string encoded = EncodeQuery(*query); !encoded.empty()) req.url += "?" + encoded;
  }
  if (auto parsed = ParseURL(req.url); !parsed) {
    return output::Fail(output::Wrapf(
        output::Errorf("parse {}: {}", base::Quote(req.url), parsed.error().message()),
        "build request"));
  }
  for (auto [name, value] :
       {std::pair<std::string_view, std::string_view>{"Authorization", c.Token},
        {"User-Agent", UserAgent}}) {
    if (!validHeaderValue(value)) {
      return output::Fail(
          output::Errorf("build request: invalid header field value for {}", base::Quote(name)));
    }
  }
  req.headers = {"Accept: application/json", "User-Agent: " + UserAgent};
  req.token = c.Token;
  req.tokenOrigin = base::OriginOf(c.BaseURL);
  req.timeout = c.Timeout;
  return req;
}

}  // namespace

Status Client::Do(const base::Context& ctx, std::string_view method, std::string_view path,
                  const Query* query, const Body& body, const Into& out) {
  return doRequest(ctx, method, path, query, body, out, "application/json", RepeatOf(method));
}

Status Client::Do(const base::Context& ctx, std::string_view method, std::string_view path,
                  const Query* query, const Body& body, const Into& out, Repeat repeat) {
  return doRequest(ctx, method, path, query, body, out, "application/json", repeat);
}

Status Client::DoMerge(const base::Context& ctx, std::string_view method, std::string_view path,
                       const Query* query, const Body& body, const Into& out) {
  return doRequest(ctx, method, path, query, body, out, "application/merge-patch+json",
                   RepeatOf(method));
}

Result<std::string> Client::receive(const base::Context& ctx, std::string_view method,
                                    std::string_view path, const Query* query, const Body& body,
                                    std::string_view contentType, Repeat repeat) {
  QUARN_TRY(auto req, buildRequest(*this, method, path, query));
  if (body.json()) {
    req.body = *body.json();
    req.contentType = std::string(contentType);
  }
  for (int tries = 1;; ++tries) {
    const auto started = std::chrono::steady_clock::now();
    auto resp = transport().Send(ctx, req);
    if (resp && !resp->date.empty()) noteServerDate(resp->date);
    if (resp && !resp->readError && resp->status < 400) return std::move(resp->body);
    // A repeat that meets a conflict finds the first try's work done.
    if (resp && !resp->readError && resp->status == 409 && tries > 1 &&
        repeat == Repeat::ConflictIsDone) {
      return std::string();
    }

    output::Error failure("");
    Verdict verdict = Verdict::Final;
    base::Duration retryAfter{};
    if (!resp) {
      output::Error cause = std::move(resp.error());
      verdict = Judge(repeat, 0, cause.Is(ErrConnectionFailed), cause.Is(ErrNotSent), false);
      failure =
          output::WrapAs(output::Code::Unknown, std::move(cause), "{} {}: {}", method, path, cause);
    } else if (resp->readError) {
      verdict = Judge(repeat, resp->status, false, false, !resp->readError->Is(ErrBodyTooLarge));
      failure = output::Wrapf(std::move(*resp->readError), "read response");
    } else {
      retryAfter = parseRetryAfter(resp->retryAfter);
      verdict = Judge(repeat, resp->status, false, false, false);
      failure = mapHTTPError(method, path, resp->status, resp->body, retryAfter);
    }
    if (verdict == Verdict::MaybeDone) {
      // Marked beneath the failure, which reads and codes as before.
      output::Error maybe(ErrMaybeDone);
      if (failure.cause() != nullptr) maybe = std::move(maybe).WithCause(*failure.cause());
      return output::Fail(std::move(failure).WithCause(std::move(maybe)));
    }
    if (verdict == Verdict::Final || !waitToTryAgain(ctx, tries, started, retryAfter)) {
      return output::Fail(std::move(failure));
    }
  }
}

bool Client::waitToTryAgain(const base::Context& ctx, int tries,
                            std::chrono::steady_clock::time_point started,
                            base::Duration retryAfter) {
  if (tries >= maxTries || ctx.Done()) return false;
  // Another try, if the failed try and the wait fit the command's budget and the server
  // does not ask to wait longer than one request may take.
  // The budget is the command's, whichever of its threads spends it.
  std::unique_lock lock(shared().mu);
  const base::Duration wait = shared().retries.WaitBefore(tries + 1, retryAfter);
  const bool waitable = Timeout <= base::Duration::zero() || wait < Timeout;
  const auto now = std::chrono::steady_clock::now();
  if (!waitable || !shared().retries.Spend((now - started) + wait)) return false;
  lock.unlock();
  // Woken early: the context ended.
  return !ctx.Wait(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

void Client::ResetRetries() {
  std::lock_guard lock(shared().mu);
  shared().retries.Reset();
}

void Client::noteServerDate(std::string_view date) {
  base::Time at;
  if (!base::ParseHTTPDate(date, at)) return;
  std::lock_guard lock(shared().mu);
  shared().serverDate = {at, std::chrono::steady_clock::now()};
}

std::optional<base::Time> Client::ServerNow() const {
  if (!shared_) return std::nullopt;
  std::optional<std::pair<base::Time, std::chrono::steady_clock::time_point>> date;
  {
    std::lock_guard lock(shared_->mu);
    date = shared_->serverDate;
  }
  if (!date) return std::nullopt;
  auto elapsed = std::chrono::steady_clock::now() - date->second;
  return date->first.Add(std::chrono::duration_cast<base::Duration>(elapsed));
}

output::Error Client::DecodeFailure(std::string_view method, std::string_view path,
                                    output::Error why) {
  // A parser's message repeats what it read: the server's text, cut as in HTTP errors.
  std::string text = cutMessage(why.message());
  return output::Error(fmt::format("decode {} {}: {}", method, path, text))
      .WithCause(std::move(why));
}

Status Client::doRequest(const base::Context& ctx, std::string_view method, std::string_view path,
                         const Query* query, const Body& body, const Into& out,
                         std::string_view contentType, Repeat repeat) {
  auto got = receive(ctx, method, path, query, body, contentType, repeat);
  if (!got) return output::Fail(std::move(got.error()));
  if (out.decoder() && !got->empty()) {
    if (auto st = out.decoder()(*got); !st) {
      return output::Fail(DecodeFailure(method, path, std::move(st.error())));
    }
  }
  transport().Recycle(std::move(*got));
  return {};
}

Result<std::string> Client::GetBody(const base::Context& ctx, std::string_view path,
                                    const Query* query, std::string spare) {
  if (spare.capacity() != 0) transport().Recycle(std::move(spare));
  return receive(ctx, "GET", path, query, nullptr, "application/json", Repeat::Safe);
}

Result<RawResponse> Client::DoRaw(const base::Context& ctx, std::string_view method,
                                  std::string_view path, const Query* query,
                                  std::string_view body) {
  QUARN_TRY(auto req, buildRequest(*this, method, path, query));
  if (!body.empty()) {
    req.body = std::string(body);
    req.contentType = "application/json";
  }
  // The server's answer is printed as it comes, whatever its status; a transient failure is
  // tried again as for any request, by the rule of the method (only GET and HEAD are known to
  // be safe to repeat here).
  const Repeat repeat = method == "GET" || method == "HEAD" ? Repeat::Safe : Repeat::Checked;
  for (int tries = 1;; ++tries) {
    const auto started = std::chrono::steady_clock::now();
    auto resp = transport().Send(ctx, req);
    Verdict verdict = Verdict::Final;
    base::Duration retryAfter{};
    if (!resp) {
      verdict = Judge(repeat, 0, resp.error().Is(ErrConnectionFailed), resp.error().Is(ErrNotSent),
                      false);
    } else {
      retryAfter = parseRetryAfter(resp->retryAfter);
      const bool passing = resp->status == 429 || (resp->status >= 502 && resp->status <= 504);
      if (resp->readError || passing) {
        verdict = Judge(repeat, resp->status, false, false,
                        resp->readError && !resp->readError->Is(ErrBodyTooLarge));
      }
    }
    if (verdict != Verdict::Again || !waitToTryAgain(ctx, tries, started, retryAfter)) {
      if (!resp) return output::Fail(std::move(resp.error()));
      RawResponse raw;
      raw.Status = resp->status;
      raw.Body = std::move(resp->body);
      raw.RetryAfter = retryAfter;
      raw.ReadError = std::move(resp->readError);
      return raw;
    }
  }
}

}  // namespace quarn::client

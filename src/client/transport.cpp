#include "client/transport.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "base/libcurl.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "client/ca_locations.hpp"
#include "client/spare_connections.hpp"
#include "client/url.hpp"

namespace quarn::client {

const output::Sentinel ErrConnectionFailed{"the connection failed"};
const output::Sentinel ErrBodyTooLarge{"body larger than 32 MiB"};
static_assert(maxBodyBytes == 32 << 20, "ErrBodyTooLarge names the limit");
const output::Sentinel ErrNotSent{"the request was not sent"};

namespace {

using Clock = std::chrono::steady_clock;

// What one transfer collects through libcurl's callbacks.
struct Transfer {
  const base::Context* ctx = nullptr;
  // The request body and how much of it libcurl has read to send.
  const std::string* upload = nullptr;
  size_t uploaded = 0;
  bool rewindRefused = false;  // libcurl wanted to send the body again
  std::string body;
  bool truncated = false;
  bool outOfMemory = false;
  bool headersDone = false;  // the final answer's header block has ended
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (n > maxBodyBytes - t->body.size()) {
    // Stop the transfer: the answer is too long to be read at all.
    t->truncated = true;
    return 0;
  }
  size_t need = t->body.size() + n + bodyPadding;
  try {
    if (t->body.capacity() < need) {
      t->body.reserve(std::max(need, std::min(2 * t->body.capacity(), maxBodyBytes + bodyPadding)));
    }
    t->body.append(data, n);
  } catch (const std::bad_alloc&) {
    // No exception may cross libcurl's frames: the transfer stops, and the request then
    // fails as memory ran out.
    t->outOfMemory = true;
    return 0;
  }
  return n;
}

size_t onUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = std::min(size * count, t->upload->size() - t->uploaded);
  std::memcpy(buffer, t->upload->data() + t->uploaded, n);
  t->uploaded += n;
  return n;
}

// libcurl sends a request again by itself when a reused connection dies before the answer
// starts, rewinding the body first. Whether to repeat a request that may have reached the
// server is the client's decision, not libcurl's: a body that was read is never rewound, and
// the transfer fails instead. One that was not read yet never left, and may go again.
int onRewind(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (offset == 0 && origin == SEEK_SET && t->uploaded == 0) return CURL_SEEKFUNC_OK;
  t->rewindRefused = true;
  return CURL_SEEKFUNC_FAIL;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (base::HasPrefix(line, "HTTP/")) {
    t->headersDone = false;
  } else if (line == "\r\n" || line == "\n") {
    t->headersDone = true;
  }
  return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx->Done() ? 1 : 0;
}

// Go's spelling of the method in transport failures: "Get", "Post", "Patch".
std::string operationName(std::string_view method) {
  std::string op = base::AsciiLower(method);
  if (!op.empty() && op[0] >= 'a' && op[0] <= 'z') op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return op;
}

// Whether the URL points at this machine. Such requests never go through a proxy: a proxy
// elsewhere would reach its own loopback, not ours.
bool toLoopback(const std::string& url) {
  auto parts = ParseURL(url);
  if (!parts) return false;
  return base::IsLoopback(base::AsciiLower(base::Unbracketed(parts->host)));
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct SlistDeleter {
  const base::LibCurl* lib;
  void operator()(curl_slist* l) const { lib->curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Adds a header line; false when libcurl could not copy it.
bool append(Slist& list, const std::string& line) {
  curl_slist* grown = list.get_deleter().lib->curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

// Sets the options of one hop and keeps the first that libcurl refused. Each of them carries
// part of what a request promises (HTTP and HTTPS only, verified TLS with the configured
// certificates, no redirect followed behind our back, the time limit, the body limit,
// cancellation, the method and body, the headers with or without the token), so a request is
// never sent with one missing: it fails with libcurl's reason instead.
class HopOptions {
 public:
  HopOptions(const base::LibCurl& lib, CURL* easy) : lib_(lib), easy_(easy) {}

  template <CURLoption Option, typename Arg>
  void Set(Arg value) {
    if (failure_) return;
    CURLcode rc = base::SetOption<Option>(lib_, easy_, value);
    if (rc != CURLE_OK) failure_ = base::DescribeOptionFailure(lib_, Option, rc);
  }

  const std::optional<std::string>& Failure() const { return failure_; }

 private:
  const base::LibCurl& lib_;
  CURL* easy_;
  std::optional<std::string> failure_;
};

// The method, URL and body of one hop of a request; redirects change them.
struct Hop {
  std::string method;
  std::string url;
  const std::string* body = nullptr;

  // `Get "http://host/api/v2/info": <reason>`.
  std::unexpected<output::Error> Fail(std::string_view reason) const {
    return output::Fail(
        output::Errorf("{} {}: {}", operationName(method), base::Quote(url), reason));
  }
  // The same with an error as cause: a context that ended keeps its identity.
  std::unexpected<output::Error> FailWith(output::Error cause) const {
    return output::Fail(output::Wrapf(
        std::move(cause), fmt::format("{} {}", operationName(method), base::Quote(url))));
  }
};

// When the request's own time limit ends, if it has one.
std::optional<Clock::time_point> deadlineOf(base::Duration timeout) {
  if (timeout <= base::Duration::zero()) return std::nullopt;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
}

// The time limit of the next hop in milliseconds, 0 for none: what is left of the request's
// limit, shortened by the context's deadline. Nothing when the request's limit has passed.
std::optional<long> hopTimeoutMs(std::optional<Clock::time_point> deadline,
                                 const base::Context& ctx) {
  long timeoutMs = 0;
  if (deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    timeoutMs = static_cast<long>(left.count());
  }
  if (auto remaining = ctx.Remaining()) {
    long ctxMs = std::max<long>(1, static_cast<long>(remaining->count()));
    timeoutMs = timeoutMs == 0 ? ctxMs : std::min(timeoutMs, ctxMs);
  }
  return timeoutMs;
}

// Where and how the hop connects: its URL, HTTP and HTTPS only, no redirect followed inside
// libcurl, no proxy for this machine, the time limit, and TLS verified against the certificate
// locations of the environment. Fails when those locations are unusable.
output::Status setConnection(HopOptions& opts, const Hop& hop, long timeoutMs) {
  const bool https = base::AsciiLower(hop.url).starts_with("https:");
  opts.Set<CURLOPT_URL>(hop.url.c_str());
  opts.Set<CURLOPT_NOSIGNAL>(1L);
  opts.Set<CURLOPT_PROTOCOLS_STR>("http,https");
  opts.Set<CURLOPT_FOLLOWLOCATION>(0L);
  opts.Set<CURLOPT_ACCEPT_ENCODING>("");
  // Proxies come from the environment as libcurl reads them, except for this machine.
  if (toLoopback(hop.url)) opts.Set<CURLOPT_PROXY>("");
  opts.Set<CURLOPT_TIMEOUT_MS>(timeoutMs);
  // Requests side by side share one connection where the server speaks HTTP/2, which only TLS
  // negotiates: over HTTPS they wait for the first connection to tell whether it does before
  // they open more. Plain HTTP is HTTP/1.1, one request a connection at a time.
  opts.Set<CURLOPT_HTTP_VERSION>(static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (https) opts.Set<CURLOPT_PIPEWAIT>(1L);
  opts.Set<CURLOPT_SSL_VERIFYPEER>(1L);
  opts.Set<CURLOPT_SSL_VERIFYHOST>(2L);
  // Only an HTTPS hop reads the certificate locations, and only one can wait on them.
  auto ca = https ? CALocationsFromEnvironment() : output::Result<CALocations>();
  if (!ca) return hop.FailWith(std::move(ca.error()));
  if (!ca->file.empty()) opts.Set<CURLOPT_CAINFO>(ca->file.c_str());
  if (!ca->dir.empty()) opts.Set<CURLOPT_CAPATH>(ca->dir.c_str());
  return {};
}

// The callbacks that fill the transfer, and stop it when the body is too long or the context
// ends.
void setCallbacks(HopOptions& opts, Transfer& transfer) {
  opts.Set<CURLOPT_WRITEFUNCTION>(onBody);
  opts.Set<CURLOPT_WRITEDATA>(&transfer);
  opts.Set<CURLOPT_HEADERFUNCTION>(onHeader);
  opts.Set<CURLOPT_HEADERDATA>(&transfer);
  opts.Set<CURLOPT_NOPROGRESS>(0L);
  opts.Set<CURLOPT_XFERINFOFUNCTION>(onProgress);
  opts.Set<CURLOPT_XFERINFODATA>(&transfer);
}

// libcurl's socket for a new connection, from the transport's spares (see
// spare_connections.hpp); called while the driving thread holds the transport's lock.
curl_socket_t onOpenSocket(void* spares, curlsocktype purpose, curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  int fd = static_cast<SpareConnections*>(spares)->Open(address->family, address->socktype,
                                                        address->protocol, &address->addr,
                                                        static_cast<socklen_t>(address->addrlen));
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// A spare is connected already: libcurl then skips its connect.
int onSocketOptions(void* spares, curl_socket_t fd, curlsocktype /*purpose*/) {
  return static_cast<SpareConnections*>(spares)->TakeHandedOver(fd) ? CURL_SOCKOPT_ALREADY_CONNECTED
                                                                    : CURL_SOCKOPT_OK;
}

void setSockets(HopOptions& opts, SpareConnections& spares) {
  opts.Set<CURLOPT_OPENSOCKETFUNCTION>(onOpenSocket);
  opts.Set<CURLOPT_OPENSOCKETDATA>(static_cast<void*>(&spares));
  opts.Set<CURLOPT_SOCKOPTFUNCTION>(onSocketOptions);
  opts.Set<CURLOPT_SOCKOPTDATA>(static_cast<void*>(&spares));
}

// The method and the body, in libcurl's terms. A body is read through a callback, so that
// libcurl cannot send it twice (see onRewind).
void setMethod(HopOptions& opts, const Hop& hop, Transfer& transfer) {
  bool customMethod = true;
  if (hop.body != nullptr) {
    transfer.upload = hop.body;
    opts.Set<CURLOPT_POST>(1L);
    opts.Set<CURLOPT_POSTFIELDSIZE_LARGE>(static_cast<curl_off_t>(hop.body->size()));
    opts.Set<CURLOPT_READFUNCTION>(onUpload);
    opts.Set<CURLOPT_READDATA>(&transfer);
    opts.Set<CURLOPT_SEEKFUNCTION>(onRewind);
    opts.Set<CURLOPT_SEEKDATA>(&transfer);
    customMethod = hop.method != "POST";
  } else if (hop.method == "GET") {
    opts.Set<CURLOPT_HTTPGET>(1L);
    customMethod = false;
  } else if (hop.method == "HEAD") {
    opts.Set<CURLOPT_NOBODY>(1L);
    customMethod = false;
  } else if (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
    // These methods announce an empty body with "Content-Length: 0", as servers expect.
    opts.Set<CURLOPT_POSTFIELDSIZE_LARGE>(static_cast<curl_off_t>(0));
    opts.Set<CURLOPT_POSTFIELDS>("");
    customMethod = hop.method != "POST";
  }
  if (customMethod) opts.Set<CURLOPT_CUSTOMREQUEST>(hop.method.c_str());
}

// The request's header lines for this hop, the token only where its origin is the hop's.
output::Result<Slist> headerList(const base::LibCurl& lib, const HTTPRequest& request,
                                 const Hop& hop) {
  Slist headers(nullptr, SlistDeleter{&lib});
  bool listed = true;
  for (const auto& line : request.headers) listed = listed && append(headers, line);
  // An empty value stops libcurl from adding its own form content type to a bodiless POST.
  listed = listed && append(headers, hop.body != nullptr ? "Content-Type: " + request.contentType
                                                         : "Content-Type:");
  listed = listed && append(headers, "Expect:");
  // The token belongs to one origin; a redirect elsewhere gets the request without it.
  if (!request.token.empty() && !request.tokenOrigin.empty() &&
      base::OriginOf(hop.url) == request.tokenOrigin) {
    listed = listed && append(headers, "Authorization: Bearer " + request.token);
  }
  if (!listed) return hop.Fail("cannot build the request headers: out of memory");
  return headers;
}

// Turns the hop into the one that follows a redirect of the given status to location, or fails
// when the request may not follow it.
output::Status followRedirect(Hop& hop, const HTTPRequest& request, int status,
                              std::string location, int redirects) {
  if (redirects >= maxRedirects) {
    return hop.Fail(fmt::format("stopped after {} redirects", maxRedirects));
  }
  // A body (a password, an authorisation code with its verifier, a token request) is meant
  // for the origin it was addressed to; so is the answer to it. Refused before anything is
  // sent to the other origin.
  if (request.body && base::OriginOf(location) != base::OriginOf(request.url)) {
    return hop.Fail(fmt::format("refusing to follow a redirect from {} to {} with a request body",
                                base::OriginOf(request.url), base::OriginOf(location)));
  }
  // As browsers do, 301, 302 and 303 turn every method but GET and HEAD into a GET without
  // body; 307 and 308 repeat the request as it was.
  if ((status == 301 || status == 302 || status == 303) && hop.method != "GET" &&
      hop.method != "HEAD") {
    hop.method = "GET";
    hop.body = nullptr;
  }
  hop.url = std::move(location);
  return {};
}

}  // namespace

// The mark of a request that failed on its connection: how far it got.
output::Error connectionFailure(CURLcode rc, const Transfer& transfer) {
  output::Error failed(ErrConnectionFailed);
  // No connection was made, or libcurl read nothing of the body (a request without one goes
  // as soon as it connects): the server cannot have acted on it.
  const bool unconnected = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                           rc == CURLE_COULDNT_RESOLVE_PROXY;
  if (unconnected || (transfer.upload != nullptr && transfer.uploaded == 0)) {
    return std::move(failed).WithCause(output::Error(ErrNotSent));
  }
  return failed;
}

// One easy handle with the buffer libcurl writes its error text into.
struct Handle {
  CURL* easy = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
};

// A transfer in the shared multi handle and the thread that waits for its end.
struct Waiter {
  CURL* easy = nullptr;
  const base::Context* ctx = nullptr;
  bool done = false;
  CURLcode result = CURLE_OK;
  // Woken when the transfer ended, or to drive the others (only this thread waits on it).
  std::condition_variable wake;
};

// Several threads may send at once. Each request has an easy handle of its own, and every
// transfer runs in the one multi handle, which holds the connections: requests one after
// another reuse a connection, requests side by side share one over HTTP/2 or open more over
// HTTP/1.1 (up to maxConnections). libcurl allows one thread at a time in a multi handle, so
// one of the waiting threads drives all transfers until its own has ended, and hands the
// driving on to another waiting thread; the others only queue their transfer and sleep.
struct Transport::Impl {
  const base::LibCurl* lib = nullptr;
  std::optional<output::Error> loadError;  // why libcurl could not be loaded
  CURLM* multi = nullptr;

  // Guards everything below, and every use of the multi handle but curl_multi_wakeup: the
  // driving thread holds it except while it waits in curl_multi_poll.
  std::mutex mu;
  bool driving = false;
  std::vector<Waiter*> queued;   // to be added to the multi handle by the driver
  std::vector<Waiter*> running;  // in the multi handle
  std::vector<std::unique_ptr<Handle>> idle;
  // Bodies handed back, whose buffers the next answers fill; at most one per connection.
  std::vector<std::string> spareBodies;
  SpareConnections spares;  // used by libcurl's socket callbacks, under mu

  Impl() {
    auto loaded = base::LoadLibCurl();
    if (!loaded) {
      loadError = std::move(loaded.error());
      return;
    }
    lib = *loaded;
    // The multi handle holds the connection cache between requests and lets a transfer wait
    // on the context's cancellation descriptors as well as on its sockets.
    multi = lib->curl_multi_init();
    if (multi == nullptr) return;
    // Without these limits a request is never refused, only queued: they are tuning.
    (void)base::SetMultiOption<CURLMOPT_MAX_HOST_CONNECTIONS>(*lib, multi,
                                                              static_cast<long>(maxConnections));
    (void)base::SetMultiOption<CURLMOPT_MAXCONNECTS>(*lib, multi,
                                                     static_cast<long>(maxConnections));
  }
  ~Impl() {
    if (multi != nullptr) lib->curl_multi_cleanup(multi);
    for (auto& h : idle) lib->curl_easy_cleanup(h->easy);
  }

  // A handle for one request: an idle one, else a new one (nullptr when libcurl has none).
  std::unique_ptr<Handle> acquire() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    auto h = std::make_unique<Handle>();
    h->easy = lib->curl_easy_init();
    if (h->easy == nullptr) return nullptr;
    return h;
  }
  void release(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu);
    idle.push_back(std::move(h));
  }

  // A transfer that fills a body handed back, on the handle reset for a new hop (a reset keeps
  // no connection of its own: they live in the multi handle; every option is set anew).
  Transfer startTransfer(Handle& h, const base::Context& ctx) {
    lib->curl_easy_reset(h.easy);
    Transfer transfer;
    transfer.ctx = &ctx;
    {
      std::lock_guard lock(mu);
      if (!spareBodies.empty()) {
        transfer.body = std::move(spareBodies.back());
        spareBodies.pop_back();
      }
    }
    transfer.body.clear();
    transfer.body.reserve(bodyPadding);
    h.errorText[0] = '\0';
    return transfer;
  }

  void recycle(std::string&& body) {
    if (body.capacity() == 0) return;
    std::lock_guard lock(mu);
    if (spareBodies.size() < maxConnections) spareBodies.push_back(std::move(body));
  }

  // Every option of the hop; fails when libcurl refuses one.
  output::Status setOptions(Handle& h, const Hop& hop, long timeoutMs, Transfer& transfer,
                            const Slist& headers) {
    HopOptions opts(*lib, h.easy);
    opts.Set<CURLOPT_ERRORBUFFER>(h.errorText);
    if (auto connected = setConnection(opts, hop, timeoutMs); !connected) return connected;
    setCallbacks(opts, transfer);
    setSockets(opts, spares);
    setMethod(opts, hop, transfer);
    opts.Set<CURLOPT_HTTPHEADER>(headers.get());
    if (opts.Failure()) return hop.Fail(*opts.Failure());
    return {};
  }

  // The answer of a performed hop. A transfer that failed before the answer's headers arrived
  // fails the request (with the context's error when it ended); one that failed later, or whose
  // body was too long, is an answer with a read error and no body.
  output::Result<HTTPResponse> receive(const base::Context& ctx, const Hop& hop, CURLcode rc,
                                       Transfer& transfer, Handle& h) {
    long status = 0;
    if (base::GetInfo<CURLINFO_RESPONSE_CODE>(*lib, h.easy, &status) != CURLE_OK) status = 0;
    HTTPResponse response;
    response.status = static_cast<int>(status);
    if (transfer.outOfMemory) throw std::bad_alloc();
    if (transfer.truncated) {
      response.readError = output::Error(ErrBodyTooLarge);
      // Nothing of it is kept: a part is never taken for the whole.
      transfer.body.clear();
    } else if (rc != CURLE_OK) {
      std::optional<output::Error> cause = ctx.Err();
      std::string reason = h.errorText[0] != '\0' ? std::string(h.errorText)
                                                  : std::string(lib->curl_easy_strerror(rc));
      if (transfer.rewindRefused) reason = "the connection closed before the answer";
      if (!(transfer.headersDone && status >= 200)) {
        if (cause) return hop.FailWith(std::move(*cause));
        return hop.FailWith(output::Error(reason).WithCause(connectionFailure(rc, transfer)));
      }
      response.readError =
          cause ? std::move(*cause)
                : output::Error(reason).WithCause(output::Error(ErrConnectionFailed));
    }
    curl_header* date = nullptr;
    if (lib->curl_easy_header(h.easy, "Date", 0, CURLH_HEADER, -1, &date) == CURLHE_OK &&
        date != nullptr) {
      response.date = date->value;
    }
    curl_header* retryAfter = nullptr;
    if (lib->curl_easy_header(h.easy, "Retry-After", 0, CURLH_HEADER, -1, &retryAfter) ==
            CURLHE_OK &&
        retryAfter != nullptr) {
      response.retryAfter = retryAfter->value;
    }
    response.body = std::move(transfer.body);
    return response;
  }

  // Where the answer of the last hop redirects to, if it names a place.
  std::optional<std::string> redirectLocation(Handle& h) const {
    char* location = nullptr;
    if (base::GetInfo<CURLINFO_REDIRECT_URL>(*lib, h.easy, &location) != CURLE_OK ||
        location == nullptr) {
      return std::nullopt;
    }
    return std::string(location);
  }

  // One hop without following redirects, side by side with the hops of other threads. Returns
  // the curl result; a context that ended stops the transfer at once through its wake
  // descriptors.
  CURLcode perform(CURL* easy, const base::Context& ctx) {
    Waiter me;
    me.easy = easy;
    me.ctx = &ctx;
    std::unique_lock lock(mu);
    queued.push_back(&me);
    if (driving) lib->curl_multi_wakeup(multi);
    while (!me.done) {
      if (driving) {
        me.wake.wait(lock);
      } else {
        drive(lock, me);
      }
    }
    return me.result;
  }

  // Ends a transfer of the multi handle and wakes its thread.
  void finish(Waiter* w, CURLcode result) {
    lib->curl_multi_remove_handle(multi, w->easy);
    w->done = true;
    w->result = result;
    std::erase(running, w);
    w->wake.notify_one();
  }

  // Runs every transfer until me has ended, holding lock except while waiting for sockets.
  void drive(std::unique_lock<std::mutex>& lock, Waiter& me) {
    driving = true;
    std::vector<curl_waitfd> wake;
    while (!me.done) {
      for (Waiter* w : queued) {
        if (lib->curl_multi_add_handle(multi, w->easy) != CURLM_OK) {
          w->done = true;
          w->result = CURLE_FAILED_INIT;
        } else {
          running.push_back(w);
        }
      }
      queued.clear();
      int active = 0;
      CURLMcode rc = lib->curl_multi_perform(multi, &active);
      int left = 0;
      while (CURLMsg* msg = lib->curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = std::find_if(running.begin(), running.end(),
                               [&](Waiter* w) { return w->easy == msg->easy_handle; });
        if (it != running.end()) finish(*it, msg->data.result);
      }
      // A context that ended stops its transfer now, whatever its sockets do.
      for (size_t i = running.size(); i-- > 0;) {
        if (rc != CURLM_OK) {
          finish(running[i], CURLE_FAILED_INIT);
        } else if (running[i]->ctx->Done()) {
          finish(running[i], CURLE_ABORTED_BY_CALLBACK);
        }
      }
      if (me.done || !queued.empty()) continue;
      wake.clear();
      for (Waiter* w : running) {
        for (int fd : w->ctx->WakeFds()) wake.push_back(curl_waitfd{fd, CURL_WAIT_POLLIN, 0});
      }
      lock.unlock();
      CURLMcode polled = lib->curl_multi_poll(multi, wake.data(),
                                              static_cast<unsigned>(wake.size()), 1000, nullptr);
      lock.lock();
      if (polled != CURLM_OK) {
        while (!running.empty()) finish(running.back(), CURLE_FAILED_INIT);
      }
    }
    // One of the threads still waiting drives from here on.
    driving = false;
    if (!running.empty()) {
      running.front()->wake.notify_one();
    } else if (!queued.empty()) {
      queued.front()->wake.notify_one();
    }
  }
};

Transport::Transport() : impl_(std::make_unique<Impl>()) {}
Transport::~Transport() = default;

void Transport::Recycle(std::string&& body) { impl_->recycle(std::move(body)); }

void Transport::KeepSpares(size_t spares) {
  std::lock_guard lock(impl_->mu);
  impl_->spares.Want(std::min(spares, maxConnections - 1));
}

output::Result<HTTPResponse> Transport::Send(const base::Context& ctx, const HTTPRequest& request) {
  Hop hop{request.method, request.url, request.body ? &*request.body : nullptr};
  if (impl_->loadError) return hop.FailWith(*impl_->loadError);
  if (impl_->multi == nullptr) return hop.Fail("cannot start libcurl");
  std::unique_ptr<Handle> handle = impl_->acquire();
  if (handle == nullptr) return hop.Fail("cannot start libcurl");
  // The handle goes back to the idle ones however the request ends.
  struct Return {
    Impl& impl;
    std::unique_ptr<Handle>& handle;
    ~Return() { impl.release(std::move(handle)); }
  } giveBack{*impl_, handle};
  const std::optional<Clock::time_point> deadline = deadlineOf(request.timeout);

  for (int redirects = 0;; ++redirects) {
    if (auto err = ctx.Err()) return hop.FailWith(std::move(*err));
    std::optional<long> timeoutMs = hopTimeoutMs(deadline, ctx);
    if (!timeoutMs) return hop.Fail("client timeout exceeded");
    Transfer transfer = impl_->startTransfer(*handle, ctx);
    QUARN_TRY(auto headers, headerList(*impl_->lib, request, hop));
    QUARN_TRY_STATUS(impl_->setOptions(*handle, hop, *timeoutMs, transfer, headers));

    CURLcode rc = impl_->perform(handle->easy, ctx);
    auto response = impl_->receive(ctx, hop, rc, transfer, *handle);
    if (!response || response->readError || !isRedirect(response->status)) return response;
    std::optional<std::string> location = impl_->redirectLocation(*handle);
    if (!location) return response;
    QUARN_TRY_STATUS(
        followRedirect(hop, request, response->status, std::move(*location), redirects));
  }
}

}  // namespace quarn::client

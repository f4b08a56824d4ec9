// The HTTP transport under the client: one libcurl multi handle kept for the client's
// lifetime, which holds its connections, so that the requests of a command reuse them, with
// redirects followed here so that the bearer token never leaves the origin it was given for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/duration.hpp"
#include "output/error.hpp"

namespace quarn::client {

// A response body longer than this fails the request ("body larger than 32 MiB"): quarn
// never reads a longer answer, nor takes its first part for the whole.
inline constexpr size_t maxBodyBytes = 32 << 20;
// Spare bytes kept after every body, so that a parser reading in blocks (simdjson reads 64
// bytes at a time) can read it in place.
inline constexpr size_t bodyPadding = 64;
// Redirects followed for one request before it fails.
inline constexpr int maxRedirects = 10;
// Connections to one server at most, all kept between requests: requests side by side beyond
// this wait for one to be free. Over HTTP/2 they share one.
inline constexpr size_t maxConnections = 8;

struct HTTPRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;  // absent: no body (and no Content-Type)
  std::string contentType;
  // Sent as "Authorization: Bearer <token>" only to URLs of tokenOrigin (see base::OriginOf).
  std::string token;
  std::string tokenOrigin;
  std::vector<std::string> headers;  // further "Name: value" lines
  // Limit for the whole request, redirects and body included; zero or less for none. The
  // context's deadline shortens it.
  base::Duration timeout{};
};

// In the chain of causes of a failed Send: the connection failed (refused, reset, timed out,
// closed before the answer), and with ErrNotSent also beneath it, before any part of the
// request could reach the server. A request whose answer was cut short carries
// ErrConnectionFailed in its readError.
extern const output::Sentinel ErrConnectionFailed;
extern const output::Sentinel ErrNotSent;
// The readError of an answer longer than maxBodyBytes: the same request would only bring the
// same answer again, so it is never tried again.
extern const output::Sentinel ErrBodyTooLarge;  // "body larger than 32 MiB"

struct HTTPResponse {
  int status = 0;
  std::string body;        // at most maxBodyBytes, with bodyPadding spare capacity
  std::string retryAfter;  // the "Retry-After" header of the final answer
  std::string date;        // its "Date" header
  // Set when the answer's headers arrived but its body could not be read to the end, or was
  // longer than maxBodyBytes.
  std::optional<output::Error> readError;
};

class Transport {
 public:
  Transport();
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends the request, following redirects. A failure to reach the server, a time limit, a
  // cancelled context or too many redirects fail with text like
  // `Get "http://host/api/v2/info": <reason>`; a context that ended keeps its error as cause.
  // Several threads may send at once: their requests travel side by side over the
  // transport's connections.
  output::Result<HTTPResponse> Send(const base::Context& ctx, const HTTPRequest& request);
  // Hands a body back once read, so that a next answer is received into the same buffer
  // instead of one grown anew. Safe from any thread.
  void Recycle(std::string&& body);
  // Opens this many spare connections beside the first one, for requests that will go side
  // by side (see spare_connections.hpp). Call it before the first request.
  void KeepSpares(size_t spares);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarn::client

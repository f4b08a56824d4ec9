// The escape hatch: one raw request as the bot to any path below the REST root, the answer's
// body written out exactly as received.
#include "commands/api.hpp"

#include <ostream>

#include "base/strings.hpp"
#include "client/http_error.hpp"
#include "commands/runtime.hpp"
#include "fsutil/bounded_read.hpp"

namespace quarn::commands {

namespace {

constexpr const char* kAPILong =
    "Sends a request to /api/v2<PATH> as the bot. Use this when curated\n"
    "commands don't shape the data the way you need. The response body is\n"
    "written to stdout verbatim.\n\n"
    "Examples:\n"
    "  quarn api GET /projects\n"
    "  quarn api GET /tasks/123\n"
    "  quarn api POST /tasks/123/comments --data '{\"comment\":\"<p>note</p>\"}'\n"
    "  quarn api GET /tasks --query expand=reactions --query per_page=100";

// Where the parsed options land; run reads them when the command is invoked.
struct APIFlags {
  std::string data;
  std::string dataFile;
  std::vector<std::string> query;
};

// The most a request body from a file or standard input may hold: a bound on what a stray
// device or endless stream can make quarn read, far above any body the API takes.
constexpr size_t kMaxBodyBytes = size_t{32} << 20;

output::Error bodyRefused(output::Error cause, const std::string& shown) {
  if (cause.Is(fsutil::ErrTooLarge)) {
    // The size in the message is written by hand and has to change together with kMaxBodyBytes.
    return output::WrapAs(Code::ValidationError, std::move(cause),
                          "--data-file {}: larger than 32 MiB, the most quarn sends",
                          base::Quote(shown));
  }
  if (cause.Is(fsutil::ErrNotRegular)) {
    return output::WrapAs(Code::ValidationError, std::move(cause),
                          "--data-file {}: not a regular file — give a file, or `-` and pipe "
                          "the body to standard input",
                          base::Quote(shown));
  }
  return cause;
}

// Takes the body from one source: "-" reads descriptor 0, another name reads that file, and only
// without --data-file is --data used. With neither, the body is empty.
output::Result<std::string> readBody(const APIFlags& flags) {
  if (flags.dataFile == "-") {
    auto body = fsutil::ReadBounded(0, "standard input", kMaxBodyBytes);
    if (!body) return Fail(bodyRefused(std::move(body.error()), "-"));
    return body;
  }
  if (!flags.dataFile.empty()) {
    auto body = fsutil::ReadRegularFile(flags.dataFile, kMaxBodyBytes);
    if (!body) return Fail(bodyRefused(std::move(body.error()), flags.dataFile));
    return body;
  }
  return flags.data;
}

}  // namespace

// The query and the body are complete before DoRaw is called, so a malformed --query or an
// unreadable file fails without sending the raw request.
void addAPICmd(Tree& tree) {
  // Shared because the options are bound to its members and outlive this call; the copy captured
  // by run keeps it alive.
  auto flags = std::make_shared<APIFlags>();
  Command& cmd = tree.Add({.use = "api <METHOD> <PATH>",
                           .shortHelp = "Raw REST passthrough — escape hatch for endpoints quarn "
                                        "doesn't wrap",
                           .longHelp = kAPILong,
                           .exactArgs = 2});
  cmd.app->add_option("--data", flags->data, "request body (raw)");
  cmd.app->add_option("--data-file", flags->dataFile, "read request body from file (`-` = stdin)");
  addListFlag(cmd, "--query", flags->query, "query parameter, key=value (repeatable)");
  cmd.run = [flags](Invocation& inv) -> Status {
    QUARN_TRY(auto rt, loadRuntime(inv.ctx));
    std::string method = base::AsciiLower(inv.args[0]);
    // The cast matters: std::toupper is undefined for a negative char.
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string path = inv.args[1];
    if (!path.starts_with("/")) path.insert(0, "/");

    client::Query query;
    for (const auto& pair : flags->query) {
      size_t eq = pair.find('=');
      if (eq == std::string::npos) {
        return Fail(
            output::New(Code::ValidationError, "--query must be key=value: {}", base::Quote(pair)));
      }
      // Only the first "=" splits, so "filter=a=b" gives the key "filter" and the value "a=b". A
      // repeated key collects its values in the order given.
      query[pair.substr(0, eq)].push_back(pair.substr(eq + 1));
    }
    QUARN_TRY(auto body, readBody(*flags));

    QUARN_TRY(auto resp,
              rt.client.DoRaw(inv.ctx, method, path, query.empty() ? nullptr : &query, body));
    // Checked before the status, so that a body whose reading failed is not written out as an
    // answer.
    if (resp.ReadError) return Fail(*resp.ReadError);
    // A 3xx counts as success too. The body is written by length, so NUL bytes pass through, and
    // no newline is added.
    if (resp.Status < 400) {
      inv.out.write(resp.Body.data(), static_cast<std::streamsize>(resp.Body.size()));
      // Without the flush, a failed write could stay hidden in the buffer and the command would
      // report success.
      inv.out.flush();
      if (!inv.out) return Fail(output::Error("write standard output: write failed"));
      return {};
    }
    // From 400 up nothing goes to standard output. The message starts like "HTTP 404 GET
    // /tasks/9", the trimmed body follows after a colon unless it is empty, and the status also
    // decides the error code.
    std::string message = fmt::format("HTTP {} {} {}", resp.Status, method, path);
    std::string snippet = client::cutMessage(std::string(base::TrimSpace(resp.Body)));
    if (!snippet.empty()) message += ": " + snippet;
    message += client::retryAfterSuffix(resp.RetryAfter);
    return Fail(Error(std::move(message)).WithCode(client::mapStatusToCode(resp.Status)));
  };
}

}  // namespace quarn::commands

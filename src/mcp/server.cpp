#include "mcp/server.hpp"

#include <expected>
#include <nlohmann/json.hpp>

#include "base/envelope.hpp"
#include "base/json_depth.hpp"
#include "base/json_writer.hpp"
#include "mcp/line_reader.hpp"

namespace quarn::mcp {

namespace {

using nlohmann::json;

// The request id as JSON text: a string or a number, echoed as the client sent it.
using RawID = std::string;
constexpr std::string_view kNullID = "null";

std::string answer(const RawID& id, const std::function<void(base::JsonWriter&)>& result) {
  base::JsonWriter w;
  w.BeginObject();
  w.Key("jsonrpc");
  w.String("2.0");
  w.Key("id");
  w.Raw(id);
  w.Key("result");
  result(w);
  w.EndObject();
  return w.Take();
}

std::string failure(const RawID& id, int code, std::string_view message) {
  base::JsonWriter w;
  w.BeginObject();
  w.Key("jsonrpc");
  w.String("2.0");
  w.Key("id");
  w.Raw(id);
  w.Key("error");
  w.BeginObject();
  w.Key("code");
  w.Int(code);
  w.Key("message");
  w.String(message);
  w.EndObject();
  w.EndObject();
  return w.Take();
}

// The line without its final newline.
std::string chomp(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The tool or prompt that a call's params name; else the message of the failure.
template <class T>
std::expected<const T*, std::string> named(const std::vector<T>& entries, const json& params,
                                           std::string_view method, std::string_view kind) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    return std::unexpected(std::string(method) + " needs the name of a " + std::string(kind));
  }
  for (const auto& entry : entries) {
    if (entry.name == name->get_ref<const std::string&>()) return &entry;
  }
  return std::unexpected("unknown " + std::string(kind) + " " + name->get<std::string>());
}

void emptyObject(base::JsonWriter& w) {
  w.BeginObject();
  w.EndObject();
}

// The protocol versions this server speaks, newest first.
const std::vector<std::string>& protocolVersions() {
  static const std::vector<std::string> versions{"2025-06-18", "2025-03-26", "2024-11-05"};
  return versions;
}

// The version to answer a client that asked for this one: the same when known, else the
// newest.
std::string negotiateVersion(std::string_view requested) {
  for (const auto& v : protocolVersions()) {
    if (v == requested) return v;
  }
  return protocolVersions().front();
}

}  // namespace

std::string Session::TooLong() const {
  return failure(std::string(kNullID), kInvalidRequest, "message larger than 4 MiB refused");
}

std::optional<std::string> Session::Handle(const base::Context& ctx, std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return std::nullopt;
  // The depth is checked by a scan of its own before the parse, which then runs without a
  // callback: nlohmann's callback parser looks through the whole parent container at the end
  // of every object, which makes a message of many empty objects side by side quadratic.
  // The message itself is one level more than kMaxDepth counts.
  if (!base::CheckJsonDepth(line, kMaxDepth + 1)) {
    return failure(std::string(kNullID), kParseError, "parse error: nested too deep");
  }
  json msg = json::parse(line, nullptr, false);
  if (msg.is_discarded()) return failure(std::string(kNullID), kParseError, "parse error");
  if (!msg.is_object()) {
    return failure(std::string(kNullID), kInvalidRequest,
                   msg.is_array() ? "batches are not supported" : "invalid request");
  }
  auto idIt = msg.find("id");
  bool hasID = idIt != msg.end();
  RawID id(kNullID);
  if (hasID) {
    if (idIt->is_string()) {
      id.clear();
      base::AppendJsonString(id, idIt->get_ref<const std::string&>());
    } else if (idIt->is_number_integer() || idIt->is_number_unsigned()) {
      id = idIt->dump();
    } else {
      return failure(std::string(kNullID), kInvalidRequest,
                     "invalid request: id must be a string or an integer");
    }
  }
  auto methodIt = msg.find("method");
  if (methodIt == msg.end()) {
    // A response to a request of ours; this server sends none.
    if (hasID && (msg.contains("result") || msg.contains("error"))) return std::nullopt;
    return failure(id, kInvalidRequest, "invalid request: no method");
  }
  if (!methodIt->is_string() || msg.value("jsonrpc", json()) != "2.0") {
    if (!hasID) return std::nullopt;
    return failure(id, kInvalidRequest, "invalid request");
  }
  // Notifications (initialized, cancelled, progress…) need no answer and change nothing here.
  if (!hasID) return std::nullopt;

  const std::string& method = methodIt->get_ref<const std::string&>();
  json params = msg.value("params", json::object());
  if (params.is_null()) params = json::object();
  if (!params.is_object()) return failure(id, kInvalidParams, "params must be an object");

  if (method == "initialize") {
    std::string requested;
    if (auto v = params.find("protocolVersion"); v != params.end() && v->is_string()) {
      requested = v->get<std::string>();
    }
    version_ = negotiateVersion(requested);
    return answer(id, [&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("protocolVersion");
      w.String(version_);
      w.Key("capabilities");
      w.BeginObject();
      w.Key("tools");
      w.BeginObject();
      w.Key("listChanged");
      w.Bool(false);
      w.EndObject();
      w.Key("prompts");
      w.BeginObject();
      w.Key("listChanged");
      w.Bool(false);
      w.EndObject();
      w.EndObject();
      w.Key("serverInfo");
      w.BeginObject();
      w.Key("name");
      w.String(info_.name);
      w.Key("title");
      w.String(info_.title);
      w.Key("version");
      w.String(info_.version);
      w.EndObject();
      if (!info_.instructions.empty()) {
        w.Key("instructions");
        w.String(info_.instructions);
      }
      w.EndObject();
    });
  }
  if (method == "ping") return answer(id, emptyObject);
  if (method == "tools/list") {
    return answer(id, [&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("tools");
      w.BeginArray();
      for (const auto& tool : handlers_.tools) WriteTool(w, tool);
      w.EndArray();
      w.EndObject();
    });
  }
  if (method == "tools/call") {
    auto found = named(handlers_.tools, params, method, "tool");
    if (!found) return failure(id, kInvalidParams, found.error());
    const Tool* tool = *found;
    ToolResult result;
    auto args = CheckArguments(*tool, params.value("arguments", json()));
    if (!args) {
      result = {true, chomp(base::EnvelopeLine(args.error())), ""};
    } else {
      result = handlers_.call(ctx, *tool, *args);
    }
    // Structured results came with this version of the protocol.
    bool structured = !result.structured.empty() && !result.isError && version_ >= "2025-06-18";
    return answer(id, [&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("content");
      w.BeginArray();
      w.BeginObject();
      w.Key("type");
      w.String("text");
      w.Key("text");
      w.String(result.text);
      w.EndObject();
      w.EndArray();
      if (structured) {
        w.Key("structuredContent");
        w.Raw(result.structured);
      }
      w.Key("isError");
      w.Bool(result.isError);
      w.EndObject();
    });
  }
  if (method == "prompts/list") {
    return answer(id, [&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("prompts");
      w.BeginArray();
      for (const auto& p : handlers_.prompts) {
        w.BeginObject();
        w.Key("name");
        w.String(p.name);
        w.Key("title");
        w.String(p.title);
        w.Key("description");
        w.String(p.description);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
    });
  }
  if (method == "prompts/get") {
    auto found = named(handlers_.prompts, params, method, "prompt");
    if (!found) return failure(id, kInvalidParams, found.error());
    const Prompt* prompt = *found;
    auto text = handlers_.getPrompt(ctx, *prompt);
    if (!text) return failure(id, kInternalError, chomp(base::EnvelopeLine(text.error())));
    return answer(id, [&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("description");
      w.String(prompt->description);
      w.Key("messages");
      w.BeginArray();
      w.BeginObject();
      w.Key("role");
      w.String("user");
      w.Key("content");
      w.BeginObject();
      w.Key("type");
      w.String("text");
      w.Key("text");
      w.String(*text);
      w.EndObject();
      w.EndObject();
      w.EndArray();
      w.EndObject();
    });
  }
  return failure(id, kMethodNotFound, "method not found: " + method);
}

output::Status Serve(const base::Context& ctx, int in, LineWriter& out, Session& session) {
  LineReader reader(in);
  std::string line;
  for (;;) {
    auto kind = reader.Next(ctx, line);
    if (!kind) {
      // A signal ended the session: it ends quietly.
      if (ctx.Done()) return {};
      return Fail(std::move(kind.error()));
    }
    std::optional<std::string> reply;
    switch (*kind) {
      case LineReader::Kind::End:
        return {};
      case LineReader::Kind::TooLong:
        reply = session.TooLong();
        break;
      case LineReader::Kind::Line:
        reply = session.Handle(ctx, line);
        break;
    }
    // An answer finished after the end was asked for is dropped: the client is gone.
    if (ctx.Done()) return {};
    if (!reply) continue;
    QUARN_TRY_STATUS(out.Write(*reply));
  }
}

}  // namespace quarn::mcp

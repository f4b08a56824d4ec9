#include "mcp/server.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace quarn::mcp {
namespace {

using nlohmann::json;

// A session over one tool that echoes the command line it would run, and one prompt.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : session(info(), handlers()) {}

  static ServerInfo info() { return {"quarn", "quarn", "v9", "use the tools"}; }
  static Handlers handlers() {
    Handlers h;
    h.tools.push_back(
        {"echo",
         "Echo",
         "says what it got",
         {{.name = "id", .description = "which", .required = true},
          {.name = "n", .kind = ParamKind::Integer},
          {.name = "flag", .kind = ParamKind::Boolean},
          {.name = "status", .kind = ParamKind::StringList, .enumValues = {"todo", "done"}}},
         {.readOnly = true}});
    h.call = [](const base::Context&, const Tool&, const std::vector<Argument>& args) {
      std::string text;
      for (const auto& a : args) text += a.param->name + ";";
      if (text == "id;n;") return ToolResult{true, "{\"code\":\"CONFLICT\",\"error\":\"x\"}", ""};
      return ToolResult{false, text, "{\"got\":\"" + text + "\"}"};
    };
    h.prompts.push_back({"p", "P", "a prompt"});
    h.getPrompt = [](const base::Context&, const Prompt&) -> output::Result<std::string> {
      return std::string("prompt <text>");
    };
    return h;
  }

  json handle(std::string_view line) {
    auto reply = session.Handle(base::Context::Background(), line);
    if (!reply) return json();
    EXPECT_EQ(reply->find('\n'), std::string::npos) << "one answer per line";
    return json::parse(*reply);
  }
  json call(const json& params) {
    return handle(
        json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", params}}.dump());
  }
  void initialize(const std::string& version) {
    handle(json{{"jsonrpc", "2.0"},
                {"id", 0},
                {"method", "initialize"},
                {"params", {{"protocolVersion", version}}}}
               .dump());
  }

  Session session;
};

// Given a line that is not a usable request, the session should answer with the JSON-RPC
// error for it and serve the next request as if nothing had happened.
TEST_F(SessionTest, AnswersBrokenMessagesWithTheirErrorAndGoesOn) {
  struct Case {
    std::string line;
    int code;
    json id;
    std::string message = {};  // checked when given
  };
  const Case cases[] = {
      {"{not json", kParseError, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"", kParseError, nullptr},
      {"\"\xff\xfe\"", kParseError, nullptr},
      {std::string(100, '[') + std::string(100, ']'), kParseError, nullptr},
      {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", kInvalidRequest, nullptr},
      {"42", kInvalidRequest, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"ping\"}", kInvalidRequest, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":3}", kInvalidRequest, 3},
      {"{\"jsonrpc\":\"1.0\",\"id\":3,\"method\":\"ping\"}", kInvalidRequest, 3},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"resources/list\"}", kMethodNotFound, "a"},
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\",\"params\":[1]}", kInvalidParams, 4},
      {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"nope\"}}",
       kInvalidParams, 5, "unknown tool nope"},
      {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"prompts/get\",\"params\":{}}", kInvalidParams, 6,
       "prompts/get needs the name of a prompt"},
      {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":7}}",
       kInvalidParams, 7, "tools/call needs the name of a tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    json reply = handle(c.line);
    EXPECT_EQ(reply["jsonrpc"], "2.0");
    EXPECT_EQ(reply["id"], c.id);
    EXPECT_EQ(reply["error"]["code"], c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(reply["error"]["message"], c.message);
    }
    EXPECT_FALSE(reply.contains("result"));
    json pong = handle(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
    EXPECT_EQ(pong, json::parse(R"({"jsonrpc":"2.0","id":"after","result":{}})"));
  }
}

// A ping whose params hold `value`.
std::string pingWith(const std::string& value) {
  return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)" + value + "}}";
}

// Given messages at and around the nesting limit, and a very wide one, the session should
// refuse exactly those nested deeper than kMaxDepth below the message itself, whatever their
// width, and not count brackets inside strings.
TEST_F(SessionTest, RefusesMessagesNestedTooDeepAndOnlyThose) {
  // The message is one level and its params another.
  const int arrays = kMaxDepth - 1;
  std::string objects;
  for (int i = 0; i < 600; ++i) objects += "{\"a\":";
  objects += "1" + std::string(600, '}');
  std::string wide = "[{}";
  for (int i = 1; i < 40000; ++i) wide += ",{}";
  wide += "]";
  struct Case {
    const char* name;
    std::string line;
    bool refused;
  };
  const Case cases[] = {
      {"at the limit", pingWith(std::string(arrays, '[') + std::string(arrays, ']')), false},
      {"one past it", pingWith(std::string(arrays + 1, '[') + std::string(arrays + 1, ']')), true},
      {"600 levels of arrays", pingWith(std::string(600, '[') + std::string(600, ']')), true},
      {"600 levels of objects", pingWith(objects), true},
      {"40000 empty objects side by side", pingWith(wide), false},
      {"brackets in a string", pingWith("\"" + std::string(600, '[') + "\\\"{\""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json reply = handle(c.line);
    if (c.refused) {
      EXPECT_EQ(reply, json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,
                                        "message":"parse error: nested too deep"}})"));
    } else {
      EXPECT_EQ(reply, json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    }
  }
}

// Given notifications and responses, the session should stay silent.
TEST_F(SessionTest, NeverAnswersNotificationsOrResponses) {
  for (const char* line : {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                           R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})",
                           R"({"jsonrpc":"2.0","method":"no/such/thing"})",
                           R"({"jsonrpc":"2.0","id":1,"result":{}})", "   ", ""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(session.Handle(base::Context::Background(), line).has_value());
  }
}

// Given each version a client may ask for, initialize should answer the same one when it is
// known and the newest otherwise.
TEST_F(SessionTest, NegotiatesTheProtocolVersion) {
  const std::pair<json, std::string> cases[] = {
      {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"},
      {"2099-01-01", "2025-06-18"}, {nullptr, "2025-06-18"},      {17, "2025-06-18"},
  };
  for (const auto& [asked, want] : cases) {
    SCOPED_TRACE(asked.dump());
    json reply =
        handle(json{{"jsonrpc", "2.0"},
                    {"id", 1},
                    {"method", "initialize"},
                    {"params", {{"protocolVersion", asked}, {"capabilities", json::object()}}}}
                   .dump());
    EXPECT_EQ(reply["result"]["protocolVersion"], want);
    EXPECT_EQ(reply["result"]["serverInfo"]["name"], "quarn");
    EXPECT_TRUE(reply["result"]["capabilities"].contains("tools"));
    EXPECT_TRUE(reply["result"]["capabilities"].contains("prompts"));
  }
}

// Given the tool, tools/list should describe its arguments as a JSON Schema: kinds, the
// required member, enumerations (of list elements for a list) and no other members.
TEST_F(SessionTest, ListsToolsWithTheirSchema) {
  json reply = handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  json tool = reply["result"]["tools"][0];
  EXPECT_EQ(tool["name"], "echo");
  const json schema = json::parse(R"({"type":"object","properties":{
      "id":{"type":"string","description":"which"},
      "n":{"type":"integer"},
      "flag":{"type":"boolean"},
      "status":{"type":"array","items":{"type":"string","enum":["todo","done"]}}},
    "required":["id"],"additionalProperties":false})");
  EXPECT_EQ(tool["inputSchema"], schema);
  EXPECT_EQ(tool["annotations"]["readOnlyHint"], true);
}

// Given arguments that do not fit the schema, the call should be a tool error with the
// VALIDATION_ERROR envelope, and the handler should never see them.
TEST_F(SessionTest, RefusesArgumentsThatDoNotFitAsToolErrors) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "missing required argument \"id\" for echo"},
      {{{"id", 12}}, "argument \"id\" must be a string"},
      {{{"id", "a"}, {"n", "3"}}, "argument \"n\" must be an integer"},
      {{{"id", "a"}, {"n", 2.5}}, "argument \"n\" must be an integer"},
      {{{"id", "a"}, {"n", 18446744073709551615u}}, "argument \"n\" must be an integer"},
      {{{"id", "a"}, {"flag", "yes"}}, "argument \"flag\" must be a boolean"},
      {{{"id", "a"}, {"status", "todo"}}, "argument \"status\" must be an array of strings"},
      {{{"id", "a"}, {"status", {1}}}, "argument \"status\" must be an array of strings"},
      {{{"id", "a"}, {"other", 1}}, "unknown argument \"other\" for echo"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.dump());
    json reply = call({{"name", "echo"}, {"arguments", args}});
    EXPECT_EQ(reply["result"]["isError"], true);
    json envelope = json::parse(reply["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(envelope, (json{{"code", "VALIDATION_ERROR"}, {"error", message}}));
  }
  EXPECT_EQ(call({{"name", "echo"}, {"arguments", "x"}})["result"]["isError"], true);
}

// Given a call that fits, the result should carry the handler's text, its structured content
// under the version that has it, and its error flag.
TEST_F(SessionTest, GivesTheHandlersResultWithStructuredContentWhereTheVersionHasIt) {
  json args{{"id", "a"}, {"n", 3.0}, {"flag", true}, {"status", {"x"}}, {"other", nullptr}};
  initialize("2025-06-18");
  json reply = call({{"name", "echo"}, {"arguments", args}});
  EXPECT_EQ(reply["id"], 7);
  const json want = json::parse(R"({"content":[{"type":"text","text":"id;n;flag;status;"}],
      "structuredContent":{"got":"id;n;flag;status;"},"isError":false})");
  EXPECT_EQ(reply["result"], want);

  initialize("2025-03-26");
  reply = call({{"name", "echo"}, {"arguments", args}});
  EXPECT_FALSE(reply["result"].contains("structuredContent"));
  EXPECT_EQ(reply["result"]["content"][0]["text"], "id;n;flag;status;");

  initialize("2025-06-18");
  reply = call({{"name", "echo"}, {"arguments", {{"id", "a"}, {"n", 1}}}});
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_FALSE(reply["result"].contains("structuredContent"));
}

// Given the prompt, prompts/list should offer it and prompts/get give its text as one user
// message, escaped as everything quarn writes.
TEST_F(SessionTest, ListsAndGivesThePrompt) {
  json list = handle(R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})");
  EXPECT_EQ(list["result"]["prompts"][0]["name"], "p");
  auto raw =
      session.Handle(base::Context::Background(),
                     R"({"jsonrpc":"2.0","id":2,"method":"prompts/get","params":{"name":"p"}})");
  ASSERT_TRUE(raw.has_value());
  EXPECT_NE(raw->find("prompt \\u003ctext\\u003e"), std::string::npos) << *raw;
  json got = json::parse(*raw);
  EXPECT_EQ(got["result"]["messages"][0]["role"], "user");
  EXPECT_EQ(got["result"]["messages"][0]["content"]["text"], "prompt <text>");
}

// Given a stream with an oversized message, a broken one and a ping, Serve should answer each
// in order and end cleanly at the end of input.
TEST_F(SessionTest, ServesAStreamToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::string big = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"pad\":\"" +
                      std::string(kMaxMessageBytes, 'a') + "\"}\n";
    std::string rest = "nonsense\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n";
    for (const std::string* s : {&big, &rest}) {
      size_t done = 0;
      while (done < s->size()) {
        ssize_t n = ::write(fds[1], s->data() + done, s->size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
      }
    }
    ::close(fds[1]);
  });
  std::ostringstream out;
  LineWriter answers(out);
  auto st = Serve(base::Context::Background(), fds[0], answers, session);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  std::istringstream lines(out.str());
  std::string line;
  std::vector<json> replies;
  while (std::getline(lines, line)) replies.push_back(json::parse(line));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["error"]["code"], kInvalidRequest);
  EXPECT_EQ(replies[1]["error"]["code"], kParseError);
  EXPECT_EQ(replies[2], json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
}

}  // namespace
}  // namespace quarn::mcp

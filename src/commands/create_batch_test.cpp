/*
 * Runs plans written as text through ParseTaskBatch and BatchOrder, with no server or file
 * involved. Each test starts with a good plan and checks the result, then walks a table of bad
 * plans paired with the message expected. The messages are compared as text, so rewording one in
 * the parser or the ordering means changing its row here.
 */
#include "commands/create_batch.hpp"

#include <gtest/gtest.h>

namespace quarn::commands {
namespace {

// Given a plan in either form, we should read every field of every entry, and refuse a plan
// of the wrong shape before anything is created, naming the entry.
TEST(TaskBatchTest, ReadsArraysAndLinesAndRefusesBadShapes) {
  auto array = ParseTaskBatch(R"([{"key":"a","title":"A","description":"<p>d</p>",
      "status":"in-progress","priority":3,"labels":["x","y"],"parent":"WEB-1",
      "blocked_by":["@b"]},{"key":"b","title":"B","blocked_by":"WEB-2"}])");
  ASSERT_TRUE(array) << array.error().message();
  ASSERT_EQ(array->size(), 2u);
  EXPECT_EQ((*array)[0].status, "in-progress");
  EXPECT_EQ((*array)[0].priority, 3);
  EXPECT_EQ((*array)[0].labels, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ((*array)[0].blockedBy, (std::vector<std::string>{"@b"}));
  EXPECT_EQ((*array)[1].blockedBy, (std::vector<std::string>{"WEB-2"}));
  // The blank line must not become an entry, and the null status must leave the default.
  auto lines = ParseTaskBatch("{\"title\":\"A\"}\n\n{\"title\":\"B\",\"status\":null}\n");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[1].status, "todo");

  std::string many = "[";
  // Counting up to and including the limit makes 201 entries, one too many.
  for (size_t i = 0; i <= kMaxBatchEntries; ++i)
    many += i == 0 ? "{\"title\":\"t\"}" : ",{\"title\":\"t\"}";
  many += "]";
  const std::pair<std::string, std::string> bad[] = {
      {"", "--from-file: no tasks"},
      {"[]", "--from-file: no tasks"},
      {"[1]", "--from-file: entry 1 is not an object"},
      {R"([{"title":" "}])", "--from-file: entry 1: title is empty"},
      {R"([{"title":"a","priority":"high"}])",
       "--from-file: entry 1: priority must be a whole number"},
      {R"([{"title":"a","labels":[1]}])", "--from-file: entry 1: labels must be a list of strings"},
      {R"([{"title":"a","parents":"WEB-1"}])",
       "--from-file: entry 1: unknown member \"parents\" (expected key, title, description, "
       "status, priority, labels, parent, blocked_by)"},
      {R"([{"title":"a","key":"k"},{"title":"b","key":"k"}])",
       "--from-file: entries 1 and 2 have the same key \"k\""},
      {"{\"title\":\"a\"}\n{\"title\":", "--from-file: line 2: invalid JSON"},
      {many, "--from-file: more than 200 tasks"},
  };
  for (const auto& [text, message] : bad) {
    auto got = ParseTaskBatch(text);
    ASSERT_FALSE(got) << text;
    EXPECT_TRUE(got.error().Has(Code::ValidationError)) << text;
    // Only the start is compared, which leaves room for detail after "invalid JSON".
    EXPECT_EQ(got.error().message().substr(0, message.size()), message) << text;
  }
}

// Given entries that name each other, we should create every entry after the ones it names,
// in file order otherwise, and refuse names that lead nowhere or round in a circle.
TEST(TaskBatchTest, OrdersEntriesAfterWhatTheyNameAndRefusesCycles) {
  // C waits for B and A, and B for A; WEB-7 is no "@key" and adds nothing. D is free and keeps its
  // place at the end.
  auto plan = ParseTaskBatch(R"([{"key":"c","title":"C","parent":"@a","blocked_by":["@b"]},
      {"key":"a","title":"A"},{"key":"b","title":"B","blocked_by":["@a","WEB-7"]},
      {"title":"D"}])");
  ASSERT_TRUE(plan);
  auto order = BatchOrder(*plan);
  ASSERT_TRUE(order) << order.error().message();
  EXPECT_EQ(*order, (std::vector<size_t>{1, 2, 0, 3}));

  // In the last plan the walk goes from a to b to c and finds a still on its path, so the message
  // names c and a.
  const std::pair<std::string, std::string> bad[] = {
      {R"([{"title":"A","parent":"@x"}])",
       "--from-file: entry 1 names \"@x\", which no entry has as key"},
      {R"([{"key":"a","title":"A","blocked_by":["@a"]}])", "--from-file: entry \"a\" names itself"},
      {R"([{"key":"a","title":"A","blocked_by":["@b"]},{"key":"b","title":"B","parent":"@c"},
          {"key":"c","title":"C","blocked_by":["@a"]}])",
       "--from-file: entry \"c\" and entry \"a\" wait for each other"},
  };
  for (const auto& [text, message] : bad) {
    auto entries = ParseTaskBatch(text);
    // Parsing must succeed here: it does not resolve references, so the failure can come only from
    // BatchOrder.
    ASSERT_TRUE(entries) << text;
    auto got = BatchOrder(*entries);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message(), message);
  }
  // A long chain orders without recursion.
  std::string chain = "[";
  // Each entry names the next as parent, up to k199, which has none. Starting at entry 0, the walk
  // goes 200 deep before it places anything.
  for (int i = 0; i < 200; ++i) {
    if (i != 0) chain += ',';
    chain += "{\"key\":\"k" + std::to_string(i) + "\",\"title\":\"t\"";
    if (i + 1 < 200) chain += ",\"parent\":\"@k" + std::to_string(i + 1) + "\"";
    chain += "}";
  }
  chain += "]";
  auto entries = ParseTaskBatch(chain);
  ASSERT_TRUE(entries);
  auto chained = BatchOrder(*entries);
  ASSERT_TRUE(chained);
  // The entry without a parent is placed first and the one the walk began with last, which
  // reverses the file order.
  EXPECT_EQ(chained->front(), 199u);
  EXPECT_EQ(chained->back(), 0u);
}

}  // namespace
}  // namespace quarn::commands

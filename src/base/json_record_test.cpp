/*
 * Encodes and decodes two small records to pin down the rules of the JSON layer: which empty
 * members are left out, how keys are matched, what null does and which values are refused. The
 * outer record has a member of nearly every supported kind, and some of its fields are marked
 * omit-empty while others are not, so both outcomes show.
 */
#include <gtest/gtest.h>

#include "base/json_decode.hpp"

namespace quarn::base {
namespace {

struct Inner {
  int64_t ID = 0;
  std::string Title;
};
// Found by argument-dependent lookup through the type_identity argument, so it has to stand in the
// namespace of Inner.
constexpr auto jsonFields(std::type_identity<Inner>) {
  return std::make_tuple(Field("id", &Inner::ID), Field("title", &Inner::Title));
}

struct Outer {
  int64_t ID = 0;
  std::string Note;
  bool Done = false;
  double Position = 0;
  Time Created;
  std::optional<Time> DoneAt;
  std::optional<int64_t> Priority;
  std::shared_ptr<Inner> Ref;
  std::vector<std::shared_ptr<Inner>> List;
  std::map<std::string, std::vector<std::shared_ptr<Inner>>> Related;
};
constexpr auto jsonFields(std::type_identity<Outer>) {
  return std::make_tuple(
      Field("id", &Outer::ID), Field("note", &Outer::Note, kOmitEmpty), Field("done", &Outer::Done),
      Field("position", &Outer::Position, kOmitEmpty), Field("created", &Outer::Created),
      Field("done_at", &Outer::DoneAt, kOmitEmpty), Field("priority", &Outer::Priority, kOmitEmpty),
      Field("ref", &Outer::Ref), Field("list", &Outer::List, kOmitEmpty),
      Field("related", &Outer::Related, kOmitEmpty));
}

TEST(JsonRecordTest, EmptyMembersAreOmittedExceptTimesAndUnmarkedRefs) {
  Outer o;
  EXPECT_EQ(EncodeJson(o), R"({"id":0,"done":false,"created":"0001-01-01T00:00:00Z","ref":null})");
}

TEST(JsonRecordTest, SetOptionalIsWrittenEvenWhenZeroAndMapsAreSorted) {
  Outer o;
  // An optional counts as empty only when unset, so this 0 is written, while the plain zero in
  // Position is left out.
  o.Priority = 0;
  o.Related["z"] = {std::make_shared<Inner>(Inner{2, "b"})};
  o.Related["a"] = {std::make_shared<Inner>(Inner{1, "<a>"})};
  EXPECT_EQ(EncodeJson(o),
            R"({"id":0,"done":false,"created":"0001-01-01T00:00:00Z","priority":0,"ref":null,)"
            R"("related":{"a":[{"id":1,"title":"\u003ca\u003e"}],"z":[{"id":2,"title":"b"}]}})");
}

TEST(JsonRecordTest, DecodesCaseInsensitivelyPreferringExactKeys) {
  Outer o;
  // "ID" reaches the field "id" by the case-blind fallback. Both "NOTE" and "note" are present,
  // and the exact key wins although it comes second.
  ASSERT_TRUE(DecodeJson(R"({"ID":5,"NOTE":"x","note":"exact","Done":true,"unknown":[1],
                             "created":"2026-01-02T03:04:05.25+01:00","list":[null,{"id":3}]})",
                         o));
  EXPECT_EQ(o.ID, 5);
  EXPECT_EQ(o.Note, "exact");
  EXPECT_TRUE(o.Done);
  EXPECT_EQ(FormatRFC3339(o.Created), "2026-01-02T03:04:05.25+01:00");
  ASSERT_EQ(o.List.size(), 2u);
  EXPECT_EQ(o.List[0], nullptr);
  EXPECT_EQ(o.List[1]->ID, 3);
}

TEST(JsonRecordTest, NullResetsReferencesAndLeavesScalars) {
  Outer o;
  // Each member starts with a value that differs from its default, so a reset and an untouched
  // member can be told apart.
  o.ID = 9;
  o.Ref = std::make_shared<Inner>();
  o.DoneAt = Time{};
  ASSERT_TRUE(DecodeJson(R"({"id":null,"ref":null,"done_at":null})", o));
  EXPECT_EQ(o.ID, 9);
  EXPECT_EQ(o.Ref, nullptr);
  EXPECT_FALSE(o.DoneAt.has_value());
}

TEST(JsonRecordTest, WrongKindsFail) {
  // The large id is the highest uint64, above the int64 maximum of 9223372036854775807. The text
  // without its closing brace fails in the parser, before any field is decoded.
  const std::string cases[] = {
      R"({"id":"5"})",  R"({"id":1.5})",       R"({"id":18446744073709551615})",
      R"({"done":1})",  R"({"note":3})",       R"({"created":"yesterday"})",
      R"({"list":{}})", R"({"related":[]})",   R"([])",
      R"({"id":1)",     R"({"position":"1"})",
  };
  for (const auto& text : cases) {
    // A fresh record for each text, since a failed decode keeps the fields set before the failure.
    Outer o;
    EXPECT_FALSE(DecodeJson(text, o)) << text;
  }
}

}  // namespace
}  // namespace quarn::base

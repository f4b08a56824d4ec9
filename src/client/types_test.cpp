/*
 * Pins the JSON form of the client's records in both directions: which members are written, in
 * what order, which are left out when empty, and how answers are read back. The encoding tests
 * compare whole strings, so a member that is added, moved or newly left out shows up as a failure
 * here. The decoding tests pass hand-written bodies through DecodeTaskPage and base::DecodeJson.
 * CurrentBucketID is checked separately, on tasks built in memory.
 */
#include "client/types.hpp"

#include <gtest/gtest.h>

#include "base/json_decode.hpp"
#include "client/client.hpp"

namespace quarn::client {
namespace {

using base::EncodeJson;

// What a time that was never set is written as. Created and Updated appear with this value even in
// a new task, while an unset DoneAt is left out.
constexpr std::string_view kZero = "0001-01-01T00:00:00Z";

TEST(RecordJsonTest, ANewTaskCarriesOnlyWhatCreateSends) {
  Task t;
  t.Title = "Fix <b>";
  t.ProjectID = 3;
  t.BucketID = 7;
  EXPECT_EQ(EncodeJson(t), fmt::format(R"({{"id":0,"title":"Fix \u003cb\u003e","done":false,)"
                                       R"("project_id":3,"created":"{0}","updated":"{0}",)"
                                       R"("bucket_id":7}})",
                                       kZero));
}

TEST(RecordJsonTest, AFullTaskKeepsDeclarationOrderAndSortsRelationKinds) {
  Task t;
  t.ID = 42;
  t.Title = "T";
  t.Description = "<p>d</p>";
  t.Done = true;
  t.DoneAt = base::Time::FromUnix(1767225600);
  t.Priority = 2;
  t.ProjectID = 1;
  t.Index = 12;
  t.Identifier = "PROJ-12";
  t.Position = 1.5;
  // Half a second, given in nanoseconds, is expected as ".5": trailing zeros of the fraction are
  // dropped, and a whole second, as in Updated, has no fraction at all.
  t.Created = base::Time::FromUnix(1767225600, 500'000'000);
  t.Updated = base::Time::FromUnix(1767225601);
  // Filled by position, so this depends on the order of Bucket's members. The two trailing zeros
  // must not appear in the output.
  t.Buckets = {std::make_shared<Bucket>(Bucket{5, "Todo", 9, 0, 0})};
  t.Assignees = {std::make_shared<User>(User{4, "bot", "", ""})};
  // A null entry in a list is written as null rather than skipped, so the list keeps its length.
  t.Labels = {nullptr};
  auto other = std::make_shared<Task>();
  other->ID = 43;
  // "subtask" goes in before "blocked" but is expected after it: the kinds come out sorted, not in
  // the order of insertion. A kind with an empty list is still written, as [].
  t.RelatedTasks["subtask"] = {other};
  t.RelatedTasks["blocked"] = {};
  t.PercentDone = 0.25;
  t.URL = "https://k/tasks/42";
  EXPECT_EQ(EncodeJson(t),
            fmt::format(R"({{"id":42,"title":"T","description":"\u003cp\u003ed\u003c/p\u003e",)"
                        R"("done":true,"done_at":"2026-01-01T00:00:00Z","priority":2,)"
                        R"("project_id":1,"index":12,"identifier":"PROJ-12","position":1.5,)"
                        R"("created":"2026-01-01T00:00:00.5Z","updated":"2026-01-01T00:00:01Z",)"
                        R"("buckets":[{{"id":5,"title":"Todo","project_view_id":9}}],)"
                        R"("assignees":[{{"id":4,"username":"bot"}}],"labels":[null],)"
                        R"("related_tasks":{{"blocked":[],"subtask":[{{"id":43,"title":"",)"
                        R"("done":false,"project_id":0,"created":"{0}","updated":"{0}"}}]}},)"
                        R"("percent_done":0.25,"url":"https://k/tasks/42"}})",
                        kZero));
}

// A patch has to tell "leave this alone" from "set this to zero". A member that was never set is
// left out, while false, 0 and "" are sent once set; otherwise a patch could not reopen a task or
// clear its priority.
TEST(RecordJsonTest, SetPatchMembersAreSentEvenWhenZero) {
  EXPECT_EQ(EncodeJson(TaskPatch{}), "{}");
  EXPECT_EQ(EncodeJson(TaskPatch{.Done = false}), R"({"done":false})");
  EXPECT_EQ(EncodeJson(TaskPatch{.Priority = 0}), R"({"priority":0})");
  EXPECT_EQ(EncodeJson(TaskPatch{.Title = "", .Description = "d", .Done = true, .Priority = 3}),
            R"({"title":"","description":"d","done":true,"priority":3})");
}

// Not every empty member is dropped. An APIToken without an owner has no owner_id, yet its unset
// permissions are sent as {} and its unset expiry as the zero time, and a Bucket sends
// project_view_id as 0. The first token lists "tasks" before "labels" to show that permissions are
// sorted by key.
TEST(RecordJsonTest, RequestBodiesLeaveOutEmptyOptionalMembers) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {EncodeJson(ProjectUser{.Username = "bot-web", .Permission = PermissionReadWrite}),
       R"({"username":"bot-web","permission":1})"},
      {EncodeJson(APIToken{.Title = "quarn",
                           .Permissions = {{"tasks", {"read_all"}}, {"labels", {"create"}}},
                           .ExpiresAt = FarFuture,
                           .OwnerID = 9}),
       fmt::format(
           R"({{"title":"quarn","permissions":{{"labels":["create"],"tasks":["read_all"]}},)"
           R"("expires_at":"9999-12-31T00:00:00Z","owner_id":9,"created":"{}"}})",
           kZero)},
      {EncodeJson(APIToken{.Title = "t"}),
       fmt::format(R"({{"title":"t","permissions":{{}},"expires_at":"{0}","created":"{0}"}})",
                   kZero)},
      {EncodeJson(TaskRelation{.OtherTaskID = 8, .RelationKind = "blocked"}),
       R"({"other_task_id":8,"relation_kind":"blocked"})"},
      {EncodeJson(TaskComment{.Comment = "<p>x</p>"}),
       fmt::format(R"({{"id":0,"comment":"\u003cp\u003ex\u003c/p\u003e","created":"{0}",)"
                   R"("updated":"{0}"}})",
                   kZero)},
      {EncodeJson(BotUserCreate{.Username = "bot"}), R"({"username":"bot"})"},
      {EncodeJson(LoginRequest{.Username = "u", .Password = "p", .LongToken = true}),
       R"({"username":"u","password":"p","long_token":true})"},
      {EncodeJson(OAuthTokenRequest{.GrantType = "authorization_code", .Code = "c"}),
       R"({"grant_type":"authorization_code","code":"c"})"},
      {EncodeJson(Bucket{.Title = "Done"}), R"({"id":0,"title":"Done","project_view_id":0})"},
      {EncodeJson(Project{.Title = "P", .Identifier = "PRJ"}),
       R"({"id":0,"title":"P","identifier":"PRJ"})"},
      {EncodeJson(Label{.Title = "quarn:branch:x"}),
       fmt::format(R"({{"id":0,"title":"quarn:branch:x","created":"{0}","updated":"{0}"}})",
                   kZero)},
  };
  // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RecordJsonTest, TaskAnswersAreReadWithoutRegardToLetterCase) {
  // Besides odd letter case, the body holds an unknown member, which must be ignored, a null date
  // and a null item.
  auto page = DecodeTaskPage(R"({"ITEMS":[{"ID":7,"TITLE":"x","DONE":true,"Bucket_ID":3,
      "BUCKETS":[{"ID":3,"PROJECT_VIEW_ID":2}],"Labels":[{"id":1,"title":"l"}],
      "due_date":null,"start_date":"2026-02-03T04:05:06+01:00","extra":{"a":1}}, null],
      "TOTAL_PAGES":4,"per_page":50})");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->TotalPages, 4);
  EXPECT_EQ(page->PerPage, 50);
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(page->Items.size(), 2u);
  // A null item stays in the page as a null pointer, so code that walks Items has to check each
  // entry before using it.
  EXPECT_EQ(page->Items[1], nullptr);
  const Task& t = *page->Items[0];
  EXPECT_EQ(t.ID, 7);
  EXPECT_EQ(t.Title, "x");
  EXPECT_TRUE(t.Done);
  EXPECT_EQ(t.BucketID, 3);
  ASSERT_EQ(t.Buckets.size(), 1u);
  EXPECT_EQ(t.Buckets[0]->ProjectViewID, 2);
  ASSERT_EQ(t.Labels.size(), 1u);
  // An explicit null reads the same as a member that is absent: the date stays unset.
  EXPECT_FALSE(t.DueDate.has_value());
  ASSERT_TRUE(t.StartDate.has_value());
  // The offset the server sent is kept; the time is not turned into 03:05:06 UTC.
  EXPECT_EQ(base::FormatRFC3339(*t.StartDate), "2026-02-03T04:05:06+01:00");
}

// One body for each kind of mismatch: an array for the page, an object for the list, a string for
// a number, text that is no time, and an answer that is not JSON. A single bad member fails the
// whole page instead of being left at its default.
TEST(RecordJsonTest, TaskPagesOfTheWrongShapeFail) {
  for (std::string_view body : {R"([])", R"({"items":{}})", R"({"items":[{"id":"7"}]})",
                                R"({"items":[{"created":"yesterday"}]})", "<html>"}) {
    EXPECT_FALSE(DecodeTaskPage(body)) << body;
  }
}

TEST(RecordJsonTest, InfoReadsItsNestedAuthRecords) {
  Info info;
  ASSERT_TRUE(base::DecodeJson(
      R"({"version":"v1","frontend_url":"https://k/","auth":{"local":{"enabled":true},
          "openid_connect":{"enabled":true,"providers":[{"key":"gh","name":"GitHub"}]}}})",
      info));
  EXPECT_EQ(info.Version, "v1");
  EXPECT_TRUE(info.Auth.Local.Enabled);
  // Must hold before Providers[0] is read.
  ASSERT_EQ(info.Auth.OpenIDConnect.Providers.size(), 1u);
  EXPECT_EQ(info.Auth.OpenIDConnect.Providers[0].Name, "GitHub");
}

TEST(CurrentBucketIDTest, PicksTheBucketOfTheView) {
  auto bucket = [](int64_t id, int64_t view) {
    return std::make_shared<Bucket>(Bucket{.ID = id, .ProjectViewID = view});
  };
  // The rows show the order of precedence. A BucketID other than 0 wins outright, so 9 is returned
  // although the list holds only bucket 1. Otherwise the bucket of the wanted view is taken, and
  // one whose view is 0 also matches: bucket 2 for view 5. Asking for view 0 accepts bucket 3 of
  // view 4, after the null entry is skipped. With no match, or no buckets, the answer is 0.
  struct Case {
    int64_t bucketID;
    std::vector<std::shared_ptr<Bucket>> buckets;
    int64_t view;
    int64_t want;
  } cases[] = {
      {9, {bucket(1, 5)}, 5, 9},
      {0, {bucket(1, 4), bucket(2, 5)}, 5, 2},
      {0, {bucket(1, 4), bucket(2, 0)}, 5, 2},
      {0, {bucket(1, 4), bucket(2, 6)}, 5, 0},
      {0, {nullptr, bucket(3, 4)}, 0, 3},
      {0, {}, 5, 0},
  };
  for (const auto& c : cases) {
    Task t;
    t.BucketID = c.bucketID;
    t.Buckets = c.buckets;
    EXPECT_EQ(t.CurrentBucketID(c.view), c.want);
  }
}

}  // namespace
}  // namespace quarn::client

/*
 * Builds the JSON answers from the store's records. Functions that resolve ids take the Store; a
 * record that is not found becomes null, is left out of its list or gives an empty string, so a
 * dangling id does not fail the answer. TaskJSON starts from taskCore and adds the lists, with the
 * user, label and bucket builders supplying the nested records. The store is only read.
 */
#include "devserver/records.hpp"

namespace quarn::devserver {

namespace {

using nlohmann::json;

json userRef(const Store& s, int64_t id) {
  const User* u = s.users.Find(id);
  return u == nullptr ? json(nullptr) : UserJSON(*u);
}

// Both branches are json so that the conditional has one type; an unset time is sent as null
// rather than left out.
json optionalTime(const std::optional<Time>& t) { return t ? json(FormatTime(*t)) : json(nullptr); }

// Index 7 in a project with identifier "AB" gives "AB-7"; without an identifier, or without the
// project, it gives "#7".
std::string taskIdentifier(const Store& s, const Task& t) {
  const Project* p = s.projects.Find(t.project_id);
  if (p != nullptr && !p->identifier.empty()) {
    return p->identifier + "-" + std::to_string(t.index);
  }
  return "#" + std::to_string(t.index);
}

// The members every task answer has; related tasks carry only these.
json taskCore(const Store& s, const Task& t) {
  // The position follows from the id, so sorting by it sorts by id: task 2 gets 2 * 65536 =
  // 131072.
  return json{
      {"id", t.id},
      {"title", t.title},
      {"description", t.description},
      {"done", t.done},
      {"done_at", optionalTime(t.done_at)},
      {"due_date", nullptr},
      {"start_date", nullptr},
      {"end_date", nullptr},
      {"priority", t.priority},
      {"percent_done", t.percent_done},
      {"project_id", t.project_id},
      {"index", t.index},
      {"identifier", taskIdentifier(s, t)},
      {"position", static_cast<double>(t.id) * 65536.0},
      {"bucket_id", 0},
      {"created", FormatTime(t.created)},
      {"updated", FormatTime(t.updated)},
      {"created_by", userRef(s, t.created_by)},
  };
}

}  // namespace

// "updated" repeats the creation time, as in BotJSON and ShareJSON.
json UserJSON(const User& u) {
  return json{{"id", u.id},
              {"username", u.username},
              {"name", u.name},
              {"created", FormatTime(u.created)},
              {"updated", FormatTime(u.created)}};
}

json BotJSON(const User& u) {
  return json{
      {"id", u.id},  {"username", u.username},           {"name", u.name},
      {"status", 0}, {"created", FormatTime(u.created)}, {"updated", FormatTime(u.created)}};
}

json TaskJSON(const Store& s, const Task& t, bool expand_buckets) {
  json j = taskCore(s, t);
  // Go servers send empty lists as null; clients must cope with both.
  json assignees = nullptr;
  // push_back turns a null json into an array, so "assignees" stays null unless at least one id is
  // found; the labels below work the same way.
  for (int64_t id : t.assignees) {
    if (const User* u = s.users.Find(id)) assignees.push_back(UserJSON(*u));
  }
  j["assignees"] = assignees;
  json labels = nullptr;
  for (int64_t id : t.labels) {
    if (const Label* l = s.labels.Find(id)) labels.push_back(LabelJSON(s, *l));
  }
  j["labels"] = labels;
  // Unlike the two lists above, this is an object even when empty.
  json related = json::object();
  for (const auto& [kind, ids] : t.related) {
    json list = json::array();
    for (int64_t id : ids) {
      // Uses taskCore, not TaskJSON: two tasks related to each other would otherwise recurse
      // without end.
      if (const Task* other = s.tasks.Find(id)) list.push_back(taskCore(s, *other));
    }
    // A kind with no task found gets no key.
    if (!list.empty()) related[kind] = list;
  }
  j["related_tasks"] = related;
  if (expand_buckets) {
    json buckets = json::array();
    for (const View* v : s.ViewsOf(t.project_id)) {
      // t.buckets maps a view id to a bucket id; a view in which the task has no bucket is
      // skipped.
      auto it = t.buckets.find(v->id);
      if (it == t.buckets.end()) continue;
      if (const Bucket* b = s.buckets.Find(it->second)) buckets.push_back(BucketJSON(*b));
    }
    j["buckets"] = buckets;
  }
  return j;
}

json ProjectJSON(const Store& s, const Project& p) {
  return json{{"id", p.id},
              {"title", p.title},
              {"description", p.description},
              {"identifier", p.identifier},
              {"hex_color", ""},
              {"parent_project_id", p.parent_project_id},
              {"position", p.position},
              {"is_archived", p.is_archived},
              {"is_favorite", false},
              {"owner", userRef(s, p.owner_id)},
              {"created", FormatTime(p.created)},
              {"updated", FormatTime(p.updated)}};
}

// The filter and the default and done bucket ids are fixed values, not read from the view.
json ViewJSON(const View& v) {
  return json{{"id", v.id},
              {"title", v.title},
              {"project_id", v.project_id},
              {"view_kind", v.view_kind},
              {"filter", ""},
              {"position", v.position},
              {"bucket_configuration_mode", v.bucket_configuration_mode},
              {"default_bucket_id", 0},
              {"done_bucket_id", 0}};
}

json BucketJSON(const Bucket& b) {
  return json{{"id", b.id},
              {"title", b.title},
              {"project_view_id", b.view_id},
              {"limit", b.limit},
              {"position", b.position},
              {"created", FormatTime(b.created)},
              {"updated", FormatTime(b.updated)}};
}

json LabelJSON(const Store& s, const Label& l) {
  return json{{"id", l.id},
              {"title", l.title},
              {"description", l.description},
              {"hex_color", l.hex_color},
              {"created_by", userRef(s, l.created_by)},
              {"created", FormatTime(l.created)},
              {"updated", FormatTime(l.updated)}};
}

json CommentJSON(const Store& s, const Comment& c) {
  return json{{"id", c.id},
              {"comment", c.comment},
              {"author", userRef(s, c.author_id)},
              {"created", FormatTime(c.created)},
              {"updated", FormatTime(c.updated)}};
}

// An unknown user gives an empty username, where userRef would give null.
json ShareJSON(const Store& s, const Share& sh) {
  const User* u = s.users.Find(sh.user_id);
  return json{{"id", sh.id},
              {"username", u == nullptr ? std::string() : u->username},
              {"permission", sh.permission},
              {"created", FormatTime(sh.created)},
              {"updated", FormatTime(sh.created)}};
}

json TokenJSON(const Token& t, bool with_text) {
  json j{{"id", t.id}, {"title", t.title}};
  if (with_text) j["token"] = t.text;
  // Without a permission set the answer carries an empty object, so the key is present either way.
  j["permissions"] = t.permissions ? json(*t.permissions) : json::object();
  j["expires_at"] = optionalTime(t.expires_at);
  j["owner_id"] = t.owner_id;
  j["created"] = FormatTime(t.created);
  return j;
}

}  // namespace quarn::devserver

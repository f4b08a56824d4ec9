// Labels: searched by title, created by anyone signed in.
#include <algorithm>

#include "devserver/json_body.hpp"
#include "devserver/paging.hpp"
#include "devserver/records.hpp"
#include "devserver/routes.hpp"

namespace quarn::devserver {

namespace {

using nlohmann::json;

// Bytes go through unsigned char because std::tolower is undefined for the negative values a plain
// char can hold. The mapping is byte by byte, so multi-byte UTF-8 letters are not folded as
// letters.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

// The labels the caller can see whose title contains q, ignoring letter case.
Reply listLabels(Call& c) {
  // An empty q matches every visible label, because find returns 0 for it.
  const std::string q = lower(c.Param("q"));
  std::vector<const Label*> found;
  for (const auto& [id, l] : c.store.labels.rows) {
    if (!c.store.LabelVisible(c.user, l)) continue;
    if (lower(l.title).find(q) == std::string::npos) continue;
    // These pointers refer to rows in the store, so no label may be inserted or erased before
    // Paginate has built the body.
    found.push_back(&l);
  }
  return Reply{.body = Paginate(found, ReadPageRequest(c.query),
                                [&](const Label* l) { return LabelJSON(c.store, *l); })};
}

Reply getLabel(Call& c) {
  const Label* l = c.store.labels.Find(c.Id(0));
  // A missing label gives 404 and an existing one the caller cannot see gives 403, so the null
  // test has to come first.
  if (l == nullptr) ThrowApiError(404, "the label does not exist");
  if (!c.store.LabelVisible(c.user, *l)) ThrowApiError(403, "you do not have access to this label");
  return Reply{.body = LabelJSON(c.store, *l)};
}

Reply createLabel(Call& c) {
  const json body = c.Body();
  Label l;
  l.title = TextMember(body, "title").value_or("");
  // An absent, null or whitespace-only title such as "  \t" ends here, before anything is stored.
  if (l.title.find_first_not_of(" \t\r\n") == std::string::npos) {
    ThrowApiError(400, "the label title is required");
  }
  l.description = TextMember(body, "description").value_or("");
  l.hex_color = TextMember(body, "hex_color").value_or("");
  l.created_by = c.user;
  l.created = l.updated = c.now;
  // The insert moves l away, so the answer is built from the stored row, found again by its new
  // id.
  const int64_t id = c.store.labels.Insert(std::move(l));
  return Reply{.status = 201, .body = LabelJSON(c.store, *c.store.labels.Find(id))};
}

}  // namespace

void AddLabelRoutes(Router& api) {
  api.Add("GET", "/labels", "labels", "read_all", listLabels);
  api.Add("POST", "/labels", "labels", "create", createLabel);
  api.Add("GET", "/labels/{}", "labels", "read_one", getLabel);
}

}  // namespace quarn::devserver

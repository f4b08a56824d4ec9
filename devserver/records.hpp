// The JSON form of each record as the server answers it.
#pragma once

#include <nlohmann/json.hpp>

#include "devserver/store.hpp"

namespace quarn::devserver {

nlohmann::json UserJSON(const User& u);
nlohmann::json BotJSON(const User& u);
// With expand_buckets the task carries "buckets", its bucket in each Kanban view; without it
// there is no such key. "bucket_id" is always 0: a task sits in one bucket per Kanban view, so
// only "buckets" can say which. Related tasks are listed one level deep.
nlohmann::json TaskJSON(const Store& s, const Task& t, bool expand_buckets);
nlohmann::json ProjectJSON(const Store& s, const Project& p);
nlohmann::json ViewJSON(const View& v);
nlohmann::json BucketJSON(const Bucket& b);
nlohmann::json LabelJSON(const Store& s, const Label& l);
nlohmann::json CommentJSON(const Store& s, const Comment& c);
nlohmann::json ShareJSON(const Store& s, const Share& sh);
// The token text is only part of the answer that creates the token.
nlohmann::json TokenJSON(const Token& t, bool with_text);

}  // namespace quarn::devserver

// Query strings as the server reads them: form encoding with keys in sorted order and the
// values of one key in the order they were given.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::client {

// Query parameters: key → values, in ascending key order.
using Query = std::map<std::string, std::vector<std::string>>;

// Form encoding of one key or value: letters, digits and "-._~" kept, space as "+",
// every other byte as %XX in upper-case hex.
std::string QueryEscape(std::string_view s);

// "k1=v1&k1=v2&k2=v3": keys sorted, each value escaped, pairs joined by "&".
std::string EncodeQuery(const Query& query);

}  // namespace quarn::client

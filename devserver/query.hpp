// The query of a request URL, decoded the way HTML forms encode it: "+" is a space and %XX a
// byte. (cpp-httplib keeps "+" as it is, which would turn "done+%3D+false" into nonsense.)
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quarn::devserver {

// Name → values; several values of one name keep the order they were sent in.
using Query = std::multimap<std::string, std::string, std::less<>>;

Query ParseQuery(std::string_view raw);

}  // namespace quarn::devserver

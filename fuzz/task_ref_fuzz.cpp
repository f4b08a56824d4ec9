// Task references as people type them. Input: the project identifier on the first line, the
// reference after it.
#include <algorithm>
#include <cctype>
#include <string>

#include "commands/task_ref.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);
  size_t nl = text.find('\n');
  std::string_view identifier =
      nl == std::string_view::npos ? std::string_view() : text.substr(0, nl);
  std::string_view raw = nl == std::string_view::npos ? text : text.substr(nl + 1);

  auto index = quarn::commands::parseTaskRef(raw, identifier);
  // What a commit may name is what the other commands read, never more, and the same task.
  auto fromCommit = quarn::commands::parseCommitTaskRef(raw, identifier);
  if (fromCommit) {
    check(index && *index == *fromCommit, "a commit's reference reads as the commands read it",
          raw);
  } else {
    check(fromCommit.error().code() == quarn::output::Code::ValidationError,
          "a refused commit reference is a validation error", fromCommit.error().message());
  }
  if (!index) {
    check(index.error().code() == quarn::output::Code::ValidationError,
          "a refused reference is a validation error", index.error().message());
    return 0;
  }
  // Whatever form named the number, the plain forms of the same number name it too.
  std::string number = std::to_string(*index);
  for (const std::string& form : {number, "#" + number, " " + number + "\t"}) {
    auto again = quarn::commands::parseTaskRef(form, identifier);
    check(again && *again == *index, "the plain form names the same task", form);
  }
  // With an identifier as projects have them (letters and digits, inner dashes), the prefixed
  // form names the same task.
  bool plainIdentifier =
      !identifier.empty() && identifier.front() != '-' && identifier.back() != '-' &&
      std::all_of(identifier.begin(), identifier.end(),
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
  if (plainIdentifier && *index >= 0) {
    std::string prefixed = std::string(identifier) + "-" + number;
    auto again = quarn::commands::parseTaskRef(prefixed, identifier);
    check(again && *again == *index, "the prefixed form names the same task", prefixed);
  }
  return 0;
}

#include "commands/done_so_far.hpp"

#include <fmt/format.h>

namespace quarn::commands {

namespace {

// The failure with text before its message, coded as the failure is (UNKNOWN when it has no
// code), so that the envelope prints the whole line.
output::Error prefixed(const std::string& before, output::Error failure) {
  const output::Error* coded = failure.FindCoded();
  const output::Code code = coded != nullptr ? coded->code() : output::Code::Unknown;
  const std::string text = coded != nullptr ? coded->message() : failure.message();
  return output::WrapAs(code, std::move(failure), "{}{}", before, text);
}

}  // namespace

output::Error DoneSoFar::Then(output::Error failure) const {
  if (changes_.empty()) return failure;
  return prefixed(fmt::format("{}, then: ", fmt::join(changes_, ", ")), std::move(failure));
}

output::Error CreatedThen(const std::string& ref, const std::vector<std::string>& undone,
                          output::Error failure) {
  std::string before = "created " + ref;
  if (!undone.empty()) before += fmt::format(" ({})", fmt::join(undone, ", "));
  return prefixed(before + ": ", std::move(failure));
}

output::Error MaybeCreatedThen(output::Error failure) {
  return prefixed("the task may have been created — run the same command again to finish it: ",
                  std::move(failure));
}

output::Error MaybePostedThen(std::string_view what, output::Error failure) {
  return prefixed(
      fmt::format("the {} may have been posted — run the same command again to finish it: ", what),
      std::move(failure));
}

}  // namespace quarn::commands

// The gate in front of every server: a server passes when its origin is trusted, when
// QUARN_SERVER names the same origin, or when the person at the terminal agrees once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "output/error.hpp"
#include "trust/store.hpp"

namespace quarn::trust {

// Carried as the cause of every refusal: "server not trusted".
extern const output::Sentinel ErrUntrusted;

// The one question the gate asks: an answer line read after a prompt.
using Prompter = std::function<output::Result<std::string>(std::string_view prompt)>;

// Adapts anything with ReadLine(prompt), such as the terminal prompter, without this module
// depending on its type. The object must outlive the returned prompter.
template <class P>
Prompter PrompterOf(P& p) {
  return [&p](std::string_view prompt) { return p.ReadLine(prompt); };
}

struct Gate {
  Store store;
  // Empty: the gate never asks and refuses what it does not already trust.
  Prompter prompter;

  // Lets the server through, asks once, or refuses with AUTH_ERROR caused by ErrUntrusted.
  // A server URL that is not a valid origin is a VALIDATION_ERROR; a trust file that cannot
  // be read or written is UNKNOWN.
  output::Status Check(std::string_view server) const;
  // Trusts the server's origin from now on (the person typed it, which counts as agreement).
  output::Status Record(std::string_view server) const;

 private:
  output::Status record(const std::string& origin) const;
};

// A gate over DefaultStore() with the prompter p (possibly empty).
Gate Default(Prompter p = {});

}  // namespace quarn::trust

/*
 * Makes up readable two-word names by drawing one entry from each of two fixed word lists and
 * joining them with a hyphen, as in "brave-otter".
 */
#include <array>
#include <random>
#include <string>
#include <string_view>

#include "bootstrap/botuser.hpp"

namespace quarn::bootstrap {

namespace {

// The size is written out, so removing a word without lowering 48 leaves an empty entry that could
// be drawn, giving a name such as "-otter".
constexpr std::array<std::string_view, 48> kAdjectives{
    "able",   "bold",  "brave",   "bright", "calm",   "clever", "cosmic", "crisp",
    "daring", "eager", "fair",    "fancy",  "fast",   "fine",   "fond",   "free",
    "gentle", "glad",  "golden",  "grand",  "happy",  "hardy",  "humble", "jolly",
    "keen",   "kind",  "lively",  "lucky",  "merry",  "mighty", "modest", "neat",
    "nimble", "noble", "patient", "plucky", "polite", "proud",  "quick",  "quiet",
    "rapid",  "ready", "smart",   "steady", "sunny",  "swift",  "tidy",   "witty",
};

constexpr std::array<std::string_view, 48> kAnimals{
    "badger",  "beaver", "bison",   "bobcat", "camel",  "cheetah", "cougar", "coyote",
    "crane",   "dingo",  "dolphin", "eagle",  "falcon", "ferret",  "finch",  "fox",
    "gazelle", "gecko",  "gopher",  "hare",   "heron",  "ibex",    "impala", "jackal",
    "koala",   "lemur",  "lynx",    "marmot", "marten", "mole",    "moose",  "newt",
    "ocelot",  "osprey", "otter",   "owl",    "panda",  "pelican", "puffin", "quail",
    "raven",   "robin",  "seal",    "stoat",  "tapir",  "walrus",  "weasel", "wombat",
};

}  // namespace

// With 48 words in each list there are 2304 possible names, and nothing here remembers earlier
// ones, so repeats can occur.
std::string suggestPetname() {
  // Seeded once per thread and kept between calls, so threads share no generator state and need no
  // lock.
  static thread_local std::mt19937 rng{std::random_device{}()};
  // Both bounds are inclusive, hence size() - 1: the last index drawn is 47.
  std::uniform_int_distribution<size_t> adjective(0, kAdjectives.size() - 1);
  std::uniform_int_distribution<size_t> animal(0, kAnimals.size() - 1);
  return std::string(kAdjectives[adjective(rng)]) + "-" + std::string(kAnimals[animal(rng)]);
}

}  // namespace quarn::bootstrap

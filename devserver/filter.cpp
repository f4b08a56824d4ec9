/*
 * Turns filter text into a list of comparisons and tests tasks against it. Parser makes one pass
 * over the text with pos_ as its place: Parse loops over the comparisons and the "&&" between
 * them, and comparison reads a field, an operator and a value. The first problem ends the parse
 * with a message, so a parsed Filter holds only known fields and operators, and holds relies on
 * that.
 */
#include "devserver/filter.hpp"

#include <fmt/format.h>

#include "devserver/json_body.hpp"

namespace quarn::devserver {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Keeps only a view of the text, which must therefore outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Filter, std::string> Parse() {
    Filter f;
    skipSpace();
    if (atEnd()) return f;
    for (;;) {
      auto c = comparison();
      if (!c) return std::unexpected(c.error());
      f.all.push_back(*c);
      skipSpace();
      if (atEnd()) return f;
      // substr clips at the end of the text, so a lone "&" there compares unequal instead of being
      // read past.
      if (text_.substr(pos_, 2) != "&&") {
        return std::unexpected(
            fmt::format("invalid filter: expected \"&&\" at \"{}\"", text_.substr(pos_)));
      }
      pos_ += 2;
      skipSpace();
      if (atEnd()) return std::unexpected(std::string("invalid filter: nothing after \"&&\""));
    }
  }

 private:
  std::expected<Comparison, std::string> comparison() {
    Comparison c;
    const size_t start = pos_;
    while (!atEnd() && isWordChar(text_[pos_])) ++pos_;
    c.field = std::string(text_.substr(start, pos_ - start));
    if (c.field.empty()) {
      return std::unexpected(
          fmt::format("invalid filter: expected a field name at \"{}\"", text_.substr(pos_)));
    }
    const bool isDone = c.field == "done";
    if (!isDone && c.field != "index" && c.field != "priority" && c.field != "id") {
      return std::unexpected(fmt::format("invalid filter: unknown field \"{}\"", c.field));
    }
    skipSpace();
    // An operator must come before any shorter one it starts with: with ">" tried first, ">=3"
    // would be read as ">" and the value "=3".
    for (std::string_view op : {"==", "!=", ">=", "<=", "=", ">", "<"}) {
      if (text_.substr(pos_, op.size()) == op) {
        c.op = op == "==" ? "=" : std::string(op);
        pos_ += op.size();
        break;
      }
    }
    if (c.op.empty()) {
      return std::unexpected(
          fmt::format("invalid filter: expected a comparison after \"{}\"", c.field));
    }
    skipSpace();
    // The value ends at a space or "&", so "done=false&&index<3" works without spaces. Any other
    // character becomes part of the value and is judged with it below.
    const size_t vstart = pos_;
    while (!atEnd() && !isSpace(text_[pos_]) && text_[pos_] != '&') ++pos_;
    const std::string_view value = text_.substr(vstart, pos_ - vstart);
    if (value.empty()) {
      return std::unexpected(fmt::format("invalid filter: missing value for \"{}\"", c.field));
    }
    // The operator is checked before the value, so "done > maybe" is refused for its ">".
    if (isDone) {
      if (c.op != "=" && c.op != "!=") {
        return std::unexpected(
            fmt::format("invalid filter: \"done\" cannot be compared with \"{}\"", c.op));
      }
      if (value == "true") {
        c.value = 1;
      } else if (value == "false") {
        c.value = 0;
      } else {
        return std::unexpected(
            fmt::format("invalid filter: \"done\" must be true or false, not \"{}\"", value));
      }
      return c;
    }
    const auto n = ParseInt(value);
    if (!n) {
      return std::unexpected(
          fmt::format("invalid filter: \"{}\" is not an integer for \"{}\"", value, c.field));
    }
    c.value = *n;
    return c;
  }

  void skipSpace() {
    while (!atEnd() && isSpace(text_[pos_])) ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }

  std::string_view text_;
  size_t pos_ = 0;
};

// "id" and "<=" have no test of their own: they are what remains once the others are ruled out. A
// field or operator added to the parser needs its own branch here, or it would silently be treated
// as one of these two.
bool holds(const Comparison& c, const Task& t) {
  int64_t actual = 0;
  if (c.field == "done") {
    actual = t.done ? 1 : 0;
  } else if (c.field == "index") {
    actual = t.index;
  } else if (c.field == "priority") {
    actual = t.priority;
  } else {
    actual = t.id;
  }
  if (c.op == "=") return actual == c.value;
  if (c.op == "!=") return actual != c.value;
  if (c.op == ">") return actual > c.value;
  if (c.op == ">=") return actual >= c.value;
  if (c.op == "<") return actual < c.value;
  return actual <= c.value;
}

}  // namespace

bool Filter::Matches(const Task& task) const {
  // Stops at the first comparison that fails; with an empty list the loop does not run and the
  // task matches.
  for (const auto& c : all) {
    if (!holds(c, task)) return false;
  }
  return true;
}

std::expected<Filter, std::string> ParseFilter(std::string_view text) {
  return Parser(text).Parse();
}

}  // namespace quarn::devserver

/*
 * Keeps the picker's rows, cursor and scroll offset in step with the typed filter, and draws them.
 * Text and Backspace keys edit query_ and then call recompute, which rebuilds rows_ and starts the
 * cursor again from the top; arrow keys only move the cursor. Either way ensureVisible follows a
 * cursor change, so View can draw a window of rows from offset_. Enter and the cancel keys record
 * the outcome, and Update returns true.
 */
#include "picker/model.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/strings.hpp"

namespace quarn::picker {

namespace {

// The last code point removed; an invalid trailing byte counts as one.
void dropLastRune(std::string& s) {
  // s must not be empty, or the subtraction would wrap around; Update checks this first.
  size_t start = s.size() - 1;
  // Steps back over at most three continuation bytes, as a UTF-8 character has no more than four
  // bytes.
  while (start > 0 && s.size() - start < 4 &&
         (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  size_t i = start;
  base::DecodeRune(s, i);
  // For "a\x80" the walk back reaches "a", which decodes to one byte and not two, so only the
  // stray byte is removed.
  if (i != s.size()) start = s.size() - 1;  // not one whole character: drop one byte
  s.resize(start);
}

// The text with every control character and every invalid byte shown as U+FFFD, one for one,
// so that a title can neither send commands to the terminal nor break a row into two lines,
// and code point positions stay those of the original text.
std::string safeText(std::string_view text) { return base::TerminalSafe(text); }

namespace {

// "  #<id>", then a space and the identifier when the project has one.
std::string projectSuffix(const client::Project& p) {
  std::string suffix = fmt::format("  #{}", p.ID);
  if (!p.Identifier.empty()) {
    suffix += ' ';
    suffix += safeText(p.Identifier);
  }
  return suffix;
}

}  // namespace

}  // namespace

// The positions must be ascending for binary_search. They count code points of the original title,
// so index goes up by one each time AppendTerminalSafe moves i past one.
std::string highlight(std::string_view title, const std::vector<int>& matches,
                      const Style& matchStyle) {
  if (matches.empty()) return safeText(title);
  std::string out;
  int index = 0;
  for (size_t i = 0; i < title.size(); ++index) {
    if (std::binary_search(matches.begin(), matches.end(), index)) {
      std::string shown;
      base::AppendTerminalSafe(shown, title, i);
      out += matchStyle.Render(shown);
    } else {
      base::AppendTerminalSafe(out, title, i);
    }
  }
  return out;
}

Model::Model(std::span<const client::Project> projects, Styles styles)
    : forest_(buildForest(projects)), styles_(std::move(styles)) {
  recompute();
}

void Model::recompute() {
  rows_ = flatten(forest_.roots, query_);
  // Added for every query, so rows_ is never empty and Enter can read rows_[cursor_] without a
  // check.
  rows_.push_back(Row{});  // the create row
  cursor_ = 0;
  offset_ = 0;
  clampCursor();
  ensureVisible();
}

// Looks below the cursor before looking above it, so after a filter change the cursor skips dimmed
// ancestors and lands on the first match.
void Model::clampCursor() {
  int last = static_cast<int>(rows_.size()) - 1;
  cursor_ = std::clamp(cursor_, 0, std::max(last, 0));
  if (rows_.empty() || rows_[cursor_].selectable()) return;
  for (int i = cursor_ + 1; i <= last; ++i) {
    if (rows_[i].selectable()) {
      cursor_ = i;
      return;
    }
  }
  for (int i = cursor_ - 1; i >= 0; --i) {
    if (rows_[i].selectable()) {
      cursor_ = i;
      return;
    }
  }
}

// delta is the step of the search, -1 or +1, and not a distance. With nothing selectable in that
// direction the cursor stays where it is.
void Model::moveCursor(int delta) {
  int n = static_cast<int>(rows_.size());
  for (int i = cursor_ + delta; i >= 0 && i < n; i += delta) {
    if (rows_[i].selectable()) {
      cursor_ = i;
      ensureVisible();
      return;
    }
  }
}

void Model::ensureVisible() {
  if (cursor_ < offset_) offset_ = cursor_;
  // Scrolls just far enough to make the cursor row the last one drawn: with 12 visible rows,
  // cursor 15 gives offset 4.
  if (cursor_ >= offset_ + maxVisibleRows) offset_ = cursor_ - (maxVisibleRows - 1);
  offset_ = std::max(offset_, 0);
}

bool Model::Update(const Key& key) {
  switch (key.type) {
    case Key::Type::Up:
      moveCursor(-1);
      return false;
    case Key::Type::Down:
      moveCursor(+1);
      return false;
    case Key::Type::Enter: {
      const Row& row = rows_[cursor_];
      if (row.isCreate()) {
        createNew_ = true;
      } else {
        result_ = row.project;
      }
      return true;
    }
    case Key::Type::Esc:
    case Key::Type::CtrlC:
      canceled_ = true;
      return true;
    case Key::Type::Backspace:
      if (!query_.empty()) {
        dropLastRune(query_);
        recompute();
      }
      return false;
    case Key::Type::Text:
      if (!key.text.empty()) {
        query_ += key.text;
        recompute();
      }
      return false;
    case Key::Type::Other:
      return false;
  }
  return false;
}

std::string Model::renderRow(size_t i) const {
  const Row& row = rows_[i];
  std::string line = static_cast<int>(i) == cursor_ ? std::string(cursorMark) + " " : "  ";
  line.append(static_cast<size_t>(row.depth) * 2, ' ');
  if (row.isCreate()) {
    line += createLabel;
  } else if (row.dimmed) {
    line += styles_.dimStyle.Render(safeText(row.project->Title) + projectSuffix(*row.project));
  } else {
    line += highlight(row.project->Title, row.matches, styles_.matchStyle);
    line += styles_.dimStyle.Render(projectSuffix(*row.project));
  }
  return line;
}

std::string Model::View() const {
  std::string out = "> " + safeText(query_) + "\n";
  size_t end = std::min(rows_.size(), static_cast<size_t>(offset_ + maxVisibleRows));
  for (size_t i = static_cast<size_t>(offset_); i < end; ++i) out += renderRow(i) + "\n";
  // Both numbers count dimmed rows and the create row too.
  out +=
      fmt::format("{}/{}  \u2191\u2193 move  \u23CE pick  esc cancel\n", cursor_ + 1, rows_.size());
  return out;
}

}  // namespace quarn::picker

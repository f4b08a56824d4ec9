// The picker's state: the tree, the filter typed so far, the rows it selects and the cursor.
// Key presses change it through Update; View draws it as the text of one screen.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.hpp"
#include "picker/flatten.hpp"
#include "picker/keys.hpp"
#include "picker/style.hpp"
#include "picker/tree.hpp"

namespace quarn::picker {

// The number of rows drawn at once.
inline constexpr int maxVisibleRows = 12;
// Drawn, followed by one space, before the row under the cursor.
inline constexpr std::string_view cursorMark = "\u276F";
inline constexpr std::string_view createLabel = "Create a new project";

class Model {
 public:
  // A model over the projects, which must outlive it, with the cursor on the first row that
  // can be picked.
  explicit Model(std::span<const client::Project> projects, Styles styles = AnsiStyles());

  // Applies one key press; true when the picker is finished (a pick or a cancel).
  bool Update(const Key& key);
  // The screen: the query line, up to maxVisibleRows rows from the offset, the footer; every
  // line ends with a newline.
  std::string View() const;

  const std::string& query() const { return query_; }
  const std::vector<Row>& rows() const { return rows_; }
  int cursor() const { return cursor_; }
  int offset() const { return offset_; }
  const client::Project* result() const { return result_; }
  bool createNew() const { return createNew_; }
  bool canceled() const { return canceled_; }

 private:
  void recompute();
  void clampCursor();
  void moveCursor(int delta);
  void ensureVisible();
  std::string renderRow(size_t i) const;

  Forest forest_;
  Styles styles_;
  std::string query_;
  std::vector<Row> rows_;  // always ends with the create row
  int cursor_ = 0;
  int offset_ = 0;
  const client::Project* result_ = nullptr;
  bool createNew_ = false;
  bool canceled_ = false;
};

// The title with each code point at one of the positions styled on its own. Text from the
// server is shown through safeText, in this and every other part of the screen.
std::string highlight(std::string_view title, const std::vector<int>& matches,
                      const Style& matchStyle);

}  // namespace quarn::picker

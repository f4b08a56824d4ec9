// Project records for the picker's tests.
#pragma once

#include <cstdint>
#include <string>

#include "client/types.hpp"

namespace quarn::picker::testing {

// The defaults make a root, as parent 0 names none; with equal positions siblings sort by title,
// so most lists need just ids and titles.
inline client::Project project(int64_t id, std::string title, int64_t parent = 0,
                               double position = 0, std::string identifier = "") {
  client::Project p;
  p.ID = id;
  p.Title = std::move(title);
  p.ParentProjectID = parent;
  p.Position = position;
  p.Identifier = std::move(identifier);
  return p;
}

}  // namespace quarn::picker::testing

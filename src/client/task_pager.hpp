// The tasks of a project one at a time, fetching the next page only when the tasks of the
// previous one are used up, so a caller that has enough stops asking the server.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/client.hpp"

namespace quarn::client {

class TaskPager {
 public:
  // Pages of GET /projects/{id}/tasks with the options' query; the pager owns the page
  // number, and the page size is the caller's when greater than 0, else 50.
  TaskPager(Client& client, int64_t projectID, TaskListOptions opts);

  // The next task in server order; none after the last page. A failed page request fails;
  // the next call asks for the same page again.
  Result<std::optional<Task>> Next(const base::Context& ctx);

 private:
  Client& client_;
  std::string path_;
  TaskListOptions opts_;
  std::vector<std::shared_ptr<Task>> items_;
  size_t pos_ = 0;
  int page_ = 0;
  int totalPages_ = 0;
};

}  // namespace quarn::client

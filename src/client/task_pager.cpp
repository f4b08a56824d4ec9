#include "client/task_pager.hpp"

#include <fmt/format.h>

#include "client/paging.hpp"

namespace quarn::client {

TaskPager::TaskPager(Client& client, int64_t projectID, TaskListOptions opts)
    : client_(client), path_(fmt::format("/projects/{}/tasks", projectID)), opts_(std::move(opts)) {
  if (opts_.PerPage <= 0) opts_.PerPage = defaultPerPage;
}

Result<std::optional<Task>> TaskPager::Next(const base::Context& ctx) {
  for (;;) {
    while (pos_ < items_.size()) {
      auto& item = items_[pos_++];
      // Absent (null) items are skipped, as the full listing drops them.
      if (item) return std::optional<Task>(std::move(*item));
    }
    // The loop stops when the page number reaches the latest answer's "total_pages".
    if (page_ > 0 && page_ >= totalPages_) return std::optional<Task>();
    TaskListOptions o = opts_;
    o.Page = page_ + 1;
    auto got = doList<Task>(client_, ctx, path_, values(&o));
    if (!got) return output::Fail(std::move(got.error()));
    ++page_;
    items_ = std::move(got->items);
    pos_ = 0;
    totalPages_ = got->totalPages;
  }
}

}  // namespace quarn::client

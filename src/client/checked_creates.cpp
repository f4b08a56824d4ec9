// The requests that create something, which a lost answer leaves in doubt: the task, the
// comment or the label may exist though the answer never came. Before such a request is sent
// again, the server is asked whether it took effect; only when it did not is it repeated.
#include <fmt/format.h>

#include <chrono>

#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How far the Date header (whole seconds) and the server's own timestamps may lag the moment
// a request was sent; without a Date header, how far the two clocks may disagree.
constexpr auto kDateSlack = std::chrono::seconds(2);
constexpr auto kClockSlack = std::chrono::minutes(2);

// The earliest server time at which something made by a request sent at `sent` can have been
// stamped.
base::Time sentAt(const Client& c, SteadyClock::time_point sent) {
  const auto ago = std::chrono::duration_cast<base::Duration>(SteadyClock::now() - sent);
  if (auto now = c.ServerNow()) return now->Add(-ago - kDateSlack);
  return base::Time::Now().Add(-ago - kClockSlack);
}

bool madeBy(const Client& c, const std::shared_ptr<User>& user) {
  return c.UserID == 0 || (user != nullptr && user->ID == c.UserID);
}

// Sends a creating request until it is done: again when it did not take effect, at most
// maxTries times. find answers after a try in doubt whether that try's work exists, and
// returns it when so.
template <class T, class Send, class Find>
Result<T> createChecked(Send&& send, Find&& find) {
  for (int round = 1;; ++round) {
    const auto sent = SteadyClock::now();
    T out;
    auto st = send(out);
    if (st) return out;
    if (!st.error().Is(ErrMaybeDone) || round >= maxTries)
      return output::Fail(std::move(st.error()));
    auto found = find(sent);
    // A failed look leaves the doubt as it was: the request's own failure is the one to tell.
    if (!found) return output::Fail(std::move(st.error()));
    if (*found) return std::move(**found);
  }
}

}  // namespace

Result<std::optional<Task>> Client::FindCreatedTask(const base::Context& ctx, int64_t projectID,
                                                    std::string_view title, base::Time since) {
  const auto open = listPages<CreatedTask>(
      *this, ctx, fmt::format("/projects/{}/tasks", projectID), [](int page) {
        return Query{{"filter", {"done = false"}},
                     {"page", {std::to_string(page)}},
                     {"per_page", {std::to_string(defaultPerPage)}}};
      });
  if (!open) return output::Fail(open.error());
  const CreatedTask* newest = nullptr;
  for (const auto& task : *open) {
    if (task.Title != title || !madeBy(*this, task.CreatedBy) || task.Created < since) continue;
    if (newest == nullptr || task.ID > newest->ID) newest = &task;
  }
  if (newest == nullptr) return std::optional<Task>();
  QUARN_TRY(auto task, GetTask(ctx, newest->ID));
  return std::optional<Task>(std::move(task));
}

Result<Task> Client::CreateTask(const base::Context& ctx, int64_t projectID, const Task& t) {
  const std::string path = fmt::format("/projects/{}/tasks", projectID);
  return createChecked<Task>([&](Task& out) { return Do(ctx, "POST", path, nullptr, t, &out); },
                             [&](SteadyClock::time_point sent) {
                               return FindCreatedTask(ctx, projectID, t.Title, sentAt(*this, sent));
                             });
}

Result<TaskComment> Client::AddTaskComment(const base::Context& ctx, int64_t taskID,
                                           std::string_view text) {
  TaskComment body;
  body.Comment = std::string(text);
  const std::string path = fmt::format("/tasks/{}/comments", taskID);
  return createChecked<TaskComment>(
      [&](TaskComment& out) { return Do(ctx, "POST", path, nullptr, body, &out); },
      [&](SteadyClock::time_point sent) {
        return FindComment(ctx, taskID, body.Comment, sentAt(*this, sent));
      });
}

Result<std::optional<TaskComment>> Client::FindComment(const base::Context& ctx, int64_t taskID,
                                                       std::string_view text, base::Time since) {
  QUARN_TRY(auto comments, ListTaskComments(ctx, taskID));
  // The newest come last.
  for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
    if (it->Comment == text && madeBy(*this, it->Author) && !(it->Created < since)) {
      return std::optional<TaskComment>(std::move(*it));
    }
  }
  return std::optional<TaskComment>();
}

Result<Label> Client::CreateLabel(const base::Context& ctx, const Label& l) {
  return createChecked<Label>(
      [&](Label& out) { return Do(ctx, "POST", "/labels", nullptr, l, &out); },
      [&](SteadyClock::time_point) -> Result<std::optional<Label>> {
        // Labels are found by title; a label of this title is the one to use whoever made it.
        QUARN_TRY(auto labels, ListLabels(ctx, l.Title));
        for (auto& label : labels) {
          if (label.Title == l.Title) return std::optional<Label>(std::move(label));
        }
        return std::optional<Label>();
      });
}

}  // namespace quarn::client

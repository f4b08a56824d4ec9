/*
 * Changes one task in a series of separate server calls and makes a failed run repeatable. The
 * command action looks up the task, related tasks and labels side by side, then hands the results
 * to runUpdate. That function first fetches the task and checks the flags against it, and only
 * then starts writing. As the steps cannot be undone together, it keeps two records: DoneSoFar
 * gathers what succeeded for the error message, and Unfinished remembers posted comments so that
 * the next run does not post them again.
 */
#include "commands/update.hpp"

#include <fmt/format.h>

#include "base/side_by_side.hpp"
#include "base/strings.hpp"
#include "base/text_search.hpp"
#include "base/time.hpp"
#include "commands/done_so_far.hpp"
#include "commands/labels.hpp"
#include "commands/unfinished.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

// changed is kept apart from the text because an edit may leave an empty description, which must
// still be sent.
struct ComposedDescription {
  std::string text;
  bool changed = false;
};

// An instant as RFC 3339 without fractional seconds, in its own offset.
std::string secondsText(base::Time t) {
  t.nanos = 0;
  return base::FormatRFC3339(t);
}

// The description after the replace and append edits of the flags.
output::Result<ComposedDescription> composeDescription(const std::string& existing,
                                                       const UpdateFlags& flags) {
  // A given --description wins, even with an empty value, and the replace and append flags are
  // then not looked at.
  if (flags.descriptionIsSet) return ComposedDescription{flags.description, true};
  ComposedDescription result{existing, false};
  if (flags.replaceOld.empty()) {
    if (!flags.replaceNew.empty()) {
      return Fail(output::New(Code::ValidationError,
                              "--description-replace-new requires --description-replace-old"));
    }
  } else {
    // A linear search: the needle and the description both come from outside, and a naive
    // search of one in the other takes time proportional to their product.
    auto found = base::FindOccurrences(existing, flags.replaceOld);
    size_t n = found.count;
    if (n == 0) {
      return Fail(
          output::New(Code::ValidationError, "--description-replace-old not found in description"));
    }
    // With several matches there is no telling which one was meant, so nothing is replaced.
    if (n > 1) {
      return Fail(output::New(Code::ValidationError,
                              "--description-replace-old matched {} times — make it unique", n));
    }
    // Exactly one match is left here, so found.first is its position. An empty replaceNew deletes
    // the matched text.
    result.text.replace(found.first, flags.replaceOld.size(), flags.replaceNew);
    result.changed = true;
  }
  if (flags.descriptionApp.empty()) return result;
  // The appended text starts on its own line without adding a blank one: "foo" and "foo\n" both
  // become "foo\nbar" when "bar" is appended, and an empty description becomes just "bar". This
  // works on the text after the replacement.
  if (!result.text.empty() && result.text.back() != '\n') result.text += '\n';
  result.text += flags.descriptionApp;
  result.changed = true;
  return result;
}

}  // namespace

output::Result<client::Task> runUpdate(const base::Context& ctx, Runtime& rt, int64_t id,
                                       const UpdateFlags& flags, const RelationEdits& relations,
                                       LabelLookups* labels) {
  // Needed before any edit: the conflict check, the description edits and the task's printed
  // reference all use this copy. Later steps overwrite current only with a successful result, so
  // it can be dereferenced down to the return.
  auto current = rt.client.GetTask(ctx, id);
  if (!current) return Fail(std::move(current.error()));

  if (!flags.ifUnchangedSince.empty()) {
    auto since = base::ParseRFC3339(flags.ifUnchangedSince);
    if (!since) {
      return Fail(output::WrapAs(Code::ValidationError, std::move(since.error()),
                                 "parse --if-unchanged-since: {}", since.error()));
    }
    // Only a strictly later change is a conflict; a task updated at exactly the given instant
    // passes.
    if (current->Updated > *since) {
      return Fail(output::New(
          Code::Conflict, "task {} changed at {}, after --if-unchanged-since {}",
          rt.cfg.FormatTaskID(current->Index), secondsText(current->Updated), secondsText(*since)));
    }
  }

  std::optional<status::Status> target;
  if (!flags.statusName.empty()) {
    QUARN_TRY(auto st, status::Parse(flags.statusName));
    target = st;
    // Checked here because the reason is posted as the first write, and a blank one must stop the
    // command before that.
    if (*target == status::StatusScrapped && base::TrimSpace(flags.reason).empty()) {
      return Fail(
          output::New(Code::ValidationError, "--reason is required when --status scrapped"));
    }
  }
  QUARN_TRY_STATUS(checkLabelValues(flags.addLabels));

  client::TaskPatch patch;
  bool sendPatch = false;
  if (!flags.title.empty()) {
    patch.Title = flags.title;
    sendPatch = true;
  }
  if (flags.priorityIsSet) {
    patch.Priority = flags.priority;
    sendPatch = true;
  }
  QUARN_TRY(auto description, composeDescription(current->Description, flags));
  if (description.changed) {
    patch.Description = description.text;
    sendPatch = true;
  }
  // Zero stands for no move. A status change needs two writes, the done mark in the patch and the
  // move to the bucket, and the bucket is looked up now so that an unknown one fails before
  // either.
  int64_t moveTo = 0;
  if (target) {
    QUARN_TRY(auto bucket, status::BucketID(*target, rt.cfg.Buckets));
    patch.Done = target->Done();
    sendPatch = true;
    moveTo = bucket;
  }
  // Up to here nothing has changed on the server; from here on a failure says what did.
  const std::string ref = rt.cfg.FormatTaskID(current->Index);
  DoneSoFar done;
  // A comment posted by an earlier run of this command, which then failed, is not posted
  // twice.
  struct Posted {
    Unfinished comment;
    bool earlier;  // by an earlier run
  };
  // Comments known to be on the server, whether this run or an earlier one put them there. On
  // failure they are recorded, on success their old records are dropped.
  std::vector<Posted> posted;
  auto post = [&](const std::string& text, std::string_view what) -> output::Status {
    // The id is part of the key, so the same text on two tasks counts as different work: "ok" on
    // task 12 is hashed as "12\nok".
    Unfinished comment(rt, "comment", Unfinished::Key(fmt::format("{}\n{}", id, text)));
    const auto left = comment.Find();
    // Posted for sure (task known), or perhaps (its answer was lost): then the server tells.
    bool earlier = left && left->TaskID != 0;
    // A record with task 0 means an earlier answer was lost. The search for the same text starts
    // at the recorded time.
    if (left && !earlier) {
      auto found = rt.client.FindComment(ctx, id, text, base::Time::FromUnix(left->Since));
      earlier = found && found->has_value();
    }
    if (!earlier) {
      if (auto st = rt.client.AddTaskComment(ctx, id, text); !st) {
        // The comment may or may not have arrived, so task 0 is recorded with a start time five
        // minutes back: at server time 1000000 the next search begins at 999700. This comment is
        // not added to posted, so failed leaves its record at 0.
        if (st.error().Is(client::ErrMaybeDone)) {
          const base::Time now = rt.client.ServerNow().value_or(base::Time::Now());
          comment.Record(0, now.Add(-std::chrono::minutes(5)).unix);
          return output::Fail(MaybePostedThen(what, std::move(st.error())));
        }
        return Fail(std::move(st.error()));
      }
    }
    done.Add(fmt::format("{} posted on {}", what, ref));
    // The mark says that a record existed, not that the comment was found. After a lost answer the
    // comment may have been posted just now, and the old record still has to be forgotten at the
    // end.
    posted.push_back({std::move(comment), left.has_value()});
    return {};
  };
  auto failed = [&](output::Error e) {
    // Recording the real id tells the next run that the comment is posted for sure, so post skips
    // it without asking the server. Errors after the first write must leave through here, or a
    // repeat would post again.
    for (const auto& p : posted) p.comment.Record(id);
    return Fail(done.Then(std::move(e)));
  };

  if (target && *target == status::StatusScrapped) {
    // The reason cannot be blank here, as the status check above refused that. The fixed prefix
    // also gives it a key of its own when --comment has the same text.
    std::string text = "<strong>Scrapped:</strong> " + std::string(base::TrimSpace(flags.reason));
    if (auto st = post(text, "reason"); !st) return failed(std::move(st.error()));
  }
  if (!flags.comment.empty()) {
    if (auto st = post(flags.comment, "comment"); !st) return failed(std::move(st.error()));
  }
  if (sendPatch) {
    auto updated = rt.client.UpdateTask(ctx, id, patch);
    if (!updated) return failed(std::move(updated.error()));
    // From here on the label removal and the relation edits work from the server's answer to the
    // patch.
    current = std::move(updated);
    done.Add(ref + " updated");
  }
  if (moveTo != 0) {
    if (auto st = rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID, moveTo, id);
        !st) {
      return failed(std::move(st.error()));
    }
    done.Add(fmt::format("{} moved to {}", ref, target->Text()));
  }
  for (size_t i = 0; i < flags.addLabels.size(); ++i) {
    const std::string title = normalizeLabelTitle(flags.addLabels[i]);
    // Results are matched to flags by index, so labels, when given, needs a slot for each value in
    // addLabels. The slot is moved from and cannot be used again.
    auto label = labels != nullptr
                     ? labelFoundOrCreated(ctx, rt.client, title, std::move((*labels)[i]))
                     : getOrCreateLabelByTitle(ctx, rt.client, title);
    if (!label) return failed(std::move(label.error()));
    if (auto st = rt.client.AddLabelToTask(ctx, id, label->ID); !st) {
      return failed(std::move(st.error()));
    }
    done.Add(fmt::format("label {} attached", base::Quote(label->Title)));
  }
  for (const auto& raw : flags.removeLabels) {
    std::string title = normalizeLabelTitle(raw);
    // A blank value names no label, so there is nothing to detach.
    if (title.empty()) continue;
    // A title the task does not carry is passed over without an error, so removing a label twice
    // does no harm.
    for (const auto& label : current->Labels) {
      if (!label || label->Title != title) continue;
      if (auto st = rt.client.RemoveLabelFromTask(ctx, id, label->ID); !st) {
        return failed(std::move(st.error()));
      }
      done.Add(fmt::format("label {} detached", base::Quote(title)));
      break;
    }
  }
  if (auto st = applyRelationEdits(ctx, rt, id, *current, relations); !st) {
    return failed(std::move(st.error()));
  }
  // The patch already returned the new record, and a comment does not call for a new fetch, so
  // neither alone triggers one.
  if (!flags.addLabels.empty() || !flags.removeLabels.empty() || moveTo != 0 ||
      !relations.empty()) {
    // All changes are made; a failed fetch only means the last known record is printed.
    if (auto fresh = rt.client.GetTask(ctx, id)) current = std::move(fresh);
  }
  // Left to the very end because a failure in any step above still needs the records. Without an
  // earlier record there is nothing to remove.
  for (const auto& p : posted) {
    if (p.earlier) p.comment.Forget();
  }
  return std::move(*current);
}

void addUpdateCmd(Tree& tree) {
  // The options write into this object when the command line is parsed, long after this function
  // has returned. The action's copy of the pointer keeps it alive.
  auto flags = std::make_shared<UpdateFlags>();
  Command& cmd = tree.Add({.use = "update <id>",
                           .aliases = {"u"},
                           .shortHelp = "Update a task by PROJ-NN, #NN, or numeric ID",
                           .exactArgs = 1});
  CLI::App* app = cmd.app;
  app->add_option("-s,--status", flags->statusName, "transition to a status");
  app->add_option("-t,--title", flags->title, "new title");
  app->add_option("--priority", flags->priority, "new priority");
  addListFlag(cmd, "--label-add", flags->addLabels,
              "labels to attach (repeatable; quarn: prefix added if missing)");
  addListFlag(cmd, "--label-remove", flags->removeLabels, "labels to detach (repeatable)");
  app->add_option("--description", flags->description, "replace the entire description");
  app->add_option("--description-replace-old", flags->replaceOld,
                  "exact-match string to replace in description (must be unique)");
  app->add_option("--description-replace-new", flags->replaceNew,
                  "replacement for --description-replace-old");
  app->add_option("--description-append", flags->descriptionApp,
                  "append text to the existing description");
  app->add_option("-c,--comment", flags->comment, "post a comment as part of this update");
  app->add_option("--reason", flags->reason, "rationale (required when --status scrapped)");
  app->add_option("--if-unchanged-since", flags->ifUnchangedSince,
                  "RFC3339 timestamp; abort if the task has changed since");
  addListFlag(cmd, "--blocked-by", flags->addBlockedBy,
              "task IDs that block this one from now on (repeatable)");
  addListFlag(cmd, "--remove-blocked-by", flags->removeBlockedBy,
              "task IDs that no longer block this one (repeatable)");
  app->add_option("--parent", flags->parent, "set the parent task ID (replaces another parent)");
  app->add_flag("--remove-parent", flags->removeParent, "remove the parent relation");
  cmd.run = [flags](Invocation& inv) -> Status {
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    // An explicit "--priority 0" or an empty --description leaves the same value as no flag, so
    // presence has to be asked for separately.
    flags->descriptionIsSet = inv.FlagGiven("description");
    flags->priorityIsSet = inv.FlagGiven("priority");
    flags->parentIsSet = inv.FlagGiven("parent");
    // The task, the tasks the relation flags name and the labels to attach are looked up side
    // by side; what they found is taken in the order the steps use it.
    output::Result<int64_t> found;
    RelationLookups lookups;
    // Sized up front so that each lookup writes its own slot and the vector does not grow while
    // they run.
    LabelLookups labels(flags->addLabels.size());
    // exactArgs guarantees the one argument read here. The calls hold references to locals of this
    // action, so they must have finished before it returns.
    std::vector<std::function<void()>> reads{
        [&] { found = rt->resolveTaskID(inv.ctx, inv.args[0]); }};
    lookups.Add(inv.ctx, *rt, *flags, reads);
    for (size_t i = 0; i < flags->addLabels.size(); ++i) {
      // A blank value is refused before anything changes; it is not looked up.
      if (base::TrimSpace(flags->addLabels[i]).empty()) continue;
      // i is captured by value because the loop has moved on by the time the call runs.
      reads.emplace_back([&, i] {
        labels[i] = findLabelByTitle(inv.ctx, rt->client, normalizeLabelTitle(flags->addLabels[i]));
      });
    }
    base::SideBySide(reads);
    // Errors come out in a fixed order, whichever lookup finished first: a bad task reference
    // hides a bad relation. Nothing has been written at either point.
    QUARN_TRY(auto id, std::move(found));
    QUARN_TRY(auto relations, lookups.Edits(id, *flags));
    QUARN_TRY(auto task, runUpdate(inv.ctx, *rt, id, *flags, relations, &labels));
    rt->withURLs(task);
    return writeResult(inv.out, task);
  };
}

}  // namespace quarn::commands

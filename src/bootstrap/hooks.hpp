// Wiring `quarn prime` into coding agents: Claude Code's .claude/settings.json hooks and an
// OpenCode plugin, installed idempotently through the repository root handle, and the same
// configuration as text for people who paste it themselves.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "auth/prompter.hpp"
#include "fsutil/root_dir.hpp"
#include "output/error.hpp"

namespace quarn::bootstrap {

struct AgentHookChoice {
  bool ClaudeCode = false;
  bool OpenCode = false;
};

inline constexpr const char* kClaudeSettingsPath = ".claude/settings.json";
inline constexpr const char* kOpenCodePluginPath = ".opencode/plugin/quarn-prime.ts";
// The Claude Code events that re-run the prompt: a new session and before compaction.
inline constexpr const char* kClaudeCodeHookEvents[] = {"SessionStart", "PreCompact"};

extern const char* const OpenCodePluginSource;

// The hooks document for Claude Code as pasteable text (no final newline).
std::string ClaudeCodeHookSnippet();

// Asks which hooks to install, unless the caller decided (flag set) or wants none.
output::Result<AgentHookChoice> offerAgentHooks(auth::Prompter& prompter, std::ostream* w,
                                                AgentHookChoice choices, bool claudeFlagSet,
                                                bool opencodeFlagSet, bool noHooks);

// Installs the chosen hooks; the first failure ends it.
output::Status installAgentHooks(fsutil::RootDir& root, AgentHookChoice choices, std::ostream* w);

struct HookInstall {
  std::string displayPath;
  std::string action;  // "Wrote", "Updated" or "Already configured"
};
output::Result<HookInstall> installClaudeCodeHook(fsutil::RootDir& root);
output::Result<HookInstall> installOpenCodeHook(fsutil::RootDir& root);

// Adds the prime hook under event unless an equal hook is there; true when it changed doc.
// A document that checkClaudeHookShape refuses is left as it is.
bool ensureClaudeHook(nlohmann::json& settings, const std::string& event);

// The new text of a Claude Code settings file (named rel in errors) with both prime hooks
// added, or nothing when they are there already. Empty text and a lone null are an empty
// document. Refused, with the file left to the person: text over kSettingsMaxBytes, nesting
// deeper than kSettingsMaxDepth, anything but an object, hooks of another shape, and a
// result that would be over kSettingsMaxBytes once indented.
output::Result<std::optional<std::string>> MergeClaudeSettings(std::string_view text,
                                                               std::string_view rel);

}  // namespace quarn::bootstrap

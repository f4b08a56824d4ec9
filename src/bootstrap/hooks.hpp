// Wiring `quarn prime` into coding agents: Claude Code's .claude/settings.json hooks and an
// OpenCode plugin, installed idempotently through the repository root handle, and the same
// configuration as text for people who paste it themselves.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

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
bool ensureClaudeHook(nlohmann::json& settings, const std::string& event);

struct JSONFile {
  nlohmann::json doc;
  bool existed = false;
};
output::Result<JSONFile> readJSONOrEmpty(fsutil::RootDir& root, const std::string& rel);
output::Status writeJSON(fsutil::RootDir& root, const std::string& rel, const nlohmann::json& doc);

output::Result<bool> promptYesNo(auth::Prompter& prompter, std::ostream* w,
                                 const std::string& question, bool defaultYes);

}  // namespace quarn::bootstrap

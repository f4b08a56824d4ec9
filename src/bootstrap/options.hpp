// What goes into and comes out of onboarding a repository.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "auth/login.hpp"
#include "auth/oauth.hpp"
#include "auth/prompter.hpp"
#include "bootstrap/hooks.hpp"
#include "client/types.hpp"
#include "config/config.hpp"
#include "trust/gate.hpp"

namespace quarn::bootstrap {

struct Options {
  std::string ConfigPath{};     // required; may be relative and may lie outside the repository
  std::string Server{};         // as typed; empty means ask
  auth::LoginOptions SignIn{};  // how the person signs in; its Out is replaced by Out below
  std::string BotUsername{};    // empty: the suggestion from the repository's name
  int64_t ProjectID = 0;        // 0: choose interactively
  int64_t ViewID = 0;           // 0: choose interactively
  bool AutoApproveBuckets = false;
  bool SkipBucketBootstrap = false;
  bool InstallClaudeCode = false, InstallOpenCode = false;
  bool ClaudeCodeFlagSet = false, OpenCodeFlagSet = false;
  bool NoHooks = false;
  std::ostream* Out = nullptr;         // progress and questions; null: discarded
  std::string RepoRoot{};              // empty: detected from the working directory
  const trust::Gate* Trust = nullptr;  // null: the default gate, which never asks
  auth::Prompter* Prompter = nullptr;  // null: the standard prompter on standard input
  bool OverwriteExistingConfig = false;
  // The browser step's settings (its time limit); the defaults serve users.
  auth::OAuthFlowOptions OAuthFlow{};
};

// What a finished onboarding tells the person.
struct InitReport {
  config::Config Config;
  client::BotUser BotUser;
  AgentHookChoice AgentChoices;
  // The chosen hooks could not all be installed; the person is shown what to add by hand.
  bool AgentHooksFailed = false;
};

}  // namespace quarn::bootstrap

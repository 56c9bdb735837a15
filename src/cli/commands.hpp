// The subcommands of orvanta-cli. Each returns the process's exit status.
#pragma once

#include <optional>
#include <string>

#include "cli/session.hpp"

namespace orvanta::cli {

struct Options {
  bool json = false;
  std::string tool;   // empty: every tool (verify) or none named (update)
  std::optional<int> method;  // as the page counts, from 1; none: the first of this system
  std::optional<std::string> version;  // install: this version, with npm
  bool all = false;
  bool dry_run = false;  // install, uninstall, update, rollback: print the plan, change nothing
  unsigned limit = 50;
  bool open_folder = false;  // history: show the log folder in the file manager
  std::string record;
  std::string language;  // settings: "zh", "en", "system"; empty: only show
  std::optional<std::string> skip_version;
  bool clear_skip = false;
  std::optional<bool> ignore_updates;
  std::optional<unsigned> min_age_days;
  std::string file;  // export: where to write (empty: standard output); apply: the bundle
  std::optional<bool> auto_update;         // policy: let check --apply install its offers
  bool notify = false;                     // check: tell the desktop of new offers
  bool apply = false;                      // check: install what automatic updates allow
  std::optional<bool> background_checks;   // settings: the daily check on or off
  bool at_login = false;                   // settings: at each login instead of daily
};

int run_list(Session& session);
int run_install(Session& session, const Options& options);
int run_uninstall(Session& session, const Options& options);
int run_update(Session& session, const Options& options);
int run_verify(Session& session, const Options& options);
int run_doctor(Session& session, const Options& options);
int run_history(Session& session, const Options& options);
int run_log(Session& session, const Options& options);
int run_show(Session& session, const Options& options);
int run_settings(Session& session, const Options& options);
int run_policy(Session& session, const Options& options);
int run_versions(Session& session, const Options& options);
int run_rollback(Session& session, const Options& options);
int run_check(Session& session, const Options& options);

// For the commands of other files: a task's plan as --dry-run prints it, and
// a plan run as a task as install runs it (its end into `end` when given).
void print_plan(Session& session, const ToolInfo& tool, const Plan& plan);
int run_planned(Session& session, const ToolInfo& tool, const Plan& plan, bool chosen_version,
                TaskEnd* end = nullptr);

}  // namespace orvanta::cli

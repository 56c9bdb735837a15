// orvanta-cli: the application's commands for a terminal, a server reached
// over SSH, or configuration management. The same back end as the window;
// exit statuses scripts can rely on: 0 success, 1 a task or check failed (a
// task that changed nothing that runs too), a tool busy with another task,
// 2 usage, 3 unknown tool or method, 130 interrupted.
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/bundles.hpp"
#include "cli/commands.hpp"
#include "cli/serve.hpp"
#include "cli/session.hpp"
#include "cli/terminal.hpp"
#include "cli/texts.hpp"
#include "core/catalog/app_info.hpp"
#include "core/catalog/language.hpp"
#include "platform/console.hpp"

namespace {

// CLI11's frame of the help ("Usage", "Options", …) in the language of the
// rest of it; its own words stay English otherwise. Group names are set on
// every option and subcommand, which is where CLI11 takes them from.
void localize_help_frame(CLI::App& app, bool top) {
  using orvanta::cli::Text;
  using orvanta::cli::say;
  // Subcommands take over their parent's formatter when they are added, so its labels are set
  // once, at the top.
  if (top) {
    auto formatter = app.get_formatter();
    for (const auto& [key, text] : {std::pair{"Usage", Text::HelpUsage},
                                    std::pair{"OPTIONS", Text::HelpOptionsWord},
                                    std::pair{"SUBCOMMAND", Text::HelpSubcommandWord},
                                    std::pair{"SUBCOMMANDS", Text::HelpSubcommandWord},
                                    std::pair{"Positionals", Text::HelpPositionals},
                                    std::pair{"REQUIRED", Text::HelpRequired}}) {
      formatter->label(key, say(text));
    }
  }
  for (CLI::Option* option : app.get_options()) {
    // Only CLI11's default group is renamed; an option placed in a group of its own keeps that
    // name.
    if (option->get_group() == "Options") option->group(say(Text::HelpOptions));
  }
  // The empty filter asks for every declared subcommand. Called without an argument,
  // get_subcommands gives only those parsed, and nothing has been parsed when this runs.
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_group() == "Subcommands") sub->group(say(Text::HelpSubcommands));
    localize_help_frame(*sub, false);
  }
}

}  // namespace

// Declares the whole command line, parses it into one Options, checks the rules between options,
// and only then builds the session that runs the chosen command. Several subcommands write to the
// same fields, `tool` above all, which works because one run accepts exactly one subcommand.
int main(int argc, char** argv) {
  using namespace orvanta::cli;
  orvanta::platform::prepare_console();
  // UTF-8 arguments on every system (Windows hands main its ANSI code page's).
  std::vector<std::string> arguments = orvanta::platform::utf8_arguments(argc, argv);
  std::vector<char*> arg_pointers;
  // These point into the strings of `arguments`, which must therefore stay alive and unchanged
  // until the parse is done.
  for (std::string& argument : arguments) arg_pointers.push_back(argument.data());
  // say() is called while the options are declared below, so the language has to be set before the
  // first of them.
  set_language(orvanta::system_language());

  // CLI11 holds references to these fields and writes to them during the parse. A field whose
  // option is not given keeps its default.
  Options options;
  CLI::App app{say(Text::AppAbout), "orvanta-cli"};
  app.set_version_flag("--version", "orvanta-cli " + orvanta::get_app_info().version);
  app.add_flag("--json", options.json, say(Text::JsonOption));
  app.require_subcommand(1, 1);
  // An option that a subcommand does not know is handed up to the program, so "list --json" works
  // as "--json list" does. Subcommands copy this setting when they are created, so it must come
  // before the first add_subcommand.
  app.fallthrough();

  CLI::App* list = app.add_subcommand("list", say(Text::ListAbout));
  CLI::App* show = app.add_subcommand("show", say(Text::ShowAbout));
  show->add_option("tool", options.tool, say(Text::ToolArgument))->required();
  CLI::App* install = app.add_subcommand("install", say(Text::InstallAbout));
  CLI::App* uninstall = app.add_subcommand("uninstall", say(Text::UninstallAbout));
  for (CLI::App* sub : {install, uninstall}) {
    sub->add_option("tool", options.tool, say(Text::ToolArgument))->required();
    sub->add_option("--method", options.method,
                    say(sub == install ? Text::MethodOption : Text::UninstallMethodOption));
  }
  // Inside install this is the version to install: the subcommand's own option is matched before
  // the program's flag of the same name.
  install->add_option("--version", options.version, say(Text::VersionOption));
  CLI::App* versions = app.add_subcommand("versions", say(Text::VersionsAbout));
  versions->add_option("tool", options.tool, say(Text::ToolArgument))->required();
  CLI::App* rollback = app.add_subcommand("rollback", say(Text::RollbackAbout));
  rollback->add_option("tool", options.tool, say(Text::ToolArgument))->required();
  CLI::App* update = app.add_subcommand("update", say(Text::UpdateAbout));
  // Not required, unlike in the other task commands, since --all can stand in its place; the check
  // after the parse makes sure that one of them is there.
  update->add_option("tool", options.tool, say(Text::ToolArgument));
  update->add_flag("--all", options.all, say(Text::AllOption));
  for (CLI::App* sub : {install, uninstall, update, rollback}) {
    sub->add_flag("--dry-run", options.dry_run, say(Text::DryRunOption));
  }
  CLI::App* verify = app.add_subcommand("verify", say(Text::VerifyAbout));
  verify->add_option("tool", options.tool, say(Text::ToolArgument));
  CLI::App* doctor = app.add_subcommand("doctor", say(Text::DoctorAbout));
  doctor->add_option("tool", options.tool, say(Text::DoctorToolArgument));
  CLI::App* history = app.add_subcommand("history", say(Text::HistoryAbout));
  history->add_option("--limit", options.limit, say(Text::LimitOption));
  history->add_flag("--open-folder", options.open_folder, say(Text::OpenFolderOption));
  CLI::App* log = app.add_subcommand("log", say(Text::LogAbout));
  log->add_option("record", options.record, say(Text::RecordArgument))->required();
  CLI::App* settings = app.add_subcommand("settings", say(Text::SettingsAbout));
  // Any other word is refused during the parse, so run_settings sees one of these three or the
  // empty default.
  settings->add_option("--language", options.language, say(Text::LanguageOption))
      ->check(CLI::IsMember({"zh", "en", "system"}));
  CLI::App* policy = app.add_subcommand("policy", say(Text::PolicyAbout));
  policy->add_option("tool", options.tool, say(Text::ToolArgument))->required();
  // The optional fields stay unset when their option is absent, so run_policy can tell "not given"
  // from a given false or 0.
  policy->add_option("--skip-version", options.skip_version, say(Text::SkipVersionOption));
  policy->add_flag("--clear-skip", options.clear_skip, say(Text::ClearSkipOption));
  policy->add_option("--ignore-updates", options.ignore_updates, say(Text::IgnoreUpdatesOption));
  policy->add_option("--min-age-days", options.min_age_days, say(Text::MinAgeOption));
  policy->add_option("--auto-update", options.auto_update, say(Text::AutoUpdateOption));
  settings->add_option("--background-checks", options.background_checks, say(Text::BackgroundChecksOption));
  settings->add_flag("--at-login", options.at_login, say(Text::AtLoginOption));
  CLI::App* check = app.add_subcommand("check", say(Text::CheckAbout));
  check->add_flag("--notify", options.notify, say(Text::NotifyOption));
  check->add_flag("--apply", options.apply, say(Text::ApplyOption));
  const BundleCommands bundles = add_bundle_commands(app, options);

  CLI::App* serve = app.add_subcommand("serve", say(Text::ServeAbout));
  ServeOptions serve_options;
  serve->add_option("--port", serve_options.port, say(Text::PortOption));
  // A flag can only switch something on, so the refusal is read into its own variable and turned
  // round into serve_options.open after the parse.
  bool no_open = false;
  serve->add_flag("--no-open", no_open, say(Text::NoOpenOption));

  // Must follow every declaration, the bundle commands included: it renames the groups of the
  // options and subcommands that exist by now.
  if (orvanta::cli::language() == orvanta::Language::Zh) localize_help_frame(app, true);

  try {
    app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
    // True in both wrong cases: --all with a tool (true == true), and neither of them (false ==
    // false). `all` then picks the message that fits.
    if (update->parsed() && options.all == !options.tool.empty()) {
      throw CLI::ValidationError(
          say(options.all ? Text::ToolOrAllNotBoth : Text::NameToolOrAll));
    }
    if (install->parsed() && options.method && options.version) {
      throw CLI::ValidationError(say(Text::MethodOrVersion));
    }
    // Unset and false both differ from true here, so --at-login passes only beside
    // --background-checks true.
    if (settings->parsed() && options.at_login && options.background_checks != true) {
      throw CLI::ValidationError(say(Text::AtLoginNeedsOn));
    }
    if (policy->parsed() && options.clear_skip && options.skip_version) {
      throw CLI::ValidationError(say(Text::SkipNotBoth));
    }
  } catch (const CLI::ParseError& e) {
    // Help and version are answers; every other parse error is a usage error.
    // Written as every other text is, so a Windows console shows it whole.
    std::ostringstream out, err;
    // exit() writes help and version to `out` and returns 0 for them; errors go to `err` with
    // CLI11's own numbers, which are all folded into kExitUsage below.
    const int code = app.exit(e, out, err);
    write_out(out.str());
    write_err(err.str());
    // Comes before the other statuses, so even help ends as a failure when it could not be
    // written.
    if (output_failed()) return kExitFailed;
    return code == 0 ? kExitOk : kExitUsage;
  }

  // The server has a back end of its own, with the page as its only reader.
  if (serve->parsed()) {
    serve_options.open = !no_open;
    return run_serve(serve_options);
  }

  // Built only after a valid parse, since its constructor starts the back end, installs the
  // interrupt handler and reads the user's environment. Help and usage errors need none of that.
  Session session(options.json, Terminal::detect());
  const auto run = [&]() -> int {
    // An empty answer means that no bundle command was named, and the search goes on below.
    if (const auto status = run_bundle_command(session, options, bundles)) return *status;
    if (list->parsed()) return run_list(session);
    if (install->parsed()) return run_install(session, options);
    if (uninstall->parsed()) return run_uninstall(session, options);
    if (update->parsed()) return run_update(session, options);
    if (verify->parsed()) return run_verify(session, options);
    if (doctor->parsed()) return run_doctor(session, options);
    if (history->parsed()) return run_history(session, options);
    if (show->parsed()) return run_show(session, options);
    if (settings->parsed()) return run_settings(session, options);
    if (policy->parsed()) return run_policy(session, options);
    if (versions->parsed()) return run_versions(session, options);
    if (rollback->parsed()) return run_rollback(session, options);
    if (check->parsed()) return run_check(session, options);
    // Only log is left, as one subcommand is required and serve has returned already. A new
    // command needs its own line above, or it would run as log.
    return run_log(session, options);
  };
  const int status = run();
  // An answer nobody could read is no success, whatever was done.
  if (const auto why = output_failed(); why && !session.signalled()) {
    // Goes to standard error, which may still be readable when standard output is not. After a
    // signal this branch is passed over and the command's own status stands.
    session.say_error(say(Text::OutputFailed, {*why}));
    return kExitFailed;
  }
  return status;
}

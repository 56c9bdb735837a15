// Everything orvanta-cli says to a person, in English and in Chinese, keyed
// by name. Texts from the back end (its error messages, the catalog's names)
// and from the tools themselves pass through as they are.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/catalog/language.hpp"

namespace orvanta::cli {

enum class Text {
  AppAbout,
  ListAbout,
  InstallAbout,
  UninstallAbout,
  UpdateAbout,
  VerifyAbout,
  DoctorAbout,
  HistoryAbout,
  LogAbout,
  ShowAbout,
  ShowHomepage,
  ShowCommand,
  ShowApiKey,
  ShowInstallMethod,
  ShowUninstallMethod,
  SettingsAbout,
  LanguageOption,
  PolicyAbout,
  SkipVersionOption,
  ClearSkipOption,
  IgnoreUpdatesOption,
  MinAgeOption,
  SkipNotBoth,
  LanguageLine,
  LanguageFollowsSystem,
  PolicySkip,
  PolicyIgnore,
  PolicyMinAge,
  None,
  Yes,
  No,
  JsonOption,
  MethodOption,
  ToolArgument,
  AllOption,
  LimitOption,
  RecordArgument,
  UnknownTool,
  UnknownMethod,
  NoMethods,
  NameToolOrAll,
  ToolOrAllNotBoth,
  Installing,
  Uninstalling,
  Updating,
  Installed,
  InstalledButNotFound,
  WrongVersion,
  Uninstalled,
  StillInstalled,
  ExitedWith,
  TaskFailed,
  Cancelling,
  Cancelled,
  Interrupted,
  HeaderTool,
  HeaderName,
  HeaderStatus,
  HeaderVersion,
  HeaderUpdate,
  StatusInstalled,
  StatusNotInstalled,
  StatusUnchecked,
  LogIncomplete,
  OutputFailed,
  HelpUsage,
  HelpOptionsWord,
  HelpSubcommandWord,
  HelpPositionals,
  HelpRequired,
  HelpOptions,
  HelpSubcommands,
  LogCancelled,
  EaccesHint,
  VerifyInstalled,
  VerifyNotInstalled,
  UpToDate,
  NotInstalled,
  NothingToUpdate,
  UpdateSummary,
  CouldNotCheck,
  Skipped,
  HeldBackAge,
  HeldBackSkipped,
  HeldBackIgnored,
  HeldBackEngine,
  SectionPrerequisites,
  SectionEnvironment,
  SectionApiKeys,
  PrerequisiteOk,
  PrerequisiteMissing,
  PrerequisiteTooOld,
  Required,
  KeySet,
  KeyNotSet,
  SystemLabel,
  NotFound,
  HeaderStarted,
  HeaderKind,
  HeaderOutcome,
  HeaderDuration,
  HeaderRecord,
  NoHistory,
  KindInstall,
  KindUninstall,
  KindUpdate,
  OutcomeSucceeded,
  OutcomeFailed,
  OutcomeCancelled,
  OutcomeUnverified,
  OutcomeRunning,
  OutcomeInterrupted,
  StderrMark,
  Elapsed,
};

void set_language(Language language);
Language language();

// The text in the chosen language, with "{1}", "{2}", … replaced by the
// arguments in order.
std::string say(Text key, std::initializer_list<std::string_view> args = {});

// A failure of the back end in the chosen language: worded from its code
// where a wording exists, else its English message as it came.
std::string worded(const Err& err);

}  // namespace orvanta::cli

/*
 * Turns a text key and its arguments into a finished sentence in English or Chinese. say() looks
 * the key up in one table and hands the row's two patterns to say_in(), which picks the one for
 * the chosen language and fills in the numbered arguments; say_count() goes through say() after
 * choosing between singular and plural. worded() does the same job for back-end errors from a
 * small table of its own, with Chinese only. The language is one shared atomic, English until
 * set_language() is called, and it is read anew for each text, so it should be set before the
 * first one is made.
 */
#include "cli/texts.hpp"

#include "cli/terminal.hpp"

#include <atomic>

namespace orvanta::cli {
namespace {

// One message in both languages. The two patterns share one argument list, so {2} must mean the
// same thing in both, though it may stand elsewhere: FindingTooOld has {2} before {4} in English
// and after it in Chinese. Rows may stand in any order, but a key needs exactly one, as a second
// would never be reached. The spaces after the labels of the plan and log rows line up the values,
// and Chinese characters and the full-width colon count as two columns: "  Record:     " and its
// Chinese counterpart both take 14.
struct Row {
  Text key;
  const char* en;
  const char* zh;
};

// clang-format off
constexpr Row kTexts[] = {
  {Text::AppAbout, "Install, update and check AI coding assistants from the terminal.", "在终端中安装、更新和检查 AI 编程助手。"},
  {Text::ListAbout, "List the tools, their status, version and the update offered", "列出工具及其状态、版本和可用更新"},
  {Text::InstallAbout, "Install a tool", "安装工具"},
  {Text::UninstallAbout, "Uninstall a tool", "卸载工具"},
  {Text::UpdateAbout, "Update a tool, or every tool with --all", "更新一个工具，或用 --all 更新全部工具"},
  {Text::VerifyAbout, "Check that a tool answers --version", "检查工具能否响应 --version"},
  {Text::DoctorAbout, "Check prerequisites, the environment and API keys, or diagnose one tool", "检查前置依赖、环境和 API 密钥，或诊断一个工具"},
  {Text::HistoryAbout, "List recent tasks", "列出最近的任务"},
  {Text::LogAbout, "Print what a recorded task ran, how it ended, and its output", "输出某个已记录任务运行了什么、如何结束，以及它的输出"},
  {Text::ShowAbout, "Show a tool: what it is and the exact script of each method", "查看工具：简介及每种方法将要运行的脚本"},
  {Text::ShowHomepage, "Homepage: {1}", "主页：{1}"},
  {Text::ShowCommand, "Command: {1}", "命令：{1}"},
  {Text::ShowApiKey, "API key variable: {1}", "API 密钥变量：{1}"},
  {Text::ShowInstallMethod, "Install method {1} ({3}): {2}", "安装方法 {1}（{3}）：{2}"},
  {Text::ShowUninstallMethod, "Uninstall method {1} ({3}): {2}", "卸载方法 {1}（{3}）：{2}"},
  {Text::SettingsAbout, "Show or set the language of the Orvanta window", "查看或设置 Orvanta 窗口的语言"},
  {Text::LanguageOption, "zh, en, or system to follow the system's language", "zh、en，或 system（跟随系统语言）"},
  {Text::PolicyAbout, "Show or change a tool's update policy", "查看或修改工具的更新策略"},
  {Text::SkipVersionOption, "Do not offer this version", "不再提供此版本"},
  {Text::ClearSkipOption, "Offer the skipped version again", "重新提供已跳过的版本"},
  {Text::IgnoreUpdatesOption, "true to offer no updates for this tool, false to offer them again", "true：不再提供此工具的更新；false：恢复提供"},
  {Text::MinAgeOption, "Offer only versions published at least this many days ago", "只提供发布至少这么多天的版本"},
  {Text::SkipNotBoth, "Use --skip-version or --clear-skip, not both", "--skip-version 与 --clear-skip 不能同时使用"},
  {Text::LanguageLine, "Language of the window: {1}", "窗口语言：{1}"},
  {Text::LanguageFollowsSystem, "follows the system ({1})", "跟随系统（{1}）"},
  {Text::PolicySkip, "Skipped version: {1}", "跳过的版本：{1}"},
  {Text::PolicyIgnore, "Updates ignored: {1}", "忽略更新：{1}"},
  {Text::PolicyMinAge, "Minimum release age: {1} days", "最短发布天数：{1} 天"},
  {Text::None, "none", "无"},
  {Text::Yes, "yes", "是"},
  {Text::No, "no", "否"},
  {Text::JsonOption, "Print replies and events as JSON lines, as orvanta-headless does", "以 JSON 行输出回复和事件（与 orvanta-headless 相同）"},
  {Text::MethodOption, "Method number, counted from 1 (default: the first for this system)", "方法编号，从 1 开始（默认：本系统的第一个方法）"},
  {Text::ToolArgument, "Tool id, for example claude-code", "工具 ID，例如 claude-code"},
  {Text::AllOption, "Update every tool that has an update offered", "更新所有有可用更新的工具"},
  {Text::LimitOption, "How many tasks to list (default 50)", "列出的任务数（默认 50）"},
  {Text::RecordArgument, "Record id as the history command lists it, the start of exactly one, or last for the newest", "记录 ID（见 history 命令），或只属于一条记录的 ID 开头，或 last（最新的一条）"},
  {Text::UnknownTool, "Unknown tool: {1} (known tools: {2})", "未知工具：{1}（可用工具：{2}）"},
  {Text::UnknownMethod, "{1} has no {2} method {3} on this system (it has {4})", "{1} 在此系统上没有{2}方法 {3}（共 {4} 个）"},
  {Text::NoMethods, "{1} has no {2} method on this system", "{1} 在此系统上没有{2}方法"},
  {Text::NameToolOrAll, "Name a tool to update, or use --all", "请指定要更新的工具，或使用 --all"},
  {Text::ToolOrAllNotBoth, "Name a tool or use --all, not both", "请指定工具或使用 --all，不能同时使用"},
  {Text::Installing, "Installing {1} (method {2}: {3})", "正在安装 {1}（方法 {2}：{3}）"},
  {Text::Uninstalling, "Uninstalling {1} (method {2}: {3})", "正在卸载 {1}（方法 {2}：{3}）"},
  {Text::Updating, "Updating {1} from {2} to {3}", "正在更新 {1}：{2} → {3}"},
  {Text::Installed, "{1} {2} is installed", "{1} {2} 已安装"},
  {Text::InstalledButNotFound, "The script ended with exit code 0, but {1} was not found: {2}", "脚本以退出码 0 结束，但未找到 {1}：{2}"},
  {Text::Uninstalled, "{1} is uninstalled", "{1} 已卸载"},
  {Text::ExitedWith, "{1} failed: the script ended with exit code {2}", "{1} 失败：脚本以退出码 {2} 结束"},
  {Text::TaskFailed, "{1} failed: {2}", "{1} 失败：{2}"},
  {Text::Cancelling, "Interrupted: cancelling the task and every process it started", "已中断：正在取消任务及其启动的所有进程"},
  {Text::Cancelled, "Cancelled.", "已取消。"},
  {Text::Interrupted, "Interrupted.", "已中断。"},
  {Text::HeaderTool, "TOOL", "工具"},
  {Text::HeaderName, "NAME", "名称"},
  {Text::HeaderStatus, "STATUS", "状态"},
  {Text::HeaderVersion, "VERSION", "版本"},
  {Text::HeaderUpdate, "UPDATE", "更新"},
  {Text::StatusInstalled, "installed", "已安装"},
  {Text::StatusNotInstalled, "not installed", "未安装"},
  {Text::StatusUnchecked, "not checked", "未检测"},
  {Text::HelpUsage, "Usage", "用法"},
  {Text::HelpOptionsWord, "OPTIONS", "选项"},
  {Text::HelpSubcommandWord, "SUBCOMMAND", "子命令"},
  {Text::HelpPositionals, "Positionals", "位置参数"},
  {Text::HelpRequired, "REQUIRED", "必需"},
  {Text::HelpOptions, "Options", "选项"},
  {Text::HelpSubcommands, "Subcommands", "子命令"},
  {Text::OutputFailed, "Could not write to standard output: {1}", "无法写入标准输出：{1}"},
  {Text::LogCancelled, "The task was cancelled; its log holds {1}", "该任务已取消；其日志共 {1}"},
  {Text::ExternallyManagedHint, "Hint: this Python's environment is managed by the system (externally-managed-environment), so pip will not install into it. Install into a virtual environment (python3 -m venv) or use pipx.", "提示: Python 环境由系统管理 (externally-managed-environment)，pip 不能直接安装。请在虚拟环境中安装（python3 -m venv），或改用 pipx。"},
  {Text::EaccesHint, "Hint: npm's global install folder is not writable (EACCES). Use a folder of your own as npm's prefix, for example run `npm config set prefix ~/.local`, make sure ~/.local/bin is on PATH, and try again.", "提示: npm 的全局安装目录不可写 (EACCES)。请改用用户目录作为 npm 前缀，例如运行 `npm config set prefix ~/.local`，并确保 ~/.local/bin 在 PATH 中，然后重试。"},
  {Text::LogIncomplete, "This log is incomplete: writing it failed (no space left, an I/O error) or it reached its size limit", "此日志不完整：写入失败（磁盘空间不足或 I/O 错误）或已达到大小上限"},
  {Text::VerifyInstalled, "{1}: installed, {2}", "{1}：已安装，{2}"},
  {Text::VerifyNotInstalled, "{1}: not installed ({2})", "{1}：未安装（{2}）"},
  {Text::UpToDate, "{1} is up to date ({2})", "{1} 已是最新版本（{2}）"},
  {Text::NotInstalled, "{1} is not installed", "{1} 未安装"},
  {Text::NothingToUpdate, "Nothing to update.", "没有需要更新的工具。"},
  {Text::UpdateSummary, "Updated: {1}. Failed: {2}. Up to date or skipped: {3}.", "已更新：{1}。失败：{2}。已是最新或跳过：{3}。"},
  {Text::CouldNotCheck, "{1}: could not be checked: {2}", "{1}：无法检查：{2}"},
  {Text::Skipped, "{1}: skipped: {2}", "{1}：已跳过：{2}"},
  {Text::HeldBackAge, "{1}: {2} is held back by the minimum release age until {3}", "{1}：{2} 因最短发布天数暂缓，直到 {3}"},
  {Text::HeldBackSkipped, "{1}: {2} is skipped by its update policy", "{1}：{2} 已按更新策略跳过"},
  {Text::HeldBackIgnored, "{1}: updates are ignored by its update policy ({2} is available)", "{1}：更新策略忽略更新（可用 {2}）"},
  {Text::HeldBackEngine, "{1}: {2} needs a newer Node.js than this machine has", "{1}：{2} 需要更新版本的 Node.js"},
  {Text::SectionPrerequisites, "Prerequisites", "前置依赖"},
  {Text::SectionEnvironment, "Environment", "环境"},
  {Text::SectionApiKeys, "API keys", "API 密钥"},
  {Text::PrerequisiteOk, "ok", "满足"},
  {Text::PrerequisiteMissing, "missing", "缺失"},
  {Text::PrerequisiteTooOld, "too old", "版本过低"},
  {Text::Required, "needs {1}", "需要 {1}"},
  {Text::KeySet, "set", "已设置"},
  {Text::KeyNotSet, "not set", "未设置"},
  {Text::SystemLabel, "System", "系统"},
  {Text::NotFound, "not found", "未找到"},
  {Text::HeaderStarted, "STARTED (UTC)", "开始时间 (UTC)"},
  {Text::HeaderKind, "KIND", "类型"},
  {Text::HeaderOutcome, "OUTCOME", "结果"},
  {Text::HeaderDuration, "DURATION", "耗时"},
  {Text::HeaderRecord, "RECORD", "记录"},
  {Text::NoHistory, "No tasks recorded yet.", "还没有任务记录。"},
  {Text::KindInstall, "install", "安装"},
  {Text::KindUninstall, "uninstall", "卸载"},
  {Text::KindUpdate, "update", "更新"},
  {Text::OutcomeSucceeded, "succeeded", "成功"},
  {Text::OutcomeFailed, "failed", "失败"},
  {Text::OutcomeCancelled, "cancelled", "已取消"},
  {Text::OutcomeUnverified, "unverified", "未验证"},
  {Text::OutcomeRunning, "running", "运行中"},
  {Text::OutcomeInterrupted, "interrupted", "已中断"},
  {Text::StderrMark, "stderr", "stderr"},
  {Text::Elapsed, "{1} s", "{1} 秒"},
  {Text::OpenFolderOption, "Show the folder of the task logs in the file manager", "在文件管理器中打开任务日志文件夹"},
  {Text::OpenedLogFolder, "The log folder is open: {1}", "已打开日志文件夹：{1}"},
  {Text::LogFolderIs, "The log folder is {1}", "日志文件夹：{1}"},
  {Text::DoctorToolArgument, "A tool to diagnose: which copy runs, what it hides and needs, what is wrong", "要诊断的工具：运行的是哪个副本、它遮住了什么、需要什么、哪里有问题"},
  {Text::SectionCopies, "Copies on PATH", "PATH 中的副本"},
  {Text::SectionFindings, "Findings", "发现的问题"},
  {Text::SectionTools, "Tools", "工具"},
  {Text::NoCopies, "  no {1} command on PATH", "  PATH 中没有 {1} 命令"},
  {Text::CopyRuns, "runs", "运行此副本"},
  {Text::CopyDangling, "leads nowhere", "指向不存在的文件"},
  {Text::CopyCannotRun, "cannot run", "无法运行"},
  {Text::FixLine, "fix: {1}", "修复：{1}"},
  {Text::SeverityError, "error", "错误"},
  {Text::SeverityWarning, "warning", "警告"},
  {Text::SeverityInfo, "info", "提示"},
  {Text::NoProblems, "{1}: no problems found", "{1}：没有发现问题"},
  {Text::ProblemsFound, "{1}: {2} (orvanta-cli doctor {3})", "{1}：{2}（orvanta-cli doctor {3}）"},
  {Text::FindingShadowed, "{1} ({2}) is found first; {3} ({4}) is not used", "先找到的是 {1}（{2}），{3}（{4}）不会被使用"},
  {Text::FindingDangling, "{1} is a link that leads nowhere", "{1} 是指向不存在文件的链接"},
  {Text::FindingCannotRun, "{1} cannot run", "{1} 无法运行"},
  {Text::FindingMissing, "{1} is not installed; {3} needs {2}", "未安装 {1}；{3} 需要 {2}"},
  {Text::FindingTooOld, "{1} {3} is older than the {2} {4} needs", "{1} {3} 版本过低，{4} 需要 {2}"},
  {Text::FindingPrefix, "npm's global folder {1} cannot be written by this user", "当前用户无法写入 npm 的全局目录 {1}"},
  {Text::FindingKey, "{1} is not set", "未设置 {1}"},
  {Text::UsingMatchingMethod, "{1}: uninstall method {2} ({3}) removes the copy that runs ({4}, {5})", "{1}：卸载方法 {2}（{3}）会移除正在运行的副本（{4}，{5}）"},
  {Text::NoMatchingMethod, "No uninstall method of {1} removes the copy that runs here; choose one with --method:", "{1} 没有能移除此处正在运行的副本的卸载方法；请用 --method 选择："},
  {Text::MethodListLine, "  {1}  {2}", "  {1}  {2}"},
  {Text::VersionsAbout, "List the versions of a tool that can be installed, newest first", "列出工具可安装的版本（最新的在前）"},
  {Text::RollbackAbout, "Go back to the version a tool had before its last update", "回到工具上次更新之前的版本"},
  {Text::VersionOption, "Install this version with npm (see the versions command)", "用 npm 安装此版本（见 versions 命令）"},
  {Text::MethodOrVersion, "Use --method or --version, not both: a chosen version is installed with npm", "--method 与 --version 不能同时使用：选定的版本通过 npm 安装"},
  {Text::InstallingVersion, "Installing {1} {2} with npm", "正在通过 npm 安装 {1} {2}"},
  {Text::RollingBack, "Rolling {1} back to {2}", "正在将 {1} 回滚到 {2}"},
  {Text::RolledBack, "{1} {2} will not be offered again until you clear it: orvanta-cli policy {3} --clear-skip", "之后不再提供 {1} {2}，除非清除：orvanta-cli policy {3} --clear-skip"},
  {Text::HeaderPublished, "PUBLISHED", "发布日期"},
  {Text::HeaderNotes, "NOTES", "说明"},
  {Text::MarkPrerelease, "pre-release", "预发布"},
  {Text::MarkInstalled, "installed", "已安装"},
  {Text::MarkNeedsNode, "needs Node.js {1}", "需要 Node.js {1}"},
  {Text::UninstallMethodOption, "Method number, counted from 1 (default: the method that removes the copy that runs, npm's in that copy's prefix for an npm copy; one that deletes the settings folder only when it removes that copy too; when none does, the methods are listed and the exit status is 2)", "方法编号，从 1 开始（默认：能移除正在运行的副本的方法，npm 副本用 npm 的方法，作用于该副本的前缀；会删除配置目录的方法只在它也移除该副本时才会选用；没有这样的方法时列出所有方法，退出码为 2）"},
  {Text::DryRunOption, "Print the plan (the copy that runs, the copy the method acts on, the version, the script, the expected outcome, the warnings) and change nothing", "打印计划（正在运行的副本、方法作用的副本、版本、脚本、预期结果、警告），不做任何更改"},
  {Text::KindDowngrade, "downgrade", "降级"},
  {Text::KindReinstall, "reinstall", "重新安装"},
  {Text::KindRollback, "rollback", "回滚"},
  {Text::Downgrading, "Downgrading {1} from {2} to {3}", "正在降级 {1}：{2} → {3}"},
  {Text::Reinstalling, "Reinstalling {1} (method {2}: {3})", "正在重新安装 {1}（方法 {2}：{3}）"},
  {Text::ReinstallingVersion, "Reinstalling {1} {2}", "正在重新安装 {1} {2}"},
  {Text::InstallingWith, "Installing {1} {2} (method {3}: {4})", "正在安装 {1} {2}（方法 {3}：{4}）"},
  {Text::UpdatingWith, "Updating {1} (method {2}: {3})", "正在更新 {1}（方法 {2}：{3}）"},
  {Text::UpdatedTo, "{1} updated to {2}", "{1} 已更新到 {2}"},
  {Text::DowngradedTo, "{1} downgraded to {2}", "{1} 已降级到 {2}"},
  {Text::ReinstalledAt, "{1} reinstalled at {2}", "{1} 已重新安装，版本 {2}"},
  {Text::RolledBackTo, "{1} rolled back to {2}", "{1} 已回滚到 {2}"},
  {Text::UnchangedCopy, "{1} unchanged: the copy that runs is the same file at {2} ({3})", "{1} 未改变：正在运行的副本仍是同一个文件，版本 {2}（{3}）"},
  {Text::HiddenCopy, "{1}: a copy was put in place, but {2} ({3}) still runs first", "{1}：已放置一个副本，但先运行的仍是 {2}（{3}）"},
  {Text::HiddenAfterUninstall, "{1}: a copy was removed, but {2} ({3}) still runs", "{1}：已移除一个副本，但 {2}（{3}）仍在运行"},
  {Text::WrongVersionRuns, "{1}: the copy that runs ({2}) answers {3} instead of {4}", "{1}：正在运行的副本（{2}）回答的版本是 {3}，而不是 {4}"},
  {Text::SeeDoctor, "See which copy runs and why: orvanta-cli doctor {1}", "查看运行的是哪个副本及原因：orvanta-cli doctor {1}"},
  {Text::HintVendorUnreachable, "Hint: the vendor's download host could not be reached; npm's method installs from npm's registry instead: orvanta-cli install {1} --method {2}", "提示: 无法连接厂商的下载服务器；npm 方法改从 npm 仓库安装：orvanta-cli install {1} --method {2}"},
  {Text::HintVendorUnreachableNoNpm, "Hint: the vendor's download host could not be reached; check the network and try again", "提示: 无法连接厂商的下载服务器；请检查网络后重试"},
  {Text::HintEbadengine, "Hint: npm warned that this version needs another Node.js (EBADENGINE); the versions that run here: orvanta-cli versions {1}", "提示: npm 警告此版本需要其他版本的 Node.js (EBADENGINE)；可在此运行的版本：orvanta-cli versions {1}"},
  {Text::WarningLine, "Warning: {1}", "警告：{1}"},
  {Text::WarningOtherCopy, "the method works on a {1} copy; the copy that runs is {2} ({3})", "此方法作用于 {1} 副本；正在运行的副本是 {2}（{3}）"},
  {Text::WarningSettingsDeleted, "the method deletes the tool's settings folder while {1} stays", "此方法会删除工具的配置目录，而 {1} 仍会保留"},
  {Text::WarningEngine, "{1} needs Node.js {2} and this machine has {3}", "{1} 需要 Node.js {2}，而本机是 {3}"},
  {Text::WarningEngineChosen, "{1} needs Node.js {2} and this machine has {3}: installing {4}, the newest that runs here", "{1} 需要 Node.js {2}，而本机是 {3}：改为安装可在此运行的最新版本 {4}"},
  {Text::ChoiceMethod, "use --method {1}", "请用 --method {1}"},
  {Text::ChoiceVersion, "use --version {1}", "请用 --version {1}"},
  {Text::PlanHeading, "Plan: {1} {2}", "计划：{1} {2}"},
  {Text::PlanRuns, "  Runs now:    {1} ({2}, {3})", "  当前运行：  {1}（{2}，{3}）"},
  {Text::PlanRunsNothing, "  Runs now:    nothing", "  当前运行：  无"},
  {Text::PlanActsOn, "  Acts on:     {1} ({2})", "  作用于：    {1}（{2}）"},
  {Text::PlanActsOnNew, "  Acts on:     a new {1} copy", "  作用于：    新的 {1} 副本"},
  {Text::PlanPrefix, "  npm prefix:  {1}", "  npm 前缀：  {1}"},
  {Text::PlanPrefixNpmOwn, "  npm prefix:  npm's own", "  npm 前缀：  npm 自己的前缀"},
  {Text::PlanVersion, "  Version:     {1}", "  版本：      {1}"},
  {Text::PlanVersionUnknown, "  Version:     known once it has run", "  版本：      运行后才知道"},
  {Text::PlanMethod, "  Method:      {1} ({2})", "  方法：      {1}（{2}）"},
  {Text::PlanScript, "  Script ({1}):", "  脚本（{1}）："},
  {Text::PlanEnv, "  Sets:        {1}={2}", "  设置：      {1}={2}"},
  {Text::PlanExpected, "  Expected:    {1}", "  预期结果：  {1}"},
  {Text::PlanNothingChanged, "Nothing was changed (--dry-run).", "未做任何更改（--dry-run）。"},
  {Text::NotRunUnreachable, "{1}: not updated: the update would not reach the copy that runs", "{1}：未更新：此更新到达不了正在运行的副本"},
  {Text::OutcomeInstalled, "installed", "已安装"},
  {Text::OutcomeUpdated, "updated", "已更新"},
  {Text::OutcomeDowngraded, "downgraded", "已降级"},
  {Text::OutcomeReinstalled, "reinstalled", "已重新安装"},
  {Text::OutcomeRolledBack, "rolled back", "已回滚"},
  {Text::OutcomeUninstalled, "uninstalled", "已卸载"},
  {Text::OutcomeUnchanged, "unchanged", "未改变"},
  {Text::OutcomeHidden, "hidden by another copy", "被其他副本遮住"},
  {Text::OutcomeNotFound, "not found afterwards", "之后未找到"},
  {Text::OutcomeWrongVersion, "wrong version", "版本不符"},
  {Text::HeaderVersions, "VERSIONS", "版本变化"},
  {Text::HeldBackCell, "{1} held back", "{1}（暂缓）"},
  {Text::MarkSkipped, "skipped", "已跳过"},
  {Text::CountSeparator, ", ", "，"},
  {Text::CountErrorOne, "{1} error", "{1} 个错误"},
  {Text::CountErrors, "{1} errors", "{1} 个错误"},
  {Text::CountWarningOne, "{1} warning", "{1} 个警告"},
  {Text::CountWarnings, "{1} warnings", "{1} 个警告"},
  {Text::CountNoteOne, "{1} note", "{1} 个提示"},
  {Text::CountNotes, "{1} notes", "{1} 个提示"},
  {Text::CountLineOne, "{1} line", "{1} 行"},
  {Text::CountLines, "{1} lines", "{1} 行"},
  {Text::DurationSeconds, "{1} s", "{1} 秒"},
  {Text::DurationMinutes, "{1} min {2} s", "{1} 分 {2} 秒"},
  {Text::LogHeading, "Task: {1} {2}", "任务：{1} {2}"},
  {Text::LogRecord, "  Record:     {1}", "  记录：      {1}"},
  {Text::LogMethod, "  Method:     {1} ({2})", "  方法：      {1}（{2}）"},
  {Text::LogMethodNpm, "  Method:     npm, no method of the catalog", "  方法：      npm，不是目录中的方法"},
  {Text::LogScript, "  Script:", "  脚本："},
  {Text::LogStarted, "  Started:    {1} UTC", "  开始时间：  {1} UTC"},
  {Text::LogDuration, "  Duration:   {1}", "  耗时：      {1}"},
  {Text::LogExitCode, "  Exit code:  {1}", "  退出码：    {1}"},
  {Text::LogOutcome, "  Outcome:    {1}", "  结果：      {1}"},
  {Text::LogVersions, "  Versions:   {1}", "  版本变化：  {1}"},
  {Text::LogOutput, "Output:", "输出："},
  {Text::AmbiguousRecord, "{1} is the start of {2} records; give more of the id:", "{1} 是 {2} 条记录 ID 的开头；请再多给出几位："},
  {Text::AmbiguousRecordLine, "  {1}  {2}  {3}  {4}", "  {1}  {2}  {3}  {4}"},
  {Text::AmbiguousRecordMore, "  … and {1} more", "  … 另有 {1} 条"},
  {Text::CheckAbout, "Check every tool for updates under its policy and print the offers", "按各工具的更新策略检查更新并列出可用更新"},
  {Text::NotifyOption, "Tell the desktop of new offers, once for the same offers", "在桌面上通知新的可用更新，相同的更新只通知一次"},
  {Text::ApplyOption, "Install the offers of tools whose policy has automatic updates on", "为更新策略中开启了自动更新的工具安装可用更新"},
  {Text::AutoUpdateOption, "Let background checks install this tool's updates (on or off)", "允许后台检查自动安装此工具的更新（on 或 off）"},
  {Text::BackgroundChecksOption, "Check for updates daily while the window is closed (on or off)", "在窗口关闭时每天检查更新（on 或 off）"},
  {Text::AtLoginOption, "With --background-checks on: check once at each login instead", "与 --background-checks on 一起使用：改为每次登录时检查一次"},
  {Text::AtLoginNeedsOn, "--at-login needs --background-checks on", "--at-login 需要与 --background-checks on 一起使用"},
  {Text::OfferLine, "{1}: {2} → {3}", "{1}：{2} → {3}"},
  {Text::NothingOffered, "No updates offered.", "没有可用的更新。"},
  {Text::AutoUpdateOff, "{1}: not installed: automatic updates are off for it (orvanta-cli policy {2} --auto-update on)", "{1}：未安装：此工具的自动更新已关闭（orvanta-cli policy {2} --auto-update on）"},
  {Text::NoticeFailed, "The desktop notification could not be sent: {1}", "无法发送桌面通知：{1}"},
  {Text::NoticeSent, "Notified the desktop.", "已发送桌面通知。"},
  {Text::NoticeKnown, "These offers were announced before: no new notification.", "这些更新已经通知过：不再重复通知。"},
  {Text::NoticeOffersSummary, "Updates available: {1}", "有可用更新：{1}"},
  {Text::NoticeUpdatedSummary, "Updated: {1}", "已更新：{1}"},
  {Text::NoticeOpen, "Open Orvanta", "打开 Orvanta"},
  {Text::WindowNotStarted, "The Orvanta window could not be started: {1}", "无法启动 Orvanta 窗口：{1}"},
  {Text::PolicyAuto, "Automatic updates: {1}", "自动更新：{1}"},
  {Text::BackgroundLine, "Background checks: {1}", "后台检查：{1}"},
  {Text::BackgroundDaily, "on, daily", "已开启，每天一次"},
  {Text::BackgroundAtLogin, "on, once at each login", "已开启，每次登录时一次"},
  {Text::BackgroundOff, "off", "已关闭"},
  {Text::BackgroundUnavailable, "Daily checks are not available here: {1}", "此处无法每天检查：{1}"},
  {Text::OfferAtLogin, "To check once at each login instead: orvanta-cli settings --background-checks on --at-login", "若要改为每次登录时检查一次：orvanta-cli settings --background-checks on --at-login"},
  {Text::ServeAbout, "Show the page in your own browser, served on 127.0.0.1 until Ctrl-C", "在自己的浏览器中显示页面（仅在 127.0.0.1 上提供，按 Ctrl-C 结束）"},
  {Text::PortOption, "The port to listen on (0: any free port)", "监听的端口（0：任一空闲端口）"},
  {Text::NoOpenOption, "Print the address without opening the browser", "只打印地址，不打开浏览器"},
  {Text::ServeRunningAlready, "orvanta-cli serve is already running (process {1}): its page is at the address above.", "orvanta-cli serve 已在运行（进程 {1}）：其页面地址见上一行。"},
  {Text::ServeCannotListen, "Cannot listen on 127.0.0.1:{1}: {2}", "无法在 127.0.0.1:{1} 上监听：{2}"},
  {Text::ServeNoToken, "Cannot draw a token from the system's random source: {1}", "无法从系统的随机源取得令牌：{1}"},
  {Text::ServeCannotRecord, "Cannot write {1} ({2}): a second orvanta-cli serve will not find this one.", "无法写入 {1}（{2}）：再次运行 orvanta-cli serve 时将找不到此服务。"},
  {Text::ServeCannotOpenBrowser, "Cannot open the browser ({1}): open the address above yourself.", "无法打开浏览器（{1}）：请自行打开上面的地址。"},
  {Text::ServeStopped, "Stopped serving the page.", "已停止提供页面。"},
  {Text::ServeWaiting, "Stopped serving the page; {1} still running, and orvanta-cli exits when they end. Press Ctrl-C again to cancel them.", "已停止提供页面；仍有 {1}在运行，结束后 orvanta-cli 退出。再按一次 Ctrl-C 可取消它们。"},
  {Text::ServeCancelling, "Cancelling the running tasks.", "正在取消运行中的任务。"},
  {Text::CountTaskOne, "{1} task", "{1} 个任务"},
  {Text::CountTasks, "{1} tasks", "{1} 个任务"},
};
// clang-format on

std::atomic<Language> chosen{Language::En};

}  // namespace

// Affects only texts made from now on. Strings already returned keep the language they were made
// in, so a table built across a change would mix both. The value is atomic, so another thread may
// be making texts meanwhile.
void set_language(Language language) { chosen = language; }
// For callers that choose something by language themselves. The answer can be out of date as soon
// as it is returned if another thread calls set_language().
Language language() { return chosen; }

// Arguments are given by position: the first fills {1}, the second {2}. For example,
// say(Text::DurationMinutes, {"2", "5"}) gives "2 min 5 s" in English. The views need to live only
// for the call, because the result is a string of its own; a temporary such as std::to_string(n)
// in the braces is therefore fine. Arguments are made visible on the way in, so colour has to be
// put on the finished text: an argument that is already painted would show its "^[[32m" as
// characters. ProgressLine::redraw() paints the result of say() for this reason.
std::string say(Text key, std::initializer_list<std::string_view> args) {
  // A plain search from the top, so the table need not follow the order of the enum and a new row
  // can go beside related ones. The progress line comes through here at each redraw, which the
  // short table makes cheap enough.
  for (const Row& row : kTexts) {
    if (row.key == key) return say_in(row.en, row.zh, args);
  }
  // A key without a row gives an empty text and no error, and nothing here checks the table
  // against the enum when it is built. Whoever adds a key has to add its row too, or the message
  // silently disappears from the output.
  return "";
}

// Fills the pattern of the current language, for say() and for callers that bring their own pair
// of texts. Both pointers must be valid strings ending in NUL, as neither is checked. Characters
// of the pattern are copied as they are, without visible(), so text from outside belongs in `args`
// and never in `en` or `zh`. The pattern is read once from left to right and arguments go straight
// to `out`; an argument that itself contains "{2}" is therefore printed with those characters and
// not filled in again.
std::string say_in(const char* en, const char* zh, std::initializer_list<std::string_view> args) {
  // The language is read once for the whole text, so a change on another thread cannot mix two
  // patterns in one sentence.
  const char* pattern = chosen == Language::Zh ? zh : en;
  std::string out;
  // Going byte by byte is right for Chinese too: in UTF-8 the bytes of a character outside ASCII
  // are all 0x80 or above, so none of them can be taken for a brace or a digit.
  for (const char* p = pattern; *p != '\0'; ++p) {
    // The order of these tests keeps the reads inside the pattern. If "{" is its last character,
    // p[1] is the closing NUL, which fails the comparison with '1', and p[2] is not read. Only {1}
    // to {9} are placeholders, so a message can take nine arguments at most; "{0}", "{10}" and a
    // lone brace are copied as ordinary text.
    if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
      // Placeholders count from 1 and arguments from 0, so {1} gives index 0. An index past the
      // end of `args` adds nothing, and the placeholder vanishes from the text: a forgotten
      // argument shows as a gap, not as "{2}". Since visible() is called with its defaults, a line
      // break in an argument becomes "^J" and the message keeps to one line.
      const std::size_t index = static_cast<std::size_t>(p[1] - '1');
      // An argument may come from outside (a tool's version, npm's error).
      if (index < args.size()) out += visible(*(args.begin() + index));
      // Together with the loop's ++p this steps over all three characters. For "{1} s" with "12",
      // `out` becomes "12", the next character looked at is the space, and the result is "12 s".
      p += 2;
      continue;
    }
    out += *p;
  }
  return out;
}

// The count and its noun as one phrase, which can then be an argument of a longer message. `one`
// and `many` must be the two rows of the same noun, each taking the number as {1}; passing
// CountErrorOne with CountWarnings would compile and give the wrong word.
std::string say_count(std::size_t n, Text one, Text many) {
  // Only exactly 1 takes the singular, so 0 reads "0 errors", as English wants. Chinese has the
  // same wording in both rows of such a pair, and needs no case of its own here.
  return say(n == 1 ? one : many, {std::to_string(n)});
}

namespace {

// The Chinese sentence for one error code. It has no placeholders and takes the place of the whole
// message, so whatever details the back end put in are not shown in Chinese. A code whose message
// names something the user needs, such as a path or a system error, should stay out of the table.
// As in the table above, the first row with a code is the one used.
struct Wording {
  ErrorCode code;
  const char* zh;
};

// Codes whose meaning is whole without the message's details. English keeps
// the back end's own message, which is the same text or says more.
// clang-format off
constexpr Wording kWordings[] = {
  {ErrorCode::ToolNotFound, "未找到该工具"},
  {ErrorCode::MethodNotFound, "此系统没有该安装或卸载方法"},
  {ErrorCode::NoRunningTask, "没有正在运行的任务"},
  {ErrorCode::TooManyTasks, "正在运行的任务过多"},
  {ErrorCode::ProgramNotFound, "找不到要运行的程序"},
  {ErrorCode::NpmNotFound, "未找到 npm"},
  {ErrorCode::NpmMalformed, "npm 的回答无法读取"},
  {ErrorCode::RegistryUnreachable, "无法连接软件包仓库（是否离线？）"},
  {ErrorCode::RegistryMalformed, "软件包仓库的回答无法读取"},
  {ErrorCode::NoUpdateOffered, "此工具没有可用的更新"},
  {ErrorCode::SourceNotUpdatable, "此工具的安装来源无法在这里更新"},
  {ErrorCode::RecordNotFound, "未找到该记录"},
  {ErrorCode::NoVersionList, "此工具没有版本列表"},
  {ErrorCode::VersionNotFound, "此工具没有该版本"},
  {ErrorCode::EngineTooOld, "此版本需要更新的 Node.js"},
  {ErrorCode::NoRollback, "此工具没有可以回滚的更新"},
  {ErrorCode::ToolBusy, "此工具已有任务在运行"},
  {ErrorCode::NoMatchingMethod, "没有能移除正在运行的副本的卸载方法"},
  {ErrorCode::NoScheduler, "此处没有运行用户级 systemd，无法安排每天检查"},
};
// clang-format on

}  // namespace

// The text to show for an error. In English this is the message as the back end gave it; in
// Chinese it is the fixed sentence for the code, where the table has one. The result may still
// hold control characters when it comes from the message, so it has to pass through visible()
// before it reaches a terminal. Handing it to say() as an argument does that, for example as {2}
// of TaskFailed.
std::string worded(const Err& err) {
  if (chosen == Language::Zh) {
    // A code that is not listed is no error: the loop ends and the message below is used, so a
    // Chinese text can carry an English reason. That keeps a newly added code readable before it
    // has a wording.
    for (const Wording& w : kWordings) {
      if (w.code == err.code) return w.zh;
    }
  }
  return err.message;  // made visible where it is written
}

}  // namespace orvanta::cli

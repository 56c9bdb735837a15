// The page's texts: every text it writes, by name, in both languages, and the language it speaks.
// "{name}" marks where a value goes. The Chinese ones are the product's own wording and stay
// exactly as they are.

import { ERROR_CODES } from './error_codes.js';

export const TEXTS = {
  appTitle: { zh: 'Orvanta', en: 'Orvanta' },
  subtitle: { zh: '一键安装 5 款主流 AI 编码 CLI', en: 'Install 5 popular AI coding CLIs in one click' },
  envCheck: { zh: '环境检测', en: 'Environment check' },
  refresh: { zh: '刷新', en: 'Refresh' },
  history: { zh: '历史', en: 'History' },
  exportBundle: { zh: '导出', en: 'Export' },
  importBundle: { zh: '导入', en: 'Import' },
  bundleTitle: { zh: '导入工具清单', en: 'Import a tool bundle' },
  bundleHint: {
    zh: '勾选的工具将依次处理：缺少的安装，版本不同的改为清单中的版本，并按清单设置更新策略。',
    en: 'The ticked tools are handled one after another: missing ones installed, other versions changed to the bundle’s, update policies set as the bundle has them.',
  },
  bundleApply: { zh: '应用所选', en: 'Apply selected' },
  bundleNothing: { zh: '本机已与清单一致，无需更改。', en: 'This machine already matches the bundle: nothing to change.' },
  bundleStepInstall: { zh: '安装 {version}（npm）', en: 'Install {version} (npm)' },
  bundleStepInstallNewest: {
    zh: '用{source}安装（安装其最新版本，不一定是 {version}）',
    en: 'Install with: {source} (installs its newest version, not necessarily {version})',
  },
  bundleStepChange: { zh: '{installed} → {version}（npm）', en: '{installed} → {version} (npm)' },
  bundleStepChangeNewest: {
    zh: '{installed} → 最新版本（{source}，清单中为 {version}）',
    en: '{installed} → its newest version ({source}; the bundle has {version})',
  },
  bundleStepKeep: { zh: '{version} 已一致', en: '{version} matches' },
  bundleStepLeave: { zh: '保持 {installed}（清单中为 {version}）：{err}', en: 'Stays at {installed} (the bundle has {version}): {err}' },
  bundleStepRefused: { zh: '无法达到 {version}：{err}', en: 'Cannot reach {version}: {err}' },
  bundleStepPolicy: { zh: '设置更新策略', en: 'sets the update policy' },
  bundleStarting: { zh: '按清单处理 {name}（{version}）…', en: 'Applying the bundle to {name} ({version})…' },
  bundleApplying: { zh: '正在应用清单：{name}（{place}/{total}）…', en: 'Applying the bundle: {name} ({place} of {total})…' },
  bundleNothingLeft: { zh: '已与清单一致，没有要运行的任务', en: 'Already matches the bundle: nothing to run' },
  bundleDone: { zh: '清单应用结束：{ok}/{total} 个成功', en: 'Bundle applied: {ok} of {total} succeeded' },
  bundleExported: { zh: '已将 {count} 个工具导出到 {path}', en: 'Exported {count} tools to {path}' },
  bundleExportedLeftOut: {
    zh: '已将 {count} 个工具导出到 {path}；未导出（无法读取版本）：{tools}',
    en: 'Exported {count} tools to {path}; left out (version unreadable): {tools}',
  },
  bundleExportFailed: { zh: '导出失败：{err}', en: 'Export failed: {err}' },
  bundleImportFailed: { zh: '导入失败：{err}', en: 'Import failed: {err}' },
  bundleDevCannot: { zh: '开发模式下不能导出或导入清单', en: 'Bundles cannot be exported or imported in development mode' },
  about: { zh: '关于', en: 'About' },
  language: { zh: '界面语言', en: 'Language' },
  languageSystem: { zh: '跟随系统', en: 'System' },
  dashboardTitle: { zh: '可安装工具', en: 'Available tools' },
  dashboardHint: { zh: '点击任意卡片查看详情并开始安装', en: 'Open a card to see the tool and install it' },
  updateAll: { zh: '全部更新', en: 'Update all' },
  back: { zh: '← 返回', en: '← Back' },
  detailTitle: { zh: '工具详情', en: 'Tool details' },
  prerequisites: { zh: '前置条件', en: 'Prerequisites' },
  // The tool's state under its title.
  stateInstalled: { zh: '已安装 {version}', en: 'Installed {version}' },
  stateInstalledNoVersion: { zh: '已安装', en: 'Installed' },
  stateRuns: { zh: '运行的副本：{source} · {path}', en: 'Runs: {source} · {path}' },
  stateOffered: { zh: '可更新到 {version}', en: 'Update to {version}' },
  stateUpToDate: { zh: '已是最新', en: 'Up to date' },
  lastTask: { zh: '上次：{kind} · {outcome} · {time}', en: 'Last: {kind} · {outcome} · {time}' },
  viewLog: { zh: '查看日志', en: 'View log' },
  lastUnchanged: { zh: '没有变化', en: 'nothing changed' },
  lastHidden: { zh: '被另一副本遮住', en: 'hidden by another copy' },
  lastNotFound: { zh: '之后未找到', en: 'not found afterwards' },
  lastWrongVersion: { zh: '版本不符', en: 'wrong version' },
  taskMethod: { zh: '{method}：', en: '{method}: ' },
  prereqEmpty: { zh: '无特殊前置条件', en: 'No special prerequisites' },
  installMethod: { zh: '安装方法', en: 'Install method' },
  uninstallMethod: { zh: '卸载方法', en: 'Uninstall method' },
  uninstallHint: {
    zh: '以下为参考卸载命令，执行后将删除对应文件和配置。',
    en: 'The uninstall command below deletes the tool’s files and configuration.',
  },
  noInstallMethodOption: { zh: '当前操作系统暂不支持', en: 'Not available for this operating system' },
  noUninstallMethodOption: { zh: '当前操作系统暂不支持卸载', en: 'Uninstall not available for this operating system' },
  copy: { zh: '复制', en: 'Copy' },
  copied: { zh: '已复制', en: 'Copied' },
  install: { zh: '开始安装', en: 'Install' },
  cancel: { zh: '取消', en: 'Cancel' },
  verify: { zh: '验证安装', en: 'Verify' },
  uninstall: { zh: '卸载', en: 'Uninstall' },
  update: { zh: '更新', en: 'Update' },
  installedVersion: { zh: '已安装版本', en: 'Installed version' },
  source: { zh: '安装来源', en: 'Source' },
  latestVersion: { zh: '最新版本', en: 'Latest version' },
  offeredVersion: { zh: '可更新到', en: 'Update to' },
  skipVersion: { zh: '跳过此版本', en: 'Skip this version' },
  clearSkip: { zh: '取消跳过', en: 'Stop skipping' },
  skippedVersion: { zh: '已跳过版本 {version}', en: 'Skipped version {version}' },
  ignoreUpdates: { zh: '忽略此工具的更新', en: 'Ignore updates of this tool' },
  autoUpdate: { zh: '后台检查时自动安装此工具的更新', en: 'Install its updates in the background check' },
  backgroundChecks: { zh: '窗口关闭时每天检查更新', en: 'Check for updates daily while the window is closed' },
  backgroundLogin: { zh: '改为每次登录时检查', en: 'Check at each login instead' },
  backgroundAtLoginOn: { zh: '每次登录时检查一次更新', en: 'Updates are checked once at each login' },
  backgroundUnavailable: { zh: '此处无法每天检查：{reason}', en: 'Daily checks are not available here: {reason}' },
  backgroundReadFailed: { zh: '✗ 读取后台检查设置失败: {err}', en: '✗ Could not read the background checks: {err}' },
  backgroundChangeFailed: { zh: '✗ 更改后台检查失败: {err}', en: '✗ Could not change the background checks: {err}' },
  errNoScheduler: { zh: '此处没有运行用户级 systemd，无法安排每天检查', en: 'No user systemd is running here: the daily check cannot be scheduled' },
  minAgeBefore: { zh: '新版本发布满', en: 'Offer a new version' },
  minAgeAfter: { zh: '天后才提供更新', en: 'days after its release' },
  minAgeInvalid: { zh: '发布天数须为不小于 0 的整数', en: 'The days must be a whole number, 0 or more' },
  policyReadFailed: { zh: '✗ 读取更新策略失败: {err}', en: '✗ Could not read the update policy: {err}' },
  // Choosing a version, and going back to the one the last update replaced.
  chooseVersion: { zh: '选择版本', en: 'Choose a version' },
  pickVersion: { zh: '（请选择）', en: '(choose one)' },
  filterVersions: { zh: '筛选版本', en: 'Filter versions' },
  versionsMatching: { zh: '（{n} 个匹配）', en: '({n} matching)' },
  installVersion: { zh: '安装此版本', en: 'Install this version' },
  rollbackTo: { zh: '回滚到 {version}', en: 'Roll back to {version}' },
  versionInstalled: { zh: '已安装', en: 'installed' },
  versionPrerelease: { zh: '预发布', en: 'pre-release' },
  needsNode: { zh: '需要更新的 Node.js（{range}）', en: 'needs a newer Node.js ({range})' },
  needsNodeUnknown: { zh: '需要更新的 Node.js', en: 'needs a newer Node.js' },
  versionEngineHint: { zh: '无法安装 {version}：此版本{needs}', en: 'Cannot install {version}: it {needs}' },
  noVersionList: { zh: '此工具不从 npm 安装，没有版本列表', en: 'This tool is not installed from npm: no version list' },
  versionsFailed: { zh: '✗ 读取版本列表失败: {err}', en: '✗ Could not read the version list: {err}' },
  // The back end's refusals and failures, by their code; {message} is the back end's own English.
  errBundleInvalid: { zh: '这不是可以应用的清单文件，未做任何更改（{message}）', en: 'Not a bundle that can be applied; nothing was changed ({message})' },
  errNoFileChooser: { zh: '这里没有文件选择框', en: 'There is no file chooser here' },
  errToolNotFound: { zh: '未找到该工具', en: 'Tool not found' },
  errMethodNotFound: { zh: '此系统没有该安装或卸载方法', en: 'No such install or uninstall method for this system' },
  errNoRunningTask: { zh: '没有正在运行的任务', en: 'No running task' },
  errTooManyTasks: { zh: '正在运行的任务过多', en: 'Too many running tasks' },
  errToolBusy: { zh: '此工具已有任务在运行', en: 'A task for this tool is already running' },
  errNoMatchingMethod: { zh: '没有能删除正在运行的副本的卸载方法', en: 'No uninstall method removes the copy that runs' },
  errProgramNotFound: { zh: '找不到要运行的程序（{message}）', en: '{message}' },
  errNpmNotFound: { zh: '未找到 npm', en: 'npm was not found' },
  errNpmMalformed: { zh: 'npm 的回答无法读取', en: 'npm gave a malformed answer' },
  errRegistryUnreachable: { zh: '无法连接软件包仓库（是否离线？）', en: 'The package registry could not be reached (offline?)' },
  errRegistryMalformed: { zh: '软件包仓库的回答无法读取', en: 'The package registry gave a malformed answer' },
  errOutputTooLarge: { zh: '命令的输出超过 1 MB', en: 'The command wrote more than 1 MB of output' },
  errVersionUnreadable: { zh: '无法读取已安装的版本', en: 'The installed version could not be read' },
  errNoUpdateOffered: { zh: '此工具没有可用的更新（{message}）', en: '{message}' },
  errSourceNotUpdatable: { zh: '此工具的安装来源无法在这里更新', en: 'This tool’s source cannot be updated here' },
  errNoVersionList: { zh: '此工具没有版本列表', en: 'No version list for this tool' },
  errVersionNotFound: { zh: '此工具没有该版本', en: 'Version not found for this tool' },
  errEngineTooOld: { zh: '此版本需要更新的 Node.js', en: 'This version needs a newer Node.js' },
  errNoRollback: { zh: '此工具没有可以回滚的更新', en: 'No update to roll back for this tool' },
  errRecordNotFound: { zh: '未找到该记录', en: 'Record not found' },
  errTimedOut: { zh: '未在限定时间内响应（{message}）', en: '{message}' },
  errNpmFailed: { zh: 'npm 执行失败（{message}）', en: '{message}' },
  errRegistryFailed: { zh: '软件包仓库出错（{message}）', en: '{message}' },
  errUnsupportedShell: { zh: '此系统不支持该 shell（{message}）', en: '{message}' },
  errSpawnFailed: { zh: '无法启动程序（{message}）', en: '{message}' },
  versionsEmpty: { zh: '没有可选择的版本', en: 'No versions to choose from' },
  // The diagnosis of the open tool, and what the install and uninstall confirmations take from it.
  // A finding's text is named after its code; its values go where the back end's names are.
  diagnose: { zh: '诊断', en: 'Diagnose' },
  diagnoseAgain: { zh: '重新诊断', en: 'Diagnose again' },
  diagnosing: { zh: '正在诊断…', en: 'Diagnosing…' },
  diagnoseFailed: { zh: '✗ 诊断失败: {err}', en: '✗ Could not diagnose: {err}' },
  doctorCopies: { zh: 'PATH 中的副本', en: 'Copies on PATH' },
  doctorNoCopies: { zh: 'PATH 中没有 {binary} 命令', en: 'No {binary} command on PATH' },
  copyRuns: { zh: '▶ 运行此副本', en: '▶ runs' },
  copyDangling: { zh: '链接指向不存在的文件', en: 'a link that leads nowhere' },
  versionUnknown: { zh: '版本未知', en: 'version unknown' },
  doctorPrerequisites: { zh: '本机的前置条件', en: 'Prerequisites on this machine' },
  doctorFindings: { zh: '发现的问题', en: 'Problems found' },
  noFindings: { zh: '没有发现问题', en: 'No problems found' },
  severityError: { zh: '错误', en: 'Error' },
  severityWarning: { zh: '警告', en: 'Warning' },
  severityInfo: { zh: '提示', en: 'Note' },
  findingShadowedCopy: {
    zh: '终端运行的是 {path}（{version}），它挡住了另一个副本 {other_path}（{other_version}）。',
    en: 'A terminal runs {path} ({version}), which hides another copy, {other_path} ({other_version}).',
  },
  findingDanglingCopy: { zh: '{path} 是一个指向不存在文件的链接。', en: '{path} is a link that leads nowhere.' },
  findingCopyCannotRun: { zh: '{path} 无法运行。', en: '{path} cannot run.' },
  findingPrerequisiteMissing: {
    zh: '需要 {name} {required}，本机未找到。',
    en: 'Needs {name} {required}, which this machine does not have.',
  },
  findingPrerequisiteTooOld: {
    zh: '需要 {name} {required}，本机为 {found}。',
    en: 'Needs {name} {required}; this machine has {found}.',
  },
  findingNpmPrefixNotWritable: {
    zh: 'npm 的全局目录 {prefix} 对当前用户不可写：npm 全局安装会失败 (EACCES)。',
    en: 'npm’s global folder {prefix} cannot be written by this user: a global npm install fails there (EACCES).',
  },
  findingApiKeyMissing: {
    zh: '环境变量 {variable} 未设置：使用前需要登录或设置 API Key。',
    en: 'The variable {variable} is not set: sign in or set the API key before using the tool.',
  },
  confirmInstall: { zh: '确认安装', en: 'Confirm install' },
  installAnyway: { zh: '仍要安装', en: 'Install anyway' },
  installAnywayQuestion: { zh: '仍要安装吗？', en: 'Install anyway?' },
  installNeedsMissing: {
    zh: '{tool} 需要 {name} {required}，本机未找到。',
    en: '{tool} needs {name} {required}, which this machine does not have.',
  },
  installNeedsNewer: {
    zh: '{tool} 需要 {name} {required}，本机为 {found}。',
    en: '{tool} needs {name} {required}; this machine has {found}.',
  },
  uninstallMismatch: {
    zh: '此方法与当前运行的副本的安装方式不符（{source}）：它可能删除不了该副本。',
    en: 'This method does not match how the copy that runs was installed ({source}): it may not remove that copy.',
  },
  uninstallDeletesFolder: {
    zh: '此方法会删除配置文件夹 {folders}（配置与登录信息）。',
    en: 'This method deletes the settings folder {folders} (your settings and sign-in).',
  },
  uninstallDeletesFolders: {
    zh: '此方法会删除配置文件夹 {folders}（配置与登录信息）。',
    en: 'This method deletes the settings folders {folders} (your settings and sign-in).',
  },
  uninstallDeletesSomeFolder: {
    zh: '此方法会删除一个配置文件夹（配置与登录信息）。',
    en: 'This method deletes a settings folder (your settings and sign-in).',
  },
  // What a task's plan warns of, by the warning's code, and the choice that would reach the copy that runs.
  planOtherCopy: {
    zh: '此方法作用于另一个副本（{method_source}），而终端运行的是 {path}（{source}）：它可能不会生效。',
    en: 'This method acts on another copy ({method_source}) than the one a terminal runs, {path} ({source}): it may not take effect.',
  },
  planOtherCopyUninstall: {
    zh: '此方法不会删除正在运行的副本 {path}（{source}）：它作用于 {method_source} 的副本。',
    en: 'This method will not remove the copy that runs, {path} ({source}): it acts on the {method_source} copy.',
  },
  planSettingsDeleted: {
    zh: '此方法会删除此工具的配置文件夹（配置与登录信息），而正在运行的副本 {path} 仍会保留。',
    en: 'This method deletes the tool’s settings folder (your settings and sign-in) while the copy that runs, {path}, stays.',
  },
  planEngine: {
    zh: '{version} 需要 Node.js {required}，本机为 {node}。',
    en: '{version} needs Node.js {required} and this machine has {node}.',
  },
  planEngineChosen: {
    zh: '{version} 需要 Node.js {required}，本机为 {node}：将安装本机能运行的最新版本 {chosen}。',
    en: '{version} needs Node.js {required} and this machine has {node}: installing {chosen}, the newest that runs here.',
  },
  planNpmPrefix: {
    zh: 'npm 将作用于前缀 {prefix} 中的副本（npm_config_prefix={prefix}），即正在运行的那个。',
    en: 'npm acts on the copy in the prefix {prefix} (npm_config_prefix={prefix}), the one that runs.',
  },
  planUseMethod: { zh: '改用方法 {n}', en: 'Use method {n} instead' },
  planUseVersion: { zh: '改为安装 {version}', en: 'Install {version} instead' },
  planNoMatchingMethod: {
    zh: '没有能删除正在运行的副本的卸载方法：已选择{which}，卸载前请确认它删除的是什么。',
    en: 'No uninstall method removes the copy that runs: {which} is selected; check what it removes before uninstalling.',
  },
  planKeptDiagnosis: { zh: '诊断建议的方法', en: 'the method the diagnosis suggests' },
  planKeptFirst: { zh: '第一个方法', en: 'the first method' },
  listSeparator: { zh: '、', en: ', ' },
  policySaveFailed: { zh: '✗ 保存更新策略失败: {err}', en: '✗ Could not save the update policy: {err}' },
  apiKeyConfig: { zh: 'API Key 配置', en: 'API key' },
  keyUnset: { zh: '未设置', en: 'Not set' },
  output: { zh: '安装输出', en: 'Output' },
  clear: { zh: '清空', en: 'Clear' },
  placeholder: {
    zh: '点击「开始安装」后，命令的实时输出会显示在这里',
    en: 'The command’s live output appears here once you press Install',
  },
  confirmUninstall: { zh: '确认卸载', en: 'Confirm uninstall' },
  confirmUninstallText: {
    zh: '即将对「{name}」执行以下卸载命令，操作不可撤销：',
    en: 'This runs the uninstall command below for {name}. It cannot be undone:',
  },
  close: { zh: '关闭', en: 'Close' },
  copyright: { zh: '版权', en: 'Copyright' },
  license: { zh: '许可', en: 'License' },
  stack: { zh: '技术栈', en: 'Built with' },
  stackValue: { zh: 'GTK/WebKitGTK + 原生 JavaScript + C++', en: 'GTK/WebKitGTK + plain JavaScript + C++' },
  appDescription: {
    zh: '一键安装 5 款主流 AI 编码 CLI 工具的桌面应用',
    en: 'A desktop app that installs 5 popular AI coding CLIs in one click',
  },
  devMode: { zh: '（dev 模式）', en: '(dev mode)' },
  devToolDescription: {
    zh: 'Anthropic 官方终端 AI 编程助手 (browser dev mode)',
    en: 'Anthropic’s official AI coding assistant for the terminal (browser dev mode)',
  },
  devCannotRun: { zh: '（dev 模式）无法实际执行{label}', en: '(dev mode) the {noun} cannot really run' },
  devNoVerify: { zh: '（dev 模式）跳过实际验证', en: '(dev mode) verification skipped' },
  devNoEnvCheck: { zh: '（dev 模式）环境检测不可用', en: '(dev mode) the environment check is not available' },
  devNoLogFolder: { zh: '（dev 模式）无法打开日志文件夹', en: '(dev mode) cannot open the log folder' },
  devLogLine: { zh: '（dev 模式）第 {n} 行 ({stream})', en: '(dev mode) line {n} ({stream})' },
  // Status badges of the cards.
  statusInstalled: { zh: '已安装', en: 'Installed' },
  statusMissing: { zh: '未安装', en: 'Not installed' },
  statusUnknown: { zh: '未检测', en: 'Not checked' },
  statusNoAnswer: { zh: '无响应', en: 'No answer' },
  runningInstall: { zh: '安装中…', en: 'Installing…' },
  runningUpdate: { zh: '更新中…', en: 'Updating…' },
  runningRollback: { zh: '回滚中…', en: 'Rolling back…' },
  runningUninstall: { zh: '卸载中…', en: 'Uninstalling…' },
  // The window's title while tasks run.
  titleInstall: { zh: '正在安装 {name} — Orvanta', en: 'Installing {name} — Orvanta' },
  titleUpdate: { zh: '正在更新 {name} — Orvanta', en: 'Updating {name} — Orvanta' },
  titleUninstall: { zh: '正在卸载 {name} — Orvanta', en: 'Uninstalling {name} — Orvanta' },
  titleDowngrade: { zh: '正在降级 {name} — Orvanta', en: 'Downgrading {name} — Orvanta' },
  titleReinstall: { zh: '正在重新安装 {name} — Orvanta', en: 'Reinstalling {name} — Orvanta' },
  titleRollback: { zh: '正在回滚 {name} — Orvanta', en: 'Rolling back {name} — Orvanta' },
  titleMany: { zh: '{n} 个任务进行中 — Orvanta', en: '{n} tasks running — Orvanta' },
  elapsed: { zh: '已用时 {time}', en: 'Elapsed {time}' },
  // How a task ended, under the console header, and what to do about the common causes.
  outcomeFailedExit: { zh: '失败（exit {code}）', en: 'Failed (exit {code})' },
  outcomeFailedBecause: { zh: '失败：{message}', en: 'Failed: {message}' },
  // The verdict of the back end on a task, by its outcome code: the line under the console header.
  verdictInstalled: { zh: '成功：已安装', en: 'Succeeded: installed' },
  verdictUpdated: { zh: '成功：已更新', en: 'Succeeded: updated' },
  verdictDowngraded: { zh: '成功：已降级', en: 'Succeeded: downgraded' },
  verdictReinstalled: { zh: '成功：已重新安装', en: 'Succeeded: reinstalled' },
  verdictRolledBack: { zh: '成功：已回滚', en: 'Succeeded: rolled back' },
  verdictUninstalled: { zh: '成功：已卸载', en: 'Succeeded: uninstalled' },
  verdictUnchanged: {
    zh: '未生效：运行的仍是原来的副本，{label}没有改变它',
    en: 'No effect: the {noun} left the copy that runs as it was',
  },
  verdictHidden: { zh: '未生效：另一个副本先运行', en: 'No effect: another copy runs first' },
  verdictHiddenUninstall: { zh: '未生效：仍有另一个副本在运行', en: 'No effect: another copy still runs' },
  verdictNotFound: { zh: '未验证：{label}后找不到命令', en: 'Unverified: the command is not found after the {noun}' },
  verdictWrongVersion: {
    zh: '未验证：运行的是 {found}，而不是 {expected}',
    en: 'Unverified: {found} runs instead of {expected}',
  },
  hintDoctor: {
    zh: '请查看下方「诊断」：它列出 PATH 中的每个副本、正在运行的是哪一个，以及修复命令。',
    en: 'See the diagnosis below: it lists every copy on PATH, the one that runs, and the command that mends it.',
  },
  hintVendorUnreachable: {
    zh: '无法连接官方下载地址。请检查网络或代理设置后重试，或改用 npm 安装方法（它从 npm 仓库下载）。',
    en: 'The vendor’s download host could not be reached. Check the connection or the proxy settings and try again, or use the npm install method (it downloads from the npm registry).',
  },
  hintEbadengine: {
    zh: '此版本需要更新的 Node.js (EBADENGINE)：npm 仍安装了它，但它可能无法运行。请升级 Node.js，或选择一个本机 Node.js 能运行的版本。',
    en: 'This version needs a newer Node.js (EBADENGINE): npm installed it anyway, but it may not run. Upgrade Node.js, or choose a version this machine’s Node.js runs.',
  },
  hintMissingProgram: {
    zh: '找不到脚本需要的程序 (exit 127)：请先安装上方输出中提到的命令，然后重试。',
    en: 'A program the script needs was not found (exit 127): install the command named in the output above, then try again.',
  },
  hintExternallyManaged: {
    zh: 'Python 环境由系统管理 (externally-managed-environment)，pip 不能直接安装。请在虚拟环境中安装（python3 -m venv），或改用 pipx。',
    en: 'Python’s environment is managed by the system (externally-managed-environment), so pip will not install into it. Install into a virtual environment (python3 -m venv) or use pipx.',
  },
  updateBadge: { zh: '可更新 {from} → {to}', en: 'Update {from} → {to}' },
  // Verification results.
  verifiedInstalled: { zh: '✓ 已安装{detail}', en: '✓ Installed{detail}' },
  verifiedMissing: { zh: '✗ 未安装{detail}', en: '✗ Not installed{detail}' },
  verifiedUnknown: { zh: '⚠ 未检测{detail}', en: '⚠ Not checked{detail}' },
  verifyFailed: { zh: '✗ 验证失败: {err}', en: '✗ Verification failed: {err}' },
  versionLead: { zh: '版本 ', en: 'version ' },
  // Task kinds: {label} starts a phrase in English, {noun} and {done} sit inside one.
  kindInstall: { zh: '安装', en: 'Install' },
  kindUninstall: { zh: '卸载', en: 'Uninstall' },
  kindUpdate: { zh: '更新', en: 'Update' },
  kindDowngrade: { zh: '降级', en: 'Downgrade' },
  kindReinstall: { zh: '重新安装', en: 'Reinstall' },
  kindRollback: { zh: '回滚', en: 'Roll-back' },
  nounInstall: { zh: '安装', en: 'install' },
  nounUninstall: { zh: '卸载', en: 'uninstall' },
  nounUpdate: { zh: '更新', en: 'update' },
  nounDowngrade: { zh: '降级', en: 'downgrade' },
  nounReinstall: { zh: '重新安装', en: 'reinstall' },
  nounRollback: { zh: '回滚', en: 'roll-back' },
  doneInstall: { zh: '安装', en: 'installed' },
  doneUninstall: { zh: '卸载', en: 'uninstalled' },
  doneUpdate: { zh: '更新', en: 'updated' },
  doneDowngrade: { zh: '降级', en: 'downgraded' },
  doneReinstall: { zh: '重新安装', en: 'reinstalled' },
  doneRollback: { zh: '回滚', en: 'rolled back' },
  // Console lines of tasks.
  noInstallMethod: { zh: '当前操作系统没有可用的安装方法', en: 'No install method for this operating system' },
  noUninstallMethod: { zh: '当前操作系统没有可用的卸载方法', en: 'No uninstall method for this operating system' },
  startFailedInstall: { zh: '✗ 启动失败: {err}', en: '✗ Could not start: {err}' },
  startFailedUninstall: { zh: '✗ 启动卸载失败: {err}', en: '✗ Could not start the uninstall: {err}' },
  startFailedRollback: { zh: '✗ 启动回滚失败: {err}', en: '✗ Could not start the roll-back: {err}' },
  startFailedUpdate: { zh: '✗ 启动更新失败: {err}', en: '✗ Could not start the update: {err}' },
  taskStarting: { zh: '▶ 启动{label}: {name} (方法 {n})', en: '▶ Starting {noun}: {name} (method {n})' },
  updateStarting: { zh: '▶ 启动更新: {name} ({versions})', en: '▶ Starting update: {name} ({versions})' },
  versionInstallStarting: { zh: '▶ 启动安装: {name} ({version})', en: '▶ Starting install: {name} ({version})' },
  rollbackStarting: { zh: '▶ 启动回滚: {name} ({versions})', en: '▶ Starting roll-back: {name} ({versions})' },
  taskStarted: { zh: '▶ {tool} {label}开始 (task {id})', en: '▶ {tool} {noun} started (task {id})' },
  cancelWhenStarted: { zh: '⏹ 任务启动后将立即取消', en: '⏹ The task will be cancelled as soon as it starts' },
  cancelSent: { zh: '⏹ 已发送取消信号', en: '⏹ Cancel signal sent' },
  cancelFailed: { zh: '✗ 取消失败: {err}', en: '✗ Cancel failed: {err}' },
  taskError: { zh: '✗ 错误: {message}', en: '✗ Error: {message}' },
  taskFailed: { zh: '✗ {label}失败', en: '✗ {label} failed' },
  taskDone: { zh: '✓ {label}完成 (exit {code}){detail}', en: '✓ {label} finished (exit {code}){detail}' },
  scriptEnded: { zh: '{label}脚本已结束 (exit {code})', en: 'The {noun} script ended (exit {code})' },
  endedUnconfirmed: {
    zh: '⚠ {ended}，但无法确认 {binary} 是否已{done}{detail}',
    en: '⚠ {ended}, but whether {binary} is {done} could not be confirmed{detail}',
  },
  endedNotFound: {
    zh: '✗ {ended}，但找不到 {binary} 命令，请查看上方输出{detail}',
    en: '✗ {ended}, but the {binary} command was not found; see the output above{detail}',
  },
  endedWrongVersion: {
    zh: '✗ {ended}，但已安装的是 {found}，而不是 {expected}',
    en: '✗ {ended}, but {found} is installed instead of {expected}',
  },
  endedUnchanged: {
    zh: '⚠ {ended}，但运行的 {binary} 仍是原来的副本，没有改变',
    en: '⚠ {ended}, but the {binary} that runs is the same copy as before, unchanged',
  },
  endedHidden: {
    zh: '⚠ {ended}，但另一个 {binary} 副本先运行，此次{label}未生效',
    en: '⚠ {ended}, but another copy of {binary} runs first: the {noun} did not take effect',
  },
  endedStillFound: { zh: '✗ {ended}，但仍能找到 {binary} 命令{detail}', en: '✗ {ended}, but the {binary} command is still found{detail}' },
  eaccesHint: {
    zh:
      '提示: npm 的全局安装目录不可写 (EACCES)。请改用用户目录作为 npm 前缀，例如运行 ' +
      '`npm config set prefix ~/.local`，并确保 ~/.local/bin 在 PATH 中，然后重试。',
    en:
      'Hint: npm’s global install folder is not writable (EACCES). Use a folder of your own as npm’s ' +
      'prefix, for example run `npm config set prefix ~/.local`, make sure ~/.local/bin is on PATH, and try again.',
  },
  // The polite status region: a task's start and end, for screen readers.
  announceStart: { zh: '{name}: {label}开始', en: '{name}: {noun} started' },
  announceEnd: { zh: '{name}: {text}', en: '{name}: {text}' },
  // Updates.
  sourceScript: { zh: '官方脚本', en: 'Official script' },
  sourceGit: { zh: 'git 仓库', en: 'git repository' },
  sourceUnknown: { zh: '未知', en: 'Unknown' },
  none: { zh: '无', en: 'None' },
  releasedOn: { zh: '（{day} 发布）', en: ' (released {day})' },
  heldBackAge: { zh: '冷却期：{version} 将于 {until} 后提供', en: 'Cooldown: {version} will be offered after {until}' },
  heldBackSkipped: { zh: '{version} 已按更新策略跳过', en: '{version} is skipped by the update policy' },
  heldBackIgnored: { zh: '更新策略忽略此工具的更新（可用 {version}）', en: 'The update policy ignores this tool’s updates ({version} is available)' },
  heldBackEngine: { zh: '{version} 需要更新版本的 Node.js', en: '{version} needs a newer Node.js than this machine has' },
  checkingUpdates: { zh: '正在检查更新…', en: 'Checking for updates…' },
  updateCheckFailed: { zh: '检查更新失败: {err}', en: 'Update check failed: {err}' },
  updatingOne: { zh: '正在更新 {name} ({place}/{total})', en: 'Updating {name} ({place}/{total})' },
  updateAllDone: { zh: '全部更新结束: {ok}/{total} 个成功', en: 'Update all finished: {ok} of {total} succeeded' },
  updateAllStop: { zh: '停止（当前工具结束后）', en: 'Stop after this tool' },
  updateAllStopping: { zh: '正在停止（当前工具结束后）…', en: 'Stopping after this tool…' },
  updateAllStopped: {
    zh: '全部更新已停止: {ok}/{done} 个成功，{left} 个未更新',
    en: 'Update all stopped: {ok} of {done} succeeded, {left} not updated',
  },
  taskRunning: { zh: '已有任务在运行', en: 'A task is already running' },
  // History.
  historyTitle: { zh: '任务历史', en: 'Task history' },
  openLogFolder: { zh: '打开日志文件夹', en: 'Open log folder' },
  logFolderIs: { zh: '日志文件夹：', en: 'The log folder:' },
  openLogFolderFailed: { zh: '打开日志文件夹失败: {err}', en: 'Could not open the log folder: {err}' },
  colTime: { zh: '时间', en: 'Time' },
  colTool: { zh: '工具', en: 'Tool' },
  colKind: { zh: '类型', en: 'Type' },
  colOutcome: { zh: '结果', en: 'Result' },
  colDuration: { zh: '耗时', en: 'Duration' },
  backToList: { zh: '← 返回列表', en: '← Back to list' },
  loadMore: { zh: '加载更多', en: 'Load more' },
  loading: { zh: '加载中…', en: 'Loading…' },
  historyEmpty: { zh: '暂无任务记录', en: 'No tasks yet' },
  historyFailed: { zh: '读取历史失败: {err}', en: 'Could not read the history: {err}' },
  logIncomplete: {
    zh: '此日志不完整：写入失败（磁盘空间不足或 I/O 错误）或已达到 50 MB 上限，任务的部分输出未记录。',
    en: 'This log is incomplete: writing it failed (no space left, an I/O error) or it reached its 50 MB limit, so part of the task’s output is missing.',
  },
  logFailed: { zh: '读取日志失败: {err}', en: 'Could not read the log: {err}' },
  noOutput: { zh: '（无输出）', en: '(no output)' },
  outcomeSucceeded: { zh: '成功', en: 'Succeeded' },
  outcomeFailed: { zh: '失败', en: 'Failed' },
  outcomeCancelled: { zh: '已取消', en: 'Cancelled' },
  outcomeUnverified: { zh: '未验证', en: 'Unverified' },
  outcomeRunning: { zh: '运行中', en: 'Running' },
  outcomeInterrupted: { zh: '已中断', en: 'Interrupted' },
  // A record's verdict in the history's result column.
  historyInstalled: { zh: '已安装', en: 'Installed' },
  historyUpdated: { zh: '已更新', en: 'Updated' },
  historyDowngraded: { zh: '已降级', en: 'Downgraded' },
  historyReinstalled: { zh: '已重新安装', en: 'Reinstalled' },
  historyRolledBack: { zh: '已回滚', en: 'Rolled back' },
  historyUninstalled: { zh: '已卸载', en: 'Uninstalled' },
  historyUnchanged: { zh: '没有变化', en: 'No change' },
  historyHidden: { zh: '被遮住', en: 'Hidden' },
  historyNotFound: { zh: '未找到', en: 'Not found' },
  historyWrongVersion: { zh: '版本不符', en: 'Wrong version' },
  // The console keeps its newest lines; the task's log keeps them all.
  consoleHiddenOne: { zh: '较早的 {n} 行未在此显示，任务日志中有完整输出。', en: '{n} earlier line is not shown here; the task’s log has every line.' },
  consoleHiddenMany: { zh: '较早的 {n} 行未在此显示，任务日志中有完整输出。', en: '{n} earlier lines are not shown here; the task’s log has every line.' },
  consoleOpenLog: { zh: '打开日志', en: 'Open the log' },
  durationUnderSecond: { zh: '<1 秒', en: '<1 s' },
  durationSeconds: { zh: '{s} 秒', en: '{s} s' },
  durationMinutes: { zh: '{m} 分 {s} 秒', en: '{m} min {s} s' },
  durationHours: { zh: '{h} 时 {m} 分', en: '{h} h {m} min' },
  // Environment check.
  checking: { zh: '检测中…', en: 'Checking…' },
  notFound: { zh: '未找到', en: 'Not found' },
  requires: { zh: '要求 {version}', en: 'Requires {version}' },
  envCheckFailed: { zh: '检测失败: {err}', en: 'Check failed: {err}' },
};

export const LANGUAGES = ['zh', 'en'];

// The language the page speaks, the user's choice (null follows the system) and the system's;
// `stored` is false when the back end cannot keep the choice.
export const lang = { current: 'zh', chosen: null, system: 'zh', stored: true };

export function languageOf(tag) {
  return /^zh\b/i.test(String(tag ?? '')) ? 'zh' : 'en';
}

export function known(language) {
  return LANGUAGES.includes(language) ? language : null;
}

// The shell's word on the language before the settings answer, so that the first frame already
// speaks it; the settings decide.
export function takeHint(language) {
  const hinted = known(language);
  if (hinted) lang.current = hinted;
}

// What the back end's settings say: the chosen language (null follows the system) and the system's.
export function takeSettings(settings) {
  const value = settings && typeof settings === 'object' ? settings : {};
  lang.chosen = known(value.language);
  lang.system = known(value.system_language) ?? languageOf(navigator.language);
  lang.current = lang.chosen ?? lang.system;
}

// A message: a text's name and its values, kept as such so that it can be said again in the
// other language. A value is a plain string, another message, or a function giving a string.
export function msg(key, vars = {}) {
  return { key, vars };
}

export function say(message) {
  if (message === null || message === undefined) return '';
  if (typeof message === 'function') return String(message());
  if (typeof message !== 'object' || typeof message.key !== 'string') return String(message);
  const entry = TEXTS[message.key];
  const template = entry ? entry[lang.current] : message.key;
  return template.replace(/\{(\w+)\}/g, (whole, name) =>
    Object.hasOwn(message.vars, name) ? say(message.vars[name]) : whole,
  );
}

// A refusal or a failure of the back end in the page's language, by its code: the codes whose
// meaning is whole without the message's details are worded alone; the others keep the back end's
// message, which names what varies (an exit code, a time limit). Without a code (a fault of the
// page or the shell), the message as it came. A code is worded by the text named "err" and its
// name in camel case (tool_not_found: errToolNotFound), where TEXTS has one.
const CODE_TEXTS = Object.fromEntries(
  ERROR_CODES.map((code) => [code, `err${code.replace(/(?:^|_)([a-z])/g, (whole, c) => c.toUpperCase())}`])
    .filter(([, key]) => Object.hasOwn(TEXTS, key)),
);

// `err` is what the back end's coded invoke rejects with ({message, code}), or a plain message.
export function refusal(err) {
  const message = typeof err === 'string' ? err : String(err?.message ?? err);
  const code = err && typeof err === 'object' ? err.code : null;
  return typeof code === 'string' && Object.hasOwn(CODE_TEXTS, code) ? msg(CODE_TEXTS[code], { message }) : message;
}

// A row of the update check: its error worded by `error_code` where the row carries one.
export function rowError(row) {
  if (!row || typeof row.error !== 'string' || row.error === '') return '';
  return refusal({ message: row.error, code: row.error_code });
}

// Where a copy came from, in words; npm and a source the page does not know are said as they come.
const SOURCE_TEXT = { npm: null, script: 'sourceScript', git: 'sourceGit', unknown: 'sourceUnknown' };

export function sourceText(source) {
  if (!Object.hasOwn(SOURCE_TEXT, source)) return String(source);
  return SOURCE_TEXT[source] ? t(SOURCE_TEXT[source]) : String(source);
}

export function t(key, vars) {
  return say(msg(key, vars));
}

// The words of a task kind: {label} starts a phrase in English, {noun} and {done} sit inside one.
export function kindVars(kind) {
  const name = kind.charAt(0).toUpperCase() + kind.slice(1);
  return { label: msg(`kind${name}`), noun: msg(`noun${name}`), done: msg(`done${name}`) };
}

// " — " and the text, when there is one: the way a verification's detail follows its verdict.
// The lead is a text's name, said in the language of the moment.
export function detailText(value, lead = null) {
  if (typeof value !== 'string' || value === '') return '';
  return () => ` — ${lead ? t(lead) : ''}${value}`;
}

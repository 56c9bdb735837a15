// Orvanta page: dashboard, tool detail view, output console, dialogs and the task history.
//
// The page talks to the back end only through window.__ORVANTA__ (invoke + listen), which the
// window shell injects before this module runs. In an ordinary browser the object is absent and
// the page runs on built-in development data instead.

const bridge = window.__ORVANTA__;
// Tested once: the shell injects the bridge at document start or not at all.
const HAS_BRIDGE = !!bridge && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function';

const state = {
  osType: null,
  tools: [],
  installStatuses: new Map(),
  currentToolId: null,
  currentTaskId: null,
  // The last verification result seen for each tool, whichever call brought it: a check that
  // timed out leaves the tool unknown, and its detail view says why.
  checks: new Map(),
  // The task this page started for a tool and whose end has not arrived, by tool id. One per
  // tool: its buttons stay busy until then, and its output is kept while another tool is open.
  tasks: new Map(),
  // The console lines of a task that ended while another tool was open, by tool id: shown once,
  // at the next opening of the tool, so that a run of updates leaves each tool's output readable.
  endedLines: new Map(),
  // What the last answered update check said of each tool, by tool id.
  updates: new Map(),
};

// The update check: it asks the registry for every tool and takes seconds, so at most one runs;
// asked for again meanwhile, it runs once more when it ends. `failure` is the text of the last
// check when it failed.
const updateCheck = { running: false, again: false, failure: null };

// The run of 全部更新 while it goes: how many tools it updates one after another, the place and
// tool of the current one and what went wrong so far. The summary of the last run that ended
// stays until the next one.
let updateRun = null;
let updateRunSummary = '';

// What the detail view and its console show. `toolId` is the last opened tool (Back keeps it, so
// its task still writes into the hidden console). Every opening gets a new number; answers that
// arrive for an earlier opening are dropped, and the actions stay disabled while `filling`.
const detail = {
  toolId: null,
  opening: 0,
  filling: false,
  // "opened" until the first start fails or a task of the tool ends, then "ready".
  mode: 'opened',
  hasUninstallMethods: false,
  // The update policy of the tool, once get_update_policy has answered for this opening, and
  // whether a change of it is being saved.
  policy: null,
  policySaving: false,
  // The console holds the end of a task of this tool that came while the view was not shown; the
  // next opening of the tool shows it rather than a fresh console.
  unseenEnd: false,
};

// Made afresh for each language, as the back end gives its catalog.
const devTools = () => [
  {
    id: 'claude-code',
    name: 'Claude Code',
    description: t('devToolDescription'),
    homepage: '#',
    cli_binary: 'claude',
    version_flag: '--version',
    install_commands: [],
    api_key_env_var: 'CLAUDE_API_KEY',
    config_guide: 'Dev mode',
    prerequisites: [],
    icon_path: 'assets/icons/claude-code.svg',
  },
];

// Without a back end the development tool has an update on offer, and its policy lives in the
// page, so that the update features can be tried in a browser.
const DEV_RELEASE = '2.1.5';
const devPolicy = { skipVersion: null, ignoreUpdates: false, minReleaseAgeDays: 0 };

function devUpdates() {
  const held = devPolicy.ignoreUpdates || devPolicy.skipVersion === DEV_RELEASE;
  const offered = held ? null : DEV_RELEASE;
  const reason = devPolicy.ignoreUpdates ? 'ignored' : 'skipped';
  return [{
    tool_id: 'claude-code', installed_version: '2.1.0', source: 'npm', latest_version: DEV_RELEASE,
    offered_version: offered, update_available: offered !== null, error: null,
    held_back: held ? { version: DEV_RELEASE, reason, until: null } : null,
  }];
}

const appInfoFallback = () => ({ name: 'Orvanta', version: '?', description: t('appDescription') });

const TASK_EVENTS = ['start', 'output', 'error', 'complete'];
const COPY_FEEDBACK_MS = 1200;

// The app info of the language it was asked in.
let appInfo = null;
// Tools whose eight task events are subscribed. Every tool is subscribed once, for the life of
// the page: a task keeps writing its output and updating its tool's status whichever tool is open.
const subscribedTools = new Set();

// ---------------------------------------------------------------------------------------------
// Texts
//
// Every text the page writes, by name, in both languages. "{name}" marks where a value goes. The
// Chinese ones are the product's own wording and stay exactly as they are.

const TEXTS = {
  appTitle: { zh: 'Orvanta', en: 'Orvanta' },
  subtitle: { zh: '一键安装 5 款主流 AI 编码 CLI', en: 'Install 5 popular AI coding CLIs in one click' },
  envCheck: { zh: '环境检测', en: 'Environment check' },
  refresh: { zh: '刷新', en: 'Refresh' },
  history: { zh: '历史', en: 'History' },
  about: { zh: '关于', en: 'About' },
  language: { zh: '界面语言', en: 'Language' },
  languageSystem: { zh: '跟随系统', en: 'System' },
  dashboardTitle: { zh: '可安装工具', en: 'Available tools' },
  dashboardHint: { zh: '点击任意卡片查看详情并开始安装', en: 'Open a card to see the tool and install it' },
  updateAll: { zh: '全部更新', en: 'Update all' },
  back: { zh: '← 返回', en: '← Back' },
  detailTitle: { zh: '工具详情', en: 'Tool details' },
  prerequisites: { zh: '前置条件', en: 'Prerequisites' },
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
  minAgeBefore: { zh: '新版本发布满', en: 'Offer a new version' },
  minAgeAfter: { zh: '天后才提供更新', en: 'days after its release' },
  minAgeInvalid: { zh: '发布天数须为不小于 0 的整数', en: 'The days must be a whole number, 0 or more' },
  policyReadFailed: { zh: '✗ 读取更新策略失败: {err}', en: '✗ Could not read the update policy: {err}' },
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
  nounInstall: { zh: '安装', en: 'install' },
  nounUninstall: { zh: '卸载', en: 'uninstall' },
  nounUpdate: { zh: '更新', en: 'update' },
  doneInstall: { zh: '安装', en: 'installed' },
  doneUninstall: { zh: '卸载', en: 'uninstalled' },
  doneUpdate: { zh: '更新', en: 'updated' },
  // Console lines of tasks.
  noInstallMethod: { zh: '当前操作系统没有可用的安装方法', en: 'No install method for this operating system' },
  noUninstallMethod: { zh: '当前操作系统没有可用的卸载方法', en: 'No uninstall method for this operating system' },
  startFailedInstall: { zh: '✗ 启动失败: {err}', en: '✗ Could not start: {err}' },
  startFailedUninstall: { zh: '✗ 启动卸载失败: {err}', en: '✗ Could not start the uninstall: {err}' },
  startFailedUpdate: { zh: '✗ 启动更新失败: {err}', en: '✗ Could not start the update: {err}' },
  taskStarting: { zh: '▶ 启动{label}: {name} (方法 {n})', en: '▶ Starting {noun}: {name} (method {n})' },
  updateStarting: { zh: '▶ 启动更新: {name} ({versions})', en: '▶ Starting update: {name} ({versions})' },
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
  heldBackAge: { zh: '{version} 暂缓提供：发布未满策略天数，{until} 起提供', en: '{version} is held back by the minimum release age until {until}' },
  heldBackSkipped: { zh: '{version} 已按更新策略跳过', en: '{version} is skipped by the update policy' },
  heldBackIgnored: { zh: '更新策略忽略此工具的更新（可用 {version}）', en: 'The update policy ignores this tool’s updates ({version} is available)' },
  heldBackEngine: { zh: '{version} 需要更新版本的 Node.js', en: '{version} needs a newer Node.js than this machine has' },
  checkingUpdates: { zh: '正在检查更新…', en: 'Checking for updates…' },
  updateCheckFailed: { zh: '检查更新失败: {err}', en: 'Update check failed: {err}' },
  updatingOne: { zh: '正在更新 {name} ({place}/{total})', en: 'Updating {name} ({place}/{total})' },
  updateAllDone: { zh: '全部更新结束: {ok}/{total} 个成功', en: 'Update all finished: {ok} of {total} succeeded' },
  taskRunning: { zh: '已有任务在运行', en: 'A task is already running' },
  // History.
  historyTitle: { zh: '任务历史', en: 'Task history' },
  openLogFolder: { zh: '打开日志文件夹', en: 'Open log folder' },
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

const LANGUAGES = ['zh', 'en'];
// Where the browser without a back end keeps the switch.
const DEV_LANGUAGE_KEY = 'orvanta.language';

// The language the page speaks, the user's choice (null follows the system) and the system's.
const lang = { current: 'zh', chosen: null, system: 'zh', stored: true };

function languageOf(tag) {
  return /^zh\b/i.test(String(tag ?? '')) ? 'zh' : 'en';
}

function known(language) {
  return LANGUAGES.includes(language) ? language : null;
}

// A message: a text's name and its values, kept as such so that it can be said again in the
// other language. A value is a plain string, another message, or a function giving a string.
function msg(key, vars = {}) {
  return { key, vars };
}

function say(message) {
  if (message === null || message === undefined) return '';
  if (typeof message === 'function') return String(message());
  if (typeof message !== 'object' || typeof message.key !== 'string') return String(message);
  const entry = TEXTS[message.key];
  const template = entry ? entry[lang.current] : message.key;
  return template.replace(/\{(\w+)\}/g, (whole, name) =>
    Object.hasOwn(message.vars, name) ? say(message.vars[name]) : whole,
  );
}

function t(key, vars) {
  return say(msg(key, vars));
}

// Writes a message into an element and remembers it, so that a change of language rewrites it.
function showMessage(element, message, suffix = '') {
  element.textContent = say(message) + suffix;
  if (message && (typeof message === 'object' || typeof message === 'function')) {
    element.orvantaMessage = { message, suffix };
    element.setAttribute('data-message', '');
  } else {
    delete element.orvantaMessage;
    element.removeAttribute('data-message');
  }
}

function resayMessages(root) {
  for (const element of root.querySelectorAll('[data-message]')) {
    const kept = element.orvantaMessage;
    if (kept) element.textContent = say(kept.message) + kept.suffix;
  }
}

// The texts of the markup: data-t for the text, data-t-label and data-t-title for the attributes.
function sayMarkup() {
  for (const element of document.querySelectorAll('[data-t]')) element.textContent = t(element.dataset.t);
  for (const element of document.querySelectorAll('[data-t-label]')) {
    element.setAttribute('aria-label', t(element.dataset.tLabel));
  }
  for (const element of document.querySelectorAll('[data-t-title]')) element.title = t(element.dataset.tTitle);
  document.documentElement.lang = lang.current === 'zh' ? 'zh-CN' : 'en';
  document.title = t('appTitle');
  const select = $('lang-select');
  if (select) select.value = lang.chosen ?? '';
}

function kindVars(kind) {
  const name = kind.charAt(0).toUpperCase() + kind.slice(1);
  return { label: msg(`kind${name}`), noun: msg(`noun${name}`), done: msg(`done${name}`) };
}

// ---------------------------------------------------------------------------------------------
// Back-end link

function invoke(cmd, args = {}) {
  if (!HAS_BRIDGE) {
    return Promise.reject(`invoke bridge unavailable (dev mode): ${cmd}`);
  }
  try {
    return Promise.resolve(bridge.invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

function listen(name, handler) {
  if (!HAS_BRIDGE) {
    return Promise.resolve(() => {});
  }
  return Promise.resolve(bridge.listen(name, handler));
}

// The bridge rejects with the back end's plain message string; anything else is a fault of the
// page or the shell and is shown by its message.
function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

function escapeHtml(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------------------------
// Client state and dashboard

function findTool(id) {
  return state.tools.find((t) => t.id === id);
}

function statusOf(id) {
  return state.installStatuses.get(id) ?? 'unknown';
}

function binaryOf(id) {
  return findTool(id)?.cli_binary ?? id;
}

// A verification result as the back end sends it; anything else (null, or a member missing from an
// older back end) means that no check was made.
function isCheck(result) {
  return !!result && typeof result === 'object' && typeof result.installed === 'boolean';
}

// A check whose `--version` did not answer in time says nothing about the tool: not "missing".
function timedOut(result) {
  return isCheck(result) && result.installed !== true && result.timed_out === true;
}

// " — " and the text, when there is one: the way a verification's detail follows its verdict.
// The lead is a text's name, said in the language of the moment.
function detailText(value, lead = null) {
  if (typeof value !== 'string' || value === '') return '';
  return () => ` — ${lead ? t(lead) : ''}${value}`;
}

function setStatus(id, status) {
  state.installStatuses.set(id, status);
  // The card is redrawn in place, so the dashboard is current whichever view is shown.
  const card = cardOf(id);
  if (card) paintBadge(card, status);
}

function noteCheck(id, result) {
  if (isCheck(result)) state.checks.set(id, result);
  else state.checks.delete(id);
}

// True when the tools were loaded (the development data counts).
async function loadData() {
  if (!HAS_BRIDGE) {
    state.osType = 'browser';
    state.tools = devTools();
    state.installStatuses = new Map([['claude-code', 'unknown']]);
    return true;
  }
  try {
    state.osType = await invoke('get_os_type');
    const tools = await invoke('get_all_tools', { lang: lang.current });
    state.tools = Array.isArray(tools) ? tools : [];
  } catch (err) {
    console.error('Failed to load initial data', err);
    return false;
  }
  await subscribeTools();
  await refreshStatuses();
  return true;
}

async function refreshStatuses() {
  if (!HAS_BRIDGE) return;
  try {
    const pairs = await invoke('verify_all_tools');
    for (const pair of Array.isArray(pairs) ? pairs : []) {
      if (!Array.isArray(pair)) continue;
      const [id, result] = pair;
      noteCheck(id, result);
      if (isCheck(result) && result.installed) setStatus(id, 'installed');
      else setStatus(id, timedOut(result) ? 'unknown' : 'missing');
    }
  } catch (err) {
    console.error('verify_all_tools failed', err);
  }
  const dashboard = $('view-dashboard');
  if ($('tool-grid') && dashboard && dashboard.classList.contains('view-active')) {
    window.dispatchEvent(new Event('dashboard:refresh'));
  }
}

const BADGE_TEXT = { installed: 'statusInstalled', missing: 'statusMissing', unknown: 'statusUnknown' };
// Values are set as text below, never spliced into this markup.
const CARD_MARKUP =
  '<div class="tool-card-head"><img class="tool-card-icon" alt=""><div class="tool-card-title"></div></div>' +
  '<div class="tool-card-desc"></div>' +
  '<div class="tool-card-footer"><span class="tool-card-bin"></span>' +
  '<span class="tool-card-badges"><span class="update-badge hidden"></span><span class="status-badge"></span></span></div>';

function cardOf(id) {
  const grid = $('tool-grid');
  return grid ? [...grid.children].find((card) => card.dataset.toolId === id) : undefined;
}

// Cards are kept and repainted rather than rebuilt, so that a click that starts while a refresh
// answers still ends on the element it started on.
function drawDashboard() {
  const grid = $('tool-grid');
  if (!grid) return;
  const cards = [...grid.children];
  const same =
    cards.length === state.tools.length && cards.every((card, i) => card.dataset.toolId === String(state.tools[i].id));
  if (!same) grid.replaceChildren(...state.tools.map((tool) => newCard(tool.id)));
  state.tools.forEach((tool, i) => paintCard(grid.children[i], tool));
}

// A card is a button: Tab reaches it, Enter and Space open it, and its name is its text (the
// tool, what it does, its command and its state).
function newCard(id) {
  const card = document.createElement('div');
  card.className = 'tool-card';
  card.dataset.toolId = String(id);
  card.setAttribute('role', 'button');
  card.tabIndex = 0;
  card.innerHTML = CARD_MARKUP;
  const open = () => openTool(card.dataset.toolId).catch((err) => console.error('open tool failed', err));
  card.addEventListener('click', open);
  card.addEventListener('keydown', (event) => {
    if (event.target !== card || event.repeat) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      open();
    }
  });
  return card;
}

// Changes the text of an element and keeps its text node: WebKit drops a click whose press landed
// on a text node that was replaced before the release.
function setText(element, value) {
  const text = String(value ?? '');
  const only = element.childNodes.length === 1 ? element.firstChild : null;
  if (only && only.nodeType === Node.TEXT_NODE) {
    if (only.data !== text) only.data = text;
  } else {
    element.textContent = text;
  }
}

function paintCard(card, tool) {
  const icon = card.querySelector('.tool-card-icon');
  const src = String(tool.icon_path ?? '');
  if (icon.getAttribute('src') !== src) icon.setAttribute('src', src);
  setText(card.querySelector('.tool-card-title'), tool.name);
  setText(card.querySelector('.tool-card-desc'), tool.description);
  setText(card.querySelector('.tool-card-bin'), tool.cli_binary);
  paintBadge(card, statusOf(tool.id));
  paintUpdateBadge(card, offerOf(tool.id));
}

function paintUpdateBadge(card, offer) {
  const badge = card.querySelector('.update-badge');
  badge.classList.toggle('hidden', !offer);
  setText(badge, offer ? t('updateBadge', { from: offer.installed_version ?? '?', to: offer.offered_version }) : '');
}

function paintBadge(card, status) {
  const word = status === 'installed' || status === 'missing' ? status : 'unknown';
  const badge = card.querySelector('.status-badge');
  badge.className = `status-badge ${word}`;
  setText(badge, t(BADGE_TEXT[word]));
}

function switchView(name) {
  for (const view of document.querySelectorAll('.view')) view.classList.remove('view-active');
  const target = $(`view-${name}`);
  if (target) target.classList.add('view-active');
}

// The card that opened the view gets the focus back on Back; the view's first control gets it
// when the view opens, as the card it was on is gone.
async function openTool(id) {
  state.currentToolId = id;
  switchView('detail');
  $('btn-back').focus();
  await fillDetail(id);
}

function goBack() {
  const id = state.currentToolId;
  switchView('dashboard');
  state.currentToolId = null;
  drawDashboard();
  if (id !== null) cardOf(id)?.focus();
}

async function refreshAll() {
  const loaded = await loadData();
  await refreshStatuses();
  drawDashboard();
  if (loaded) checkUpdates();
}

// ---------------------------------------------------------------------------------------------
// Detail view

function methodsFor(list) {
  return (Array.isArray(list) ? list : []).filter((m) => m && m.os === state.osType);
}

function fillMethodSelect(select, methods, emptyText) {
  select.replaceChildren();
  if (methods.length === 0) {
    const option = document.createElement('option');
    option.value = '';
    option.textContent = emptyText;
    select.appendChild(option);
    select.disabled = true;
    return;
  }
  select.disabled = false;
  methods.forEach((method, index) => {
    const option = document.createElement('option');
    option.value = String(index);
    option.textContent = method.description ?? '';
    select.appendChild(option);
  });
}

function selectedIndex(select) {
  return Number.parseInt(select.value, 10);
}

// Each word of a script, with the blanks after it, is one inline block: a line breaks between
// words, never after the "-" of "rm -rf", and inside a word only when the word is wider than the
// box. The box's text stays the script, character for character, for copying.
function showScript(box, script) {
  box.replaceChildren();
  for (const [part] of String(script ?? '').matchAll(/\S+[^\S\n]*|[^\S\n]+|\n+/g)) {
    if (/^\s/.test(part)) {
      box.append(part);
    } else {
      const word = document.createElement('span');
      word.className = 'script-word';
      word.textContent = part;
      box.append(word);
    }
  }
}

function showChosenScript(select, methods, box) {
  const index = selectedIndex(select);
  if (Number.isNaN(index) || !methods[index]) return;
  showScript(box, methods[index].script);
}

// The four actions follow the tool the view shows: disabled while it is being filled, busy while
// the tool has a task of this page, else opened or ready.
// A button that is disabled while it has the focus would drop it to the page's start: the focus
// goes on to Cancel when a task starts, and back to Install when it ends.
function renderButtons() {
  const busy = state.tasks.has(detail.toolId);
  const idle = !detail.filling && !busy;
  const focused = document.activeElement;
  $('btn-install').disabled = !idle;
  $('btn-cancel').disabled = detail.filling || !busy;
  $('btn-verify').disabled = !idle;
  $('btn-uninstall').disabled = !idle || (detail.mode === 'opened' && !detail.hasUninstallMethods);
  $('btn-update').disabled = !idle || !offerOf(detail.toolId);
  if (focused instanceof HTMLButtonElement && focused.disabled && focused.closest('#view-detail')) {
    ['btn-cancel', 'btn-install', 'btn-back'].map($).find((button) => !button.disabled)?.focus();
  }
}

function setReady() {
  detail.mode = 'ready';
  renderButtons();
}

function showVerifyResult(kind, message) {
  const box = $('verify-result');
  box.classList.remove('hidden', 'ok', 'fail', 'unknown');
  box.classList.add(kind);
  showMessage(box, message);
}

async function fillDetail(id) {
  const tool = findTool(id);
  if (!tool) return;
  const opening = ++detail.opening;

  // Everything of the earlier tool goes before the first wait: from here on the view shows only
  // this tool, and its actions wait until the fill is done.
  detail.filling = true;
  $('view-detail').setAttribute('aria-busy', 'true');
  showConsoleOf(tool.id);
  const installMethods = methodsFor(tool.install_commands);
  const uninstallMethods = methodsFor(tool.uninstall_commands);
  detail.toolId = tool.id;
  detail.catalogToolId = null;
  detail.mode = 'opened';
  detail.hasUninstallMethods = uninstallMethods.length > 0;
  state.currentTaskId = state.tasks.get(tool.id)?.id ?? null;
  renderButtons();

  paintCatalogTexts(tool);
  const installSelect = $('install-method');
  const uninstallSelect = $('uninstall-method');
  const installScript = $('install-script');
  const uninstallScript = $('uninstall-script');
  showScript(installScript, installMethods[0]?.script);
  installSelect.onchange = () => showChosenScript(installSelect, installMethods, installScript);
  showScript(uninstallScript, uninstallMethods[0]?.script);
  uninstallSelect.onchange = () => showChosenScript(uninstallSelect, uninstallMethods, uninstallScript);

  $('verify-result').classList.add('hidden');
  const check = state.checks.get(tool.id);
  if (statusOf(tool.id) === 'unknown' && timedOut(check)) {
    showVerifyResult('unknown', msg('verifiedUnknown', { detail: detailText(check.error) }));
  }
  $('api-key-status').replaceChildren();
  $('config-guide').textContent = '';
  document.querySelector('#view-detail .detail-info').scrollTop = 0;

  // Property handlers, so that each opening replaces the previous tool's handlers.
  $('btn-install').onclick = () => startTask(tool, 'install');
  $('btn-cancel').onclick = () => cancelTask(tool);
  $('btn-verify').onclick = () => verifyTool(tool);
  $('btn-clear-terminal').onclick = () => clearTerminal();
  $('btn-copy-script').onclick = () => copyScript(installScript, $('btn-copy-script'));
  $('btn-copy-uninstall').onclick = () => copyScript(uninstallScript, $('btn-copy-uninstall'));
  $('btn-uninstall').onclick = () => requestUninstall(tool, uninstallMethods);
  $('btn-uninstall-confirm').onclick = () => startTask(tool, 'uninstall');
  $('btn-update').onclick = () => updateTool(tool);
  $('btn-skip-version').onclick = () => {
    const offer = offerOf(tool.id);
    if (offer) changePolicy(tool, { skipVersion: offer.offered_version }).catch(reportFailure('policy change'));
  };
  $('btn-clear-skip').onclick = () => changePolicy(tool, { skipVersion: null }).catch(reportFailure('policy change'));
  $('policy-ignore').onchange = (event) =>
    changePolicy(tool, { ignoreUpdates: event.target.checked }).catch(reportFailure('policy change'));
  $('policy-min-age').onchange = () => changeMinAge(tool);

  renderUpdateFacts();
  loadPolicy(tool, opening).catch(reportFailure('loading the update policy'));
  await loadConfig(tool, opening);
  if (opening !== detail.opening) return;
  detail.filling = false;
  $('view-detail').setAttribute('aria-busy', 'false');
  renderButtons();
}

// The catalog's texts of the tool in the detail view: the ones that come in the page's language.
// The chosen methods stay chosen when the language changes.
function paintCatalogTexts(tool) {
  $('detail-title').textContent = tool.name ?? '';
  $('detail-description').textContent = tool.description ?? '';
  const homepage = $('detail-homepage');
  homepage.textContent = tool.homepage ?? '';
  homepage.setAttribute('href', tool.homepage ?? '');

  const prereqs = $('detail-prereqs');
  const list = Array.isArray(tool.prerequisites) ? tool.prerequisites : [];
  if (list.length === 0) {
    prereqs.innerHTML = `<li class="prereq-empty">${escapeHtml(t('prereqEmpty'))}</li>`;
  } else {
    prereqs.innerHTML = list
      .map(
        (p) =>
          `<li><span class="prereq-name">${escapeHtml(p && p.name)}</span>` +
          `<span class="prereq-min">≥ ${escapeHtml(p && p.min_version)}</span></li>`,
      )
      .join('');
  }

  const installSelect = $('install-method');
  const uninstallSelect = $('uninstall-method');
  const installChosen = installSelect.value;
  const uninstallChosen = uninstallSelect.value;
  const sameTool = detail.catalogToolId === tool.id;
  detail.catalogToolId = tool.id;
  fillMethodSelect(installSelect, methodsFor(tool.install_commands), t('noInstallMethodOption'));
  fillMethodSelect(uninstallSelect, methodsFor(tool.uninstall_commands), t('noUninstallMethodOption'));
  if (sameTool) {
    if ([...installSelect.options].some((o) => o.value === installChosen)) installSelect.value = installChosen;
    if ([...uninstallSelect.options].some((o) => o.value === uninstallChosen)) uninstallSelect.value = uninstallChosen;
  }
}

async function loadConfig(tool, opening) {
  const keyStatus = $('api-key-status');
  const guide = $('config-guide');
  if (!HAS_BRIDGE) {
    keyStatus.textContent = t('devMode');
    guide.textContent = tool.config_guide ?? '';
    return;
  }
  try {
    const config = await invoke('get_config', { toolId: tool.id, lang: lang.current });
    if (opening !== detail.opening) return;
    guide.textContent = (config && config.configGuide) || '';
    const status = await invoke('get_api_key_status', { toolId: tool.id, lang: lang.current });
    if (opening !== detail.opening) return;
    drawKeyStatus(status);
  } catch (err) {
    console.error('loading configuration failed', err);
  }
}

function drawKeyStatus(status) {
  const box = $('api-key-status');
  if (!status) {
    box.replaceChildren();
    return;
  }
  const name = `<span class="env-name">${escapeHtml(status.envVar)}</span>`;
  if (status.set === true) {
    box.innerHTML = `<span class="dot set"></span>${name}<span class="masked">${escapeHtml(status.masked)}</span>`;
  } else {
    box.innerHTML = `<span class="dot unset"></span>${name}<span class="masked">${escapeHtml(t('keyUnset'))}</span>`;
  }
}

// An update runs as an install task (its events are the install events); the page words it as
// an update because it started it as one. The values are the names of the texts.
const TASK_TEXTS = {
  install: { noMethod: 'noInstallMethod', startFailed: 'startFailedInstall' },
  uninstall: { noMethod: 'noUninstallMethod', startFailed: 'startFailedUninstall' },
  update: { startFailed: 'startFailedUpdate' },
};

// Install start (btn-install) and uninstall start (the confirmation's btn-uninstall-confirm).
async function startTask(tool, kind) {
  const texts = TASK_TEXTS[kind];
  if (kind === 'uninstall') closeModal('uninstall-confirm-modal');
  // The buttons already prevent these; a handler may still be reached from an earlier state.
  if (detail.toolId !== tool.id || detail.filling || state.tasks.has(tool.id)) return;
  const index = selectedIndex($(`${kind}-method`));
  if (kind === 'install' && Number.isNaN(index)) {
    appendTerminal('error', msg(texts.noMethod));
    return;
  }
  if (!HAS_BRIDGE) {
    appendTerminal('system', msg('devCannotRun', kindVars(kind)));
    return;
  }
  if (Number.isNaN(index)) {
    appendTerminal('error', msg(texts.noMethod));
    return;
  }
  const methods = methodsFor(kind === 'install' ? tool.install_commands : tool.uninstall_commands);
  const npm = kind === 'install' && /\bnpm\b/.test(methods[index]?.script ?? '');
  const startLine = msg('taskStarting', { ...kindVars(kind), name: String(tool.name ?? ''), n: String(index + 1) });
  await launchTask(tool, kind, startLine, { npm }, () =>
    invoke(`start_${kind}`, { toolId: tool.id, methodIndex: index }),
  );
}

// Registers a task of the page for the tool, writes its start line into the tool's console (a
// fresh one) and starts it with `call`, which answers the task id. The task's `ended` settles with
// {ok, text} when its end is known: its complete or error event, or a refused start.
async function launchTask(tool, kind, startLine, extra, call) {
  const task = { toolId: tool.id, kind, id: null, cancelWanted: false, lines: null, ...extra };
  task.ended = new Promise((resolve) => {
    task.finish = resolve;
  });
  state.endedLines.delete(tool.id);
  if (detail.toolId === tool.id) {
    detail.unseenEnd = false;
    clearTerminal();
  } else {
    task.lines = document.createDocumentFragment();
  }
  state.tasks.set(tool.id, task);
  writeLine(tool.id, 'system', startLine);
  announce(msg('announceStart', { ...kindVars(kind), name: String(tool.name ?? '') }));
  renderButtons();
  try {
    task.id = await call();
    if (detail.toolId === tool.id) state.currentTaskId = task.id;
    if (task.cancelWanted && state.tasks.get(tool.id) === task) await sendCancel(task);
  } catch (err) {
    const failure = msg(TASK_TEXTS[kind].startFailed, { err: errorText(err) });
    writeLine(tool.id, 'error', failure);
    announce(msg('announceEnd', { name: String(tool.name ?? ''), text: failure }));
    task.finish({ ok: false, text: errorText(err) });
    if (state.tasks.get(tool.id) === task) endTask(task);
    if (detail.toolId === tool.id) setReady();
  }
  return task;
}

// The tool has no task of the page any more. Its lines, unless they were seen, wait for the tool's
// next opening: kept apart while another tool was open, or in the hidden console.
function endTask(task) {
  state.tasks.delete(task.toolId);
  if (task.lines && task.toolId !== detail.toolId) state.endedLines.set(task.toolId, task.lines);
  else if (task.toolId === detail.toolId && !$('view-detail').classList.contains('view-active')) detail.unseenEnd = true;
  task.lines = null;
}

// Cancel (btn-cancel). Pressed before the start has answered with the task id, the cancel waits
// for that answer instead of being dropped.
async function cancelTask(tool) {
  const task = state.tasks.get(tool.id);
  if (!task || !HAS_BRIDGE) return;
  if (task.id === null || task.id === undefined) {
    if (!task.cancelWanted) {
      task.cancelWanted = true;
      writeLine(tool.id, 'system', msg('cancelWhenStarted'));
    }
    return;
  }
  await sendCancel(task);
}

async function sendCancel(task) {
  try {
    await invoke('cancel_install', { taskId: task.id });
    writeLine(task.toolId, 'system', msg('cancelSent'));
  } catch (err) {
    writeLine(task.toolId, 'error', msg('cancelFailed', { err: errorText(err) }));
  }
}

async function verifyTool(tool) {
  if (!HAS_BRIDGE) {
    appendTerminal('system', msg('devNoVerify'));
    return;
  }
  const opening = detail.opening;
  $('verify-result').classList.add('hidden');
  let result;
  try {
    result = await invoke('verify_install', { toolId: tool.id });
  } catch (err) {
    if (opening === detail.opening) showVerifyResult('fail', msg('verifyFailed', { err: errorText(err) }));
    return;
  }
  // The status is the tool's, whichever tool is open by now; the result box belongs to this opening.
  noteCheck(tool.id, result);
  if (isCheck(result) && result.installed) setStatus(tool.id, 'installed');
  else if (timedOut(result)) setStatus(tool.id, 'unknown');
  if (opening !== detail.opening) return;
  if (result && result.installed === true) {
    showVerifyResult('ok', msg('verifiedInstalled', { detail: detailText(result.version) }));
  } else if (timedOut(result)) {
    showVerifyResult('unknown', msg('verifiedUnknown', { detail: detailText(result.error) }));
  } else {
    showVerifyResult('fail', msg('verifiedMissing', { detail: detailText(result && result.error) }));
  }
}

function requestUninstall(tool, methods) {
  const index = selectedIndex($('uninstall-method'));
  if (Number.isNaN(index)) {
    appendTerminal('error', msg('noUninstallMethod'));
    return;
  }
  const method = methods[index];
  if (!method) return;
  showMessage($('uninstall-confirm-text'), msg('confirmUninstallText', { name: String(tool.name ?? '') }));
  showScript($('uninstall-confirm-script'), method.script);
  openModal('uninstall-confirm-modal', $('btn-uninstall'));
}

async function copyScript(box, button) {
  const text = box.textContent;
  if (!text) return;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // No clipboard interface or no permission (an unfocused web view): copy the selection instead.
    const selection = window.getSelection();
    const range = document.createRange();
    range.selectNodeContents(box);
    selection.removeAllRanges();
    selection.addRange(range);
    try {
      document.execCommand('copy');
    } catch (err) {
      console.error('copy command failed', err);
    }
    selection.removeAllRanges();
  }
  button.textContent = t('copied');
  button.classList.add('copied');
  setTimeout(() => {
    button.textContent = t('copy');
    button.classList.remove('copied');
  }, COPY_FEEDBACK_MS);
}

// ---------------------------------------------------------------------------------------------
// Output console and task events
//
// The console shows the tool the detail view was last filled for. A task of another tool keeps
// its lines in a fragment of its own until its tool is opened again, or drops them when it ends.

// A task can write hundreds of thousands of lines: appending must not rescan
// the console, and the scroll (which forces a layout) happens once per frame.
let scrollPending = false;

function scrollToEnd(terminal) {
  if (scrollPending) return;
  scrollPending = true;
  requestAnimationFrame(() => {
    scrollPending = false;
    terminal.scrollTop = terminal.scrollHeight;
  });
}

// `text` is the output of a tool as it came, or a message of the page.
function addLine(container, kind, text) {
  const first = container.firstElementChild;
  if (first && first.classList.contains('terminal-empty')) first.remove();
  const line = document.createElement('span');
  line.className = `terminal-line ${kind}`;
  showMessage(line, text, '\n');
  container.appendChild(line);
}

function appendTerminal(kind, text) {
  const terminal = $('terminal');
  if (!terminal) return;
  addLine(terminal, kind, text);
  scrollToEnd(terminal);
}

// A line of a tool's task: into the console when it shows that tool, else into the task's own
// keeping; dropped when neither holds.
function writeLine(toolId, kind, text) {
  if (toolId === detail.toolId) {
    appendTerminal(kind, text);
    return;
  }
  const kept = state.tasks.get(toolId)?.lines ?? state.endedLines.get(toolId);
  if (kept) addLine(kept, kind, text);
}

function clearTerminal() {
  const terminal = $('terminal');
  if (!terminal) return;
  terminal.replaceChildren();
  showPlaceholder(terminal);
}

function showPlaceholder(terminal) {
  if (terminal.querySelector('.terminal-empty')) return;
  const placeholder = document.createElement('div');
  placeholder.className = 'terminal-empty';
  showMessage(placeholder, msg('placeholder'));
  terminal.appendChild(placeholder);
}

// Hands the console over to a tool being opened: a running task of the tool shown so far keeps
// its lines; the tool being opened gets back the lines of its running task, or a fresh console.
function showConsoleOf(toolId) {
  const terminal = $('terminal');
  if (!terminal) return;
  if (detail.toolId !== toolId) {
    const leaving = state.tasks.get(detail.toolId);
    if (leaving) leaving.lines = extractLines(terminal);
    else if (detail.unseenEnd) state.endedLines.set(detail.toolId, extractLines(terminal));
  } else if (detail.unseenEnd) {
    // The console already shows what this tool's task left.
    detail.unseenEnd = false;
    return;
  }
  detail.unseenEnd = false;
  const task = state.tasks.get(toolId);
  const kept = task ? task.lines : state.endedLines.get(toolId);
  state.endedLines.delete(toolId);
  if (kept) {
    terminal.replaceChildren(kept);
    if (task) task.lines = null;
    scrollToEnd(terminal);
  } else if (!task) {
    clearTerminal();
  }
  // Otherwise the console already shows this tool's running task.
}

function extractLines(terminal) {
  const range = document.createRange();
  range.selectNodeContents(terminal);
  return range.extractContents();
}

function onInstallComplete() {
  setReady();
}

function onUninstallComplete() {
  setReady();
}

// The console line and the new status for a task's end. With a check made after exit code 0
// (`verified`), the status is what the check found; without one (an older back end), a success
// counts as installed, or as unknown after an uninstall. A task that failed changes no status.
// An update ends like an install.
function completion(kind, payload, binary) {
  const words = kindVars(kind);
  if (payload.success !== true) return { line: 'error', text: msg('taskFailed', words), status: null };
  const code = String(payload.exit_code);
  const done = (detail = '') => msg('taskDone', { ...words, code, detail });
  const check = payload.verified;
  if (!isCheck(check)) return { line: 'success', text: done(), status: kind === 'uninstall' ? 'unknown' : 'installed' };
  const ended = msg('scriptEnded', { ...words, code });
  const end = (key, detail) => msg(key, { ...words, ended, binary: String(binary), detail });
  if (timedOut(check)) {
    return { line: 'error', text: end('endedUnconfirmed', detailText(check.error)), status: 'unknown' };
  }
  if (kind !== 'uninstall') {
    if (!check.installed) return { line: 'error', text: end('endedNotFound', detailText(check.error)), status: 'missing' };
    // An update is done only when the tool answers with the version it installed.
    const expected = payload.expected_version;
    const found = versionIn(check.version);
    if (kind === 'update' && typeof expected === 'string' && found !== expected) {
      const text = msg('endedWrongVersion', { ended, found: found ?? String(check.version ?? '?'), expected });
      return { line: 'error', text, status: 'installed' };
    }
    return { line: 'success', text: done(detailText(check.version)), status: 'installed' };
  }
  return check.installed
    ? { line: 'error', text: end('endedStillFound', detailText(check.version, 'versionLead')), status: 'installed' }
    : { line: 'success', text: done(), status: 'missing' };
}

// The first version written in a tool's answer ("codex-cli 0.177.3" gives "0.177.3"), as the back
// end reads it: without a "v" or a build suffix.
function versionIn(text) {
  const m = /(?:^|[^0-9A-Za-z.])v?(\d+(?:\.\d+)+(?:-[0-9A-Za-z.-]+)?)/.exec(String(text ?? ''));
  return m ? m[1] : null;
}

// Why a newer version than the one offered waits, and until when.
function heldBackText(held) {
  if (!held || typeof held !== 'object' || typeof held.version !== 'string') return '';
  const version = held.version;
  switch (held.reason) {
    case 'min_release_age': {
      const until = typeof held.until === 'string' ? new Date(held.until) : null;
      const when = until && !Number.isNaN(until.getTime()) ? until.toLocaleString(lang.current === 'zh' ? 'zh-CN' : 'en') : '?';
      return msg('heldBackAge', { version, until: when });
    }
    case 'skipped':
      return msg('heldBackSkipped', { version });
    case 'ignored':
      return msg('heldBackIgnored', { version });
    case 'engine':
      return msg('heldBackEngine', { version });
    default:
      return '';
  }
}

function taskHandlers(toolId) {
  const handlers = {};
  // The page's task of the tool that an event of this kind reports on: an event of another task of
  // the same tool (one the page did not start) is not its.
  const ownTask = (kind, taskId) => {
    const task = state.tasks.get(toolId);
    const sameKind = task && (task.kind === kind || (task.kind === 'update' && kind === 'install'));
    return sameKind && (task.id === null || task.id === taskId) ? task : undefined;
  };
  for (const kind of ['install', 'uninstall']) {
    const wordsOf = (task) => kindVars(task ? task.kind : kind);
    handlers[`${kind}:start:`] = (p) => {
      const task = ownTask(kind, p && p.taskId);
      writeLine(toolId, 'system', msg('taskStarted', { ...wordsOf(task), tool: String(toolId), id: String(p && p.taskId) }));
    };
    handlers[`${kind}:output:`] = (p) => {
      const line = (p && p.line) ?? '';
      const task = ownTask(kind, p && p.task_id);
      if (task && task.npm && String(line).includes('EACCES')) task.eacces = true;
      writeLine(toolId, p && p.stream, line);
    };
    handlers[`${kind}:error:`] = (p) => {
      const message = p && p.message;
      writeLine(toolId, 'error', msg('taskError', { message: String(message) }));
      const task = ownTask(kind, p && p.task_id);
      if (task) announce(msg('announceEnd', { name: toolName(toolId), text: msg('taskError', { message: String(message) }) }));
      task?.finish({ ok: false, text: String(message) });
    };
    handlers[`${kind}:complete:`] = (p) => {
      const payload = p || {};
      const task = ownTask(kind, payload.task_id);
      const end = completion(task ? task.kind : kind, payload, binaryOf(toolId));
      writeLine(toolId, end.line, end.text);
      if (task && task.eacces) writeLine(toolId, 'hint', msg('eaccesHint'));
      if (task) announce(msg('announceEnd', { name: toolName(toolId), text: end.text }));
      if (end.status) {
        noteCheck(toolId, payload.verified);
        setStatus(toolId, end.status);
      }
      if (task) {
        endTask(task);
        task.finish({ ok: end.line === 'success', text: end.text });
      }
      if (toolId === detail.toolId) {
        if (kind === 'install') window.__onInstallComplete();
        else window.__onUninstallComplete();
      }
      // What is installed has changed, and with it what can be updated.
      checkUpdates();
      historyTaskEnded();
    };
  }
  return handlers;
}

async function subscribeTools() {
  for (const tool of state.tools) {
    const toolId = tool.id;
    if (subscribedTools.has(toolId)) continue;
    subscribedTools.add(toolId);
    const handlers = taskHandlers(toolId);
    try {
      for (const kind of ['install', 'uninstall']) {
        for (const event of TASK_EVENTS) {
          const prefix = `${kind}:${event}:`;
          await listen(prefix + toolId, handlers[prefix]);
        }
      }
    } catch (err) {
      console.error('subscribing task events failed', toolId, err);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Updates
//
// check_updates says of every tool what is installed, where it came from and which version is
// offered under the tool's policy. The cards show the offer, the detail view all of it with the
// policy, and 全部更新 runs the offered updates one after another.

const SOURCE_TEXT = { npm: null, script: 'sourceScript', git: 'sourceGit', unknown: 'sourceUnknown' };

// The tool's answer of the last check when it offers a version.
function offerOf(id) {
  const info = state.updates.get(id);
  return info && info.update_available === true && typeof info.offered_version === 'string' ? info : undefined;
}

// Never waited for: callers go on while the registry is asked.
function checkUpdates() {
  if (updateCheck.running) {
    updateCheck.again = true;
    return;
  }
  updateCheck.running = true;
  renderUpdateNotes();
  (async () => {
    do {
      updateCheck.again = false;
      await runUpdateCheck();
    } while (updateCheck.again);
  })()
    .catch(reportFailure('update check'))
    .finally(() => {
      updateCheck.running = false;
      renderUpdateNotes();
    });
}

// A failed check keeps the offers of the last one that answered and says that it failed.
async function runUpdateCheck() {
  let answer;
  try {
    answer = HAS_BRIDGE ? await invoke('check_updates') : devUpdates();
  } catch (err) {
    console.error('check_updates failed', err);
    updateCheck.failure = errorText(err);
    return;
  }
  updateCheck.failure = null;
  const infos = (Array.isArray(answer) ? answer : []).filter((info) => info && typeof info === 'object');
  state.updates = new Map(infos.map((info) => [info.tool_id, info]));
  const grid = $('tool-grid');
  for (const card of grid ? grid.children : []) paintUpdateBadge(card, offerOf(card.dataset.toolId));
  renderUpdateFacts();
  renderButtons();
  renderPolicy();
  renderUpdateAll();
}

// A note: a message of the page, or a plain text; hidden while empty.
function showText(element, text) {
  showMessage(element, text);
  element.classList.toggle('hidden', element.textContent === '');
}

function renderUpdateNotes() {
  let text = '';
  if (updateCheck.running) text = msg('checkingUpdates');
  else if (updateCheck.failure !== null) text = msg('updateCheckFailed', { err: updateCheck.failure });
  showText($('update-check-note'), text);
  showText($('detail-update-note'), text);
}

function renderUpdateFacts() {
  const info = state.updates.get(detail.toolId);
  const known = (value, otherwise) => (typeof value === 'string' && value !== '' ? value : otherwise);
  $('update-installed').textContent = info ? known(info.installed_version, t('statusMissing')) : '—';
  $('update-source').textContent = info && info.source != null ? sourceText(info.source) : '—';
  $('update-latest').textContent = known(info?.latest_version, '—');
  $('update-offered').textContent = info ? known(offerOf(detail.toolId)?.offered_version, t('none')) : '—';
  showText($('update-error'), known(info?.error, ''));
  showText($('update-held'), heldBackText(info?.held_back));
}

function sourceText(source) {
  if (!Object.hasOwn(SOURCE_TEXT, source)) return String(source);
  return SOURCE_TEXT[source] ? t(SOURCE_TEXT[source]) : String(source);
}

// 更新 in the detail view.
async function updateTool(tool) {
  if (detail.toolId !== tool.id || detail.filling || state.tasks.has(tool.id) || !offerOf(tool.id)) return;
  if (!HAS_BRIDGE) {
    appendTerminal('system', msg('devCannotRun', kindVars('update')));
    return;
  }
  await startUpdate(tool, offerOf(tool.id));
}

function startUpdate(tool, offer) {
  const versions = `${offer.installed_version ?? '?'} → ${offer.offered_version}`;
  const startLine = msg('updateStarting', { name: String(tool.name ?? ''), versions });
  return launchTask(tool, 'update', startLine, { npm: offer.source === 'npm' }, () =>
    invoke('start_update', { toolId: tool.id }),
  );
}

// 全部更新: the tools with an offer when it is pressed, in catalog order, each started once the
// previous one has ended. The back end judges each start: a refusal is reported and the run goes on.
async function updateAll() {
  if (updateRun) return;
  const offers = state.tools.map((tool) => [tool, offerOf(tool.id)]).filter(([, offer]) => offer);
  if (offers.length === 0) return;
  if (!HAS_BRIDGE) {
    updateRunSummary = msg('devCannotRun', kindVars('update'));
    renderUpdateAll();
    return;
  }
  const run = { total: offers.length, place: 0, tool: null, failures: [] };
  updateRun = run;
  try {
    for (const [tool, offer] of offers) {
      run.place += 1;
      run.tool = tool;
      renderUpdateAll();
      const outcome = await updateOne(tool, offerOf(tool.id) ?? offer);
      if (!outcome.ok) run.failures.push({ name: String(tool.name ?? ''), text: outcome.text });
    }
    const done = msg('updateAllDone', { ok: String(run.total - run.failures.length), total: String(run.total) });
    const failures = run.failures;
    updateRunSummary = () => [say(done), ...failures.map((f) => `${f.name}: ${say(f.text)}`)].join('\n');
  } finally {
    updateRun = null;
    renderUpdateAll();
  }
}

async function updateOne(tool, offer) {
  if (state.tasks.has(tool.id)) return { ok: false, text: msg('taskRunning') };
  const task = await startUpdate(tool, offer);
  return task.ended;
}

function renderUpdateAll() {
  $('btn-update-all').disabled = updateRun !== null || !state.tools.some((tool) => offerOf(tool.id));
  const progress = updateRun
    ? msg('updatingOne', { name: String(updateRun.tool.name ?? ''), place: String(updateRun.place), total: String(updateRun.total) })
    : updateRunSummary;
  showText($('update-all-progress'), progress);
}

function readPolicy(value) {
  const policy = value && typeof value === 'object' ? value : {};
  const days = policy.minReleaseAgeDays;
  return {
    skipVersion: typeof policy.skipVersion === 'string' ? policy.skipVersion : null,
    ignoreUpdates: policy.ignoreUpdates === true,
    minReleaseAgeDays: Number.isSafeInteger(days) && days >= 0 ? days : 0,
  };
}

// The policy controls wait for the tool's policy; they are not part of the fill.
async function loadPolicy(tool, opening) {
  detail.policy = null;
  detail.policySaving = false;
  showPolicy();
  let policy;
  try {
    policy = HAS_BRIDGE ? await invoke('get_update_policy', { toolId: tool.id }) : { ...devPolicy };
  } catch (err) {
    if (opening === detail.opening) showText($('policy-note'), msg('policyReadFailed', { err: errorText(err) }));
    return;
  }
  if (opening !== detail.opening) return;
  detail.policy = readPolicy(policy);
  showPolicy();
}

// Puts the stored policy into the controls (dropping what the user typed) and clears the note.
function showPolicy() {
  const policy = detail.policy;
  $('policy-ignore').checked = !!policy?.ignoreUpdates;
  const days = $('policy-min-age');
  days.value = policy ? String(policy.minReleaseAgeDays) : '';
  days.removeAttribute('aria-invalid');
  showMessage($('policy-skipped-text'), policy?.skipVersion ? msg('skippedVersion', { version: policy.skipVersion }) : '');
  $('policy-skipped').classList.toggle('hidden', !policy?.skipVersion);
  showText($('policy-note'), '');
  renderPolicy();
}

function renderPolicy() {
  const usable = detail.policy !== null && !detail.policySaving;
  for (const id of ['policy-ignore', 'policy-min-age', 'btn-clear-skip']) $(id).disabled = !usable;
  $('btn-skip-version').disabled = !usable || !offerOf(detail.toolId);
}

// Sends exactly the changed key; the answer is the stored policy, and the offer is checked anew.
async function changePolicy(tool, change) {
  if (detail.toolId !== tool.id || detail.policy === null || detail.policySaving) return;
  const opening = detail.opening;
  detail.policySaving = true;
  renderPolicy();
  let stored;
  try {
    stored = HAS_BRIDGE
      ? await invoke('set_update_policy', { toolId: tool.id, ...change })
      : { ...Object.assign(devPolicy, change) };
  } catch (err) {
    if (opening !== detail.opening) return;
    detail.policySaving = false;
    showPolicy();
    showText($('policy-note'), msg('policySaveFailed', { err: errorText(err) }));
    return;
  }
  if (opening === detail.opening) {
    detail.policy = readPolicy(stored);
    detail.policySaving = false;
    showPolicy();
  }
  checkUpdates();
}

function changeMinAge(tool) {
  const input = $('policy-min-age');
  const text = input.value.trim();
  const days = Number(text);
  if (text === '' || !Number.isSafeInteger(days) || days < 0) {
    input.setAttribute('aria-invalid', 'true');
    showText($('policy-note'), msg('minAgeInvalid'));
    return;
  }
  if (detail.policy && days === detail.policy.minReleaseAgeDays) {
    showPolicy();
    return;
  }
  changePolicy(tool, { minReleaseAgeDays: days }).catch(reportFailure('policy change'));
}

// ---------------------------------------------------------------------------------------------
// Task history
//
// get_history lists the tasks of every process that ran them, newest first, and read_task_log
// hands out a record's lines a page at a time. A log can hold hundreds of thousands of lines: the
// dialog draws one page before it asks for the next, and asks only when the reader scrolls to the
// end or presses 加载更多, so that the page never holds more than the reader went through.

const LOG_PAGE_LINES = 1000;
// How close to the end of the log (in pixels) scrolling asks for the next page.
const LOG_PAGE_AHEAD = 200;
const KIND_TEXT = { install: 'kindInstall', uninstall: 'kindUninstall', update: 'kindUpdate' };
const OUTCOME_TEXT = {
  succeeded: 'outcomeSucceeded',
  failed: 'outcomeFailed',
  cancelled: 'outcomeCancelled',
  unverified: 'outcomeUnverified',
  running: 'outcomeRunning',
  interrupted: 'outcomeInterrupted',
};

// What the dialog shows. Every opening of the dialog, of the list and of a log takes a new number;
// an answer that arrives for an earlier one is dropped. `log` is the record whose log is shown,
// with the line its next page starts at (null at the end) and whether that page is being read.
const historyView = { shown: 0, log: null };

// Without a back end: tasks of each kind and outcome, one of them with a log long enough to page.
const DEV_HISTORY = [
  devRecord('dev-6', 'claude-code', 'update', 'running', '2026-12-15T09:40:00.000Z', null, null),
  devRecord('dev-5', 'codex-cli', 'install', 'interrupted', '2026-12-15T09:31:10.000Z', null, null),
  devRecord('dev-4', 'claude-code', 'install', 'unverified', '2026-12-15T09:20:00.000Z', '2026-12-15T09:20:41.250Z', 0),
  devRecord('dev-3', 'claude-code', 'uninstall', 'cancelled', '2026-12-15T09:12:00.000Z', '2026-12-15T09:12:03.900Z', null),
  devRecord('dev-2', 'claude-code', 'install', 'failed', '2026-12-15T09:05:00.000Z', '2026-12-15T09:08:05.400Z', 1),
  devRecord('dev-1', 'claude-code', 'install', 'succeeded', '2026-12-15T09:00:00.123Z', '2026-12-15T09:00:12.500Z', 0),
];
const DEV_LONG_LOG = 'dev-2';
const DEV_LONG_LOG_LINES = 2500;

function devRecord(recordId, toolId, kind, outcome, startedAt, endedAt, exitCode) {
  return {
    record_id: recordId, task_id: Number(recordId.slice(4)), tool_id: toolId, kind, method_index: kind === 'update' ? null : 0,
    script: t('devMode'), started_at: startedAt, ended_at: endedAt, exit_code: exitCode, outcome, pid: 4242,
  };
}

function devLog(recordId, offset, limit) {
  const record = DEV_HISTORY.find((r) => r.record_id === recordId);
  if (!record) return Promise.reject('Record not found');
  const total = recordId === DEV_LONG_LOG ? DEV_LONG_LOG_LINES : 3;
  const end = Math.min(total, offset + limit);
  const lines = [];
  for (let n = offset; n < end; n += 1) {
    const stream = n % 10 === 9 ? 'stderr' : 'stdout';
    lines.push({ stream, line: t('devLogLine', { n: String(n + 1), stream }), time: record.started_at });
  }
  return Promise.resolve({ lines, next_offset: end < total ? end : null });
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

// Local time, to the second; a value that is no time is shown as it came.
function localTime(iso) {
  const date = new Date(iso);
  if (typeof iso !== 'string' || Number.isNaN(date.getTime())) return String(iso ?? '—');
  const day = `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
  return `${day} ${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

// "12 秒", "3 分 5 秒", "1 时 2 分" ("12 s", "3 min 5 s", "1 h 2 min"); "—" while the task has no end.
function durationText(startedAt, endedAt) {
  const ms = Date.parse(endedAt) - Date.parse(startedAt);
  if (typeof endedAt !== 'string' || !(ms >= 0)) return '—';
  if (ms < 1000) return t('durationUnderSecond');
  const seconds = Math.floor(ms / 1000);
  if (seconds < 60) return t('durationSeconds', { s: String(seconds) });
  if (seconds < 3600) return t('durationMinutes', { m: String(Math.floor(seconds / 60)), s: String(seconds % 60) });
  return t('durationHours', { h: String(Math.floor(seconds / 3600)), m: String(Math.floor((seconds % 3600) / 60)) });
}

function toolName(toolId) {
  return findTool(toolId)?.name ?? String(toolId ?? '');
}

function kindText(kind) {
  return Object.hasOwn(KIND_TEXT, kind) ? t(KIND_TEXT[kind]) : String(kind ?? '');
}

// The outcome's word in its colour; an outcome the page does not know is shown as it came, in grey.
function outcomeSpan(outcome) {
  const known = Object.hasOwn(OUTCOME_TEXT, outcome);
  return span(`history-outcome outcome-${known ? outcome : 'other'}`, known ? t(OUTCOME_TEXT[outcome]) : String(outcome ?? ''));
}

function span(className, text) {
  const element = document.createElement('span');
  element.className = className;
  showMessage(element, text);
  return element;
}

async function openHistory() {
  showText($('history-folder-note'), '');
  openModal('history-modal', $('btn-history'));
  const list = $('history-list');
  list.replaceChildren(span('hint', msg('loading')));
  showHistoryList();
  $('history-modal').querySelector('.modal-close').focus();
  await loadHistory();
}

function showHistoryList() {
  historyView.shown += 1;
  historyView.log = null;
  $('history-log-view').classList.add('hidden');
  $('history-list-view').classList.remove('hidden');
  $('history-log').replaceChildren();
}

async function backToHistoryList() {
  showHistoryList();
  $('history-modal').querySelector('.modal-close').focus();
  await loadHistory();
}

// Keeps the rows on screen until the answer replaces them.
async function loadHistory() {
  const shown = historyView.shown;
  let records;
  try {
    records = HAS_BRIDGE ? await invoke('get_history') : DEV_HISTORY;
  } catch (err) {
    if (shown !== historyView.shown) return;
    const failure = span('hint history-failure', msg('historyFailed', { err: errorText(err) }));
    $('history-list').replaceChildren(failure);
    return;
  }
  if (shown !== historyView.shown) return;
  drawHistory((Array.isArray(records) ? records : []).filter((r) => r && typeof r === 'object'));
}

function drawHistory(records) {
  const list = $('history-list');
  if (records.length === 0) {
    list.replaceChildren(span('hint history-empty', msg('historyEmpty')));
    return;
  }
  const rows = document.createDocumentFragment();
  for (const record of records) {
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'history-row';
    row.dataset.recordId = String(record.record_id ?? '');
    row.append(
      span('history-time', localTime(record.started_at)),
      span('history-tool', toolName(record.tool_id)),
      span('history-kind', kindText(record.kind)),
      outcomeSpan(record.outcome),
      span('history-duration', durationText(record.started_at, record.ended_at)),
    );
    row.addEventListener('click', () => openLog(record).catch(reportFailure('reading a task log')));
    rows.appendChild(row);
  }
  list.replaceChildren(rows);
}

// A task ended while the list is shown: the record now has its end.
function historyTaskEnded() {
  if ($('history-modal').classList.contains('hidden') || historyView.log) return;
  loadHistory().catch(reportFailure('history'));
}

async function openLog(record) {
  historyView.shown += 1;
  historyView.log = { record, recordId: String(record.record_id ?? ''), nextOffset: 0, loading: false };
  $('history-list-view').classList.add('hidden');
  $('history-log-view').classList.remove('hidden');
  titleLog(record);
  const box = $('history-log');
  box.replaceChildren();
  box.scrollTop = 0;
  showText($('history-log-note'), '');
  $('btn-history-more').classList.add('hidden');
  $('btn-history-back').focus();
  await loadLogPage();
}

function titleLog(record) {
  $('history-log-title').replaceChildren(
    `${toolName(record.tool_id)} · ${kindText(record.kind)} · ${localTime(record.started_at)} · `,
    outcomeSpan(record.outcome),
  );
}

async function loadLogPage() {
  const log = historyView.log;
  if (!log || log.loading || log.nextOffset === null) return;
  const shown = historyView.shown;
  log.loading = true;
  const more = $('btn-history-more');
  more.disabled = true;
  const args = { recordId: log.recordId, offset: log.nextOffset, limit: LOG_PAGE_LINES };
  let page;
  try {
    page = HAS_BRIDGE ? await invoke('read_task_log', args) : await devLog(args.recordId, args.offset, args.limit);
  } catch (err) {
    if (shown !== historyView.shown) return;
    log.loading = false;
    more.disabled = false;
    showText($('history-log-note'), msg('logFailed', { err: errorText(err) }));
    return;
  }
  if (shown !== historyView.shown) return;
  log.loading = false;
  // A log whose writing failed or was cut at its cap holds less than the task wrote.
  showText($('history-log-note'), log.record.log_complete === false ? msg('logIncomplete') : '');
  const lines = page && Array.isArray(page.lines) ? page.lines : [];
  const next = page ? page.next_offset : null;
  // An answer that does not move forward would ask for the same page for ever.
  log.nextOffset = Number.isSafeInteger(next) && next > args.offset ? next : null;
  drawLogLines(lines, args.offset === 0);
  more.disabled = false;
  more.classList.toggle('hidden', log.nextOffset === null);
}

function drawLogLines(lines, first) {
  const box = $('history-log');
  const fragment = document.createDocumentFragment();
  for (const entry of lines) {
    const stream = entry && (entry.stream === 'stderr' || entry.stream === 'system') ? entry.stream : 'stdout';
    addLine(fragment, stream, String((entry && entry.line) ?? ''));
    if (entry && typeof entry.time === 'string') fragment.lastChild.title = localTime(entry.time);
  }
  box.appendChild(fragment);
  if (first && lines.length === 0) box.replaceChildren(span('terminal-empty', msg('noOutput')));
}

function onLogScroll() {
  const box = $('history-log');
  if (box.scrollTop + box.clientHeight >= box.scrollHeight - LOG_PAGE_AHEAD) {
    loadLogPage().catch(reportFailure('reading a task log'));
  }
}

async function openLogFolder() {
  showText($('history-folder-note'), '');
  if (!HAS_BRIDGE) {
    showText($('history-folder-note'), msg('devNoLogFolder'));
    return;
  }
  try {
    await invoke('open_log_folder');
  } catch (err) {
    showText($('history-folder-note'), msg('openLogFolderFailed', { err: errorText(err) }));
  }
}

// ---------------------------------------------------------------------------------------------
// Dialogs
//
// A dialog takes the focus when it opens, keeps it while it is open (Tab and Shift+Tab go round
// its controls), closes on Escape and gives the focus back to what opened it.

// The element that opened each open dialog: focus goes back to it on closing.
const modalOpeners = new Map();

function focusables(root) {
  const candidates = root.querySelectorAll(
    'button, [href], select, input, textarea, [tabindex]:not([tabindex="-1"])',
  );
  return [...candidates].filter((el) => !el.disabled && el.getClientRects().length > 0 && el.tabIndex >= 0);
}

function openModal(id, opener = document.activeElement) {
  const modal = $(id);
  if (!modal) return;
  modal.classList.remove('hidden');
  if (opener && opener !== document.body && !modal.contains(opener)) modalOpeners.set(id, opener);
  const content = modal.querySelector('.modal-content');
  const first = content.querySelector('[data-autofocus]') ?? focusables(content)[0];
  first?.focus();
}

function closeModal(id) {
  $(id)?.classList.add('hidden');
  const opener = modalOpeners.get(id);
  modalOpeners.delete(id);
  opener?.focus();
}

function openDialog() {
  return [...document.querySelectorAll('.modal')].reverse().find((m) => !m.classList.contains('hidden'));
}

function onDialogKey(event) {
  const modal = openDialog();
  if (!modal) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    closeModal(modal.id);
    return;
  }
  if (event.key !== 'Tab') return;
  const controls = focusables(modal.querySelector('.modal-content'));
  if (controls.length === 0) {
    event.preventDefault();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const inside = modal.contains(document.activeElement);
  if (event.shiftKey && (!inside || document.activeElement === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
    event.preventDefault();
    first.focus();
  }
}

async function fetchAppInfo() {
  if (appInfo && appInfo.lang === lang.current) return appInfo.info;
  const asked = lang.current;
  let info;
  try {
    info = await invoke('get_app_info', { lang: asked });
    if (!info || typeof info !== 'object') info = appInfoFallback();
  } catch {
    info = appInfoFallback();
  }
  appInfo = { lang: asked, info };
  return info;
}

function paintAbout(info) {
  $('about-version').textContent = `v${info.version ?? '?'}`;
  // The fallback record has no copyright or licence; the dashes of the markup then stay.
  if (info.copyright != null) $('about-copyright').textContent = String(info.copyright);
  if (info.license != null) $('about-license').textContent = String(info.license);
  $('about-desc').textContent = info.description ?? '';
}

async function showAbout() {
  const opener = document.activeElement;
  paintAbout(await fetchAppInfo());
  openModal('about-modal', opener);
}

// What the environment dialog shows: the rows of the last check, its failure, or neither while
// it runs. Kept so that a change of language redraws it.
const envView = { rows: null, failure: null };

async function runEnvCheck() {
  envView.rows = null;
  envView.failure = null;
  drawEnv();
  openModal('env-modal');
  if (!HAS_BRIDGE) return;
  try {
    const rows = await invoke('check_prerequisites');
    envView.rows = Array.isArray(rows) ? rows : [];
  } catch (err) {
    envView.failure = errorText(err);
  }
  drawEnv();
}

function drawEnv() {
  const list = $('env-list');
  if (!HAS_BRIDGE || (envView.rows === null && envView.failure === null)) {
    const hint = document.createElement('div');
    hint.className = 'hint';
    hint.textContent = t(HAS_BRIDGE ? 'checking' : 'devNoEnvCheck');
    list.replaceChildren(hint);
    return;
  }
  if (envView.failure !== null) {
    const hint = document.createElement('div');
    hint.className = 'hint';
    hint.textContent = t('envCheckFailed', { err: envView.failure });
    // Set from script: the shell's content policy forbids inline style attributes.
    hint.style.color = 'var(--danger)';
    list.replaceChildren(hint);
    return;
  }
  list.replaceChildren();
  for (const row of envView.rows) {
    const ok = !!(row && row.satisfied === true);
    const found = row && row.found != null && row.found !== '' ? String(row.found) : t('notFound');
    const item = document.createElement('div');
    item.className = 'env-item';
    const names = document.createElement('div');
    names.append(span('env-item-name', String((row && row.name) ?? '')));
    names.append(span('env-item-required', t('requires', { version: String((row && row.required) ?? '') })));
    item.append(names, span(`env-item-value ${ok ? 'ok' : 'miss'}`, `${found} ${ok ? '✓' : '✗'}`));
    list.appendChild(item);
  }
}

// ---------------------------------------------------------------------------------------------
// Language
//
// The back end says which language the system asks for and which one the user chose; without a
// back end the browser's language and the page's own storage stand in. A back end that does not
// know get_settings leaves the page on the browser's language, and a switch then lasts as long as
// the page.

async function loadLanguage() {
  const browser = languageOf(navigator.language);
  if (!HAS_BRIDGE) {
    let stored = null;
    try {
      stored = known(localStorage.getItem(DEV_LANGUAGE_KEY));
    } catch {
      // Storage can be denied to a page opened from a file.
    }
    takeSettings({ language: stored, system_language: browser });
    return;
  }
  try {
    takeSettings(await invoke('get_settings'));
  } catch (err) {
    console.error('get_settings failed', err);
    lang.stored = false;
    takeSettings({ language: null, system_language: browser });
  }
}

function takeSettings(settings) {
  const value = settings && typeof settings === 'object' ? settings : {};
  lang.chosen = known(value.language);
  lang.system = known(value.system_language) ?? languageOf(navigator.language);
  lang.current = lang.chosen ?? lang.system;
}

// The switch: "" follows the system, "zh" or "en" is the user's choice.
async function chooseLanguage(value) {
  const choice = known(value);
  if (!HAS_BRIDGE) {
    try {
      if (choice) localStorage.setItem(DEV_LANGUAGE_KEY, choice);
      else localStorage.removeItem(DEV_LANGUAGE_KEY);
    } catch {
      // Kept for this page only.
    }
    takeSettings({ language: choice, system_language: lang.system });
  } else if (lang.stored) {
    try {
      takeSettings(await invoke('set_settings', { language: choice }));
    } catch (err) {
      console.error('set_settings failed', err);
      takeSettings({ language: choice, system_language: lang.system });
    }
  } else {
    takeSettings({ language: choice, system_language: lang.system });
  }
  await speak();
}

// Says everything shown in the page's language: the markup, the messages already written, what
// the page draws, and the catalog texts, which the back end gives in that language.
async function speak() {
  sayMarkup();
  resayMessages(document);
  for (const task of state.tasks.values()) if (task.lines) resayMessages(task.lines);
  for (const lines of state.endedLines.values()) resayMessages(lines);
  redraw();
  await loadCatalogTexts();
  redraw();
}

function redraw() {
  drawDashboard();
  renderUpdateFacts();
  const tool = findTool(detail.toolId);
  if (tool) paintCatalogTexts(tool);
  if (!$('env-modal').classList.contains('hidden')) drawEnv();
  if (historyView.log) titleLog(historyView.log.record);
  else if (!$('history-modal').classList.contains('hidden')) loadHistory().catch(reportFailure('history'));
  if (!$('about-modal').classList.contains('hidden') && appInfo) paintAbout(appInfo.info);
}

async function loadCatalogTexts() {
  const asked = lang.current;
  const about = fetchAppInfo();
  if (!HAS_BRIDGE) {
    state.tools = devTools();
  } else {
    try {
      const tools = await invoke('get_all_tools', { lang: asked });
      if (asked !== lang.current) return;
      if (Array.isArray(tools)) state.tools = tools;
    } catch (err) {
      console.error('get_all_tools failed', err);
    }
  }
  await about;
  const tool = findTool(detail.toolId);
  if (tool && !detail.filling) {
    if (HAS_BRIDGE) await loadConfig(tool, detail.opening);
    else $('config-guide').textContent = tool.config_guide ?? '';
  }
}

// The polite status region: a task's start and end.
function announce(message) {
  showMessage($('task-status'), message);
}

// ---------------------------------------------------------------------------------------------
// Start-up

window.__appendTerminal = appendTerminal;
window.__onInstallComplete = onInstallComplete;
window.__onUninstallComplete = onUninstallComplete;

function reportFailure(what) {
  return (err) => console.error(`${what} failed`, err);
}

function bindStaticHandlers() {
  $('btn-env-check').addEventListener('click', () => runEnvCheck().catch(reportFailure('environment check')));
  $('btn-refresh').addEventListener('click', () => refreshAll().catch(reportFailure('refresh')));
  $('btn-about').addEventListener('click', () => showAbout().catch(reportFailure('about')));
  $('btn-back').addEventListener('click', goBack);
  $('btn-update-all').addEventListener('click', () => updateAll().catch(reportFailure('update all')));
  $('btn-history').addEventListener('click', () => openHistory().catch(reportFailure('history')));
  $('btn-history-back').addEventListener('click', () => backToHistoryList().catch(reportFailure('history')));
  $('btn-history-more').addEventListener('click', () => loadLogPage().catch(reportFailure('reading a task log')));
  $('history-log').addEventListener('scroll', onLogScroll, { passive: true });
  $('btn-open-log-folder').addEventListener('click', () => openLogFolder().catch(reportFailure('open log folder')));
  $('lang-select').addEventListener('change', (event) =>
    chooseLanguage(event.target.value).catch(reportFailure('language change')),
  );
  document.addEventListener('keydown', onDialogKey);
  window.addEventListener('dashboard:refresh', drawDashboard);
  for (const el of document.querySelectorAll('[data-close]')) {
    el.addEventListener('click', () => closeModal(el.getAttribute('data-close')));
  }
}

async function start() {
  bindStaticHandlers();
  await loadLanguage();
  sayMarkup();
  await fetchAppInfo();
  const loaded = await loadData();
  drawDashboard();
  // Only now: the registry answers in seconds, and the statuses come first.
  if (loaded) checkUpdates();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', () => start().catch(reportFailure('start-up')));
} else {
  start().catch(reportFailure('start-up'));
}

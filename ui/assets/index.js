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

const DEV_TOOLS = [
  {
    id: 'claude-code',
    name: 'Claude Code',
    description: 'Anthropic 官方终端 AI 编程助手 (browser dev mode)',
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
  return [{
    tool_id: 'claude-code', installed_version: '2.1.0', source: 'npm', latest_version: DEV_RELEASE,
    offered_version: offered, update_available: offered !== null, error: null,
  }];
}

const APP_INFO_FALLBACK = {
  name: 'Orvanta',
  version: '?',
  description: '一键安装 5 款主流 AI 编码 CLI 工具的桌面应用',
};

const TASK_EVENTS = ['start', 'output', 'error', 'complete'];
const PLACEHOLDER_TEXT = '点击「开始安装」后，命令的实时输出会显示在这里';
const COPY_FEEDBACK_MS = 1200;

let appInfo = null;
// Tools whose eight task events are subscribed. Every tool is subscribed once, for the life of
// the page: a task keeps writing its output and updating its tool's status whichever tool is open.
const subscribedTools = new Set();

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
function detailText(value, lead = '') {
  return typeof value === 'string' && value !== '' ? ` — ${lead}${value}` : '';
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
    state.tools = DEV_TOOLS.map((t) => ({ ...t }));
    state.installStatuses = new Map([['claude-code', 'unknown']]);
    return true;
  }
  try {
    state.osType = await invoke('get_os_type');
    const tools = await invoke('get_all_tools');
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

const BADGE_TEXT = { installed: '已安装', missing: '未安装' };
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

function newCard(id) {
  const card = document.createElement('div');
  card.className = 'tool-card';
  card.dataset.toolId = String(id);
  card.innerHTML = CARD_MARKUP;
  card.addEventListener('click', () => {
    openTool(card.dataset.toolId).catch((err) => console.error('open tool failed', err));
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
  setText(badge, offer ? `可更新 ${offer.installed_version ?? '?'} → ${offer.offered_version}` : '');
}

function paintBadge(card, status) {
  const word = status === 'installed' || status === 'missing' ? status : 'unknown';
  const badge = card.querySelector('.status-badge');
  badge.className = `status-badge ${word}`;
  setText(badge, BADGE_TEXT[word] ?? '未检测');
}

function switchView(name) {
  for (const view of document.querySelectorAll('.view')) view.classList.remove('view-active');
  const target = $(`view-${name}`);
  if (target) target.classList.add('view-active');
}

async function openTool(id) {
  state.currentToolId = id;
  switchView('detail');
  await fillDetail(id);
}

function goBack() {
  switchView('dashboard');
  state.currentToolId = null;
  drawDashboard();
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
function renderButtons() {
  const busy = state.tasks.has(detail.toolId);
  const idle = !detail.filling && !busy;
  $('btn-install').disabled = !idle;
  $('btn-cancel').disabled = detail.filling || !busy;
  $('btn-verify').disabled = !idle;
  $('btn-uninstall').disabled = !idle || (detail.mode === 'opened' && !detail.hasUninstallMethods);
  $('btn-update').disabled = !idle || !offerOf(detail.toolId);
}

function setReady() {
  detail.mode = 'ready';
  renderButtons();
}

function showVerifyResult(kind, text) {
  const box = $('verify-result');
  box.classList.remove('hidden', 'ok', 'fail', 'unknown');
  box.classList.add(kind);
  box.textContent = text;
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
  detail.mode = 'opened';
  detail.hasUninstallMethods = uninstallMethods.length > 0;
  state.currentTaskId = state.tasks.get(tool.id)?.id ?? null;
  renderButtons();

  $('detail-title').textContent = tool.name ?? '';
  $('detail-description').textContent = tool.description ?? '';
  const homepage = $('detail-homepage');
  homepage.textContent = tool.homepage ?? '';
  homepage.setAttribute('href', tool.homepage ?? '');

  const prereqs = $('detail-prereqs');
  const list = Array.isArray(tool.prerequisites) ? tool.prerequisites : [];
  if (list.length === 0) {
    prereqs.innerHTML = '<li class="prereq-empty">无特殊前置条件</li>';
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
  const installScript = $('install-script');
  const uninstallScript = $('uninstall-script');

  fillMethodSelect(installSelect, installMethods, '当前操作系统暂不支持');
  showScript(installScript, installMethods[0]?.script);
  installSelect.onchange = () => showChosenScript(installSelect, installMethods, installScript);

  fillMethodSelect(uninstallSelect, uninstallMethods, '当前操作系统暂不支持卸载');
  showScript(uninstallScript, uninstallMethods[0]?.script);
  uninstallSelect.onchange = () => showChosenScript(uninstallSelect, uninstallMethods, uninstallScript);

  $('verify-result').classList.add('hidden');
  const check = state.checks.get(tool.id);
  if (statusOf(tool.id) === 'unknown' && timedOut(check)) showVerifyResult('unknown', `⚠ 未检测${detailText(check.error)}`);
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

async function loadConfig(tool, opening) {
  const keyStatus = $('api-key-status');
  const guide = $('config-guide');
  if (!HAS_BRIDGE) {
    keyStatus.textContent = '（dev 模式）';
    guide.textContent = tool.config_guide ?? '';
    return;
  }
  try {
    const config = await invoke('get_config', { toolId: tool.id });
    if (opening !== detail.opening) return;
    guide.textContent = (config && config.configGuide) || '';
    const status = await invoke('get_api_key_status', { toolId: tool.id });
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
    box.innerHTML = `<span class="dot unset"></span>${name}<span class="masked">未设置</span>`;
  }
}

// An update runs as an install task (its events are the install events); the page words it as
// an update because it started it as one.
const TASK_TEXTS = {
  install: { label: '安装', noMethod: '当前操作系统没有可用的安装方法', startFailed: '✗ 启动失败' },
  uninstall: { label: '卸载', noMethod: '当前操作系统没有可用的卸载方法', startFailed: '✗ 启动卸载失败' },
  update: { label: '更新', startFailed: '✗ 启动更新失败' },
};

// npm's answer when its global folder belongs to root (Debian's own npm), and what the user can do.
const EACCES_HINT =
  '提示: npm 的全局安装目录不可写 (EACCES)。请改用用户目录作为 npm 前缀，例如运行 ' +
  '`npm config set prefix ~/.local`，并确保 ~/.local/bin 在 PATH 中，然后重试。';

// Install start (btn-install) and uninstall start (the confirmation's btn-uninstall-confirm).
async function startTask(tool, kind) {
  const texts = TASK_TEXTS[kind];
  if (kind === 'uninstall') closeModal('uninstall-confirm-modal');
  // The buttons already prevent these; a handler may still be reached from an earlier state.
  if (detail.toolId !== tool.id || detail.filling || state.tasks.has(tool.id)) return;
  const index = selectedIndex($(`${kind}-method`));
  if (kind === 'install' && Number.isNaN(index)) {
    appendTerminal('error', texts.noMethod);
    return;
  }
  if (!HAS_BRIDGE) {
    appendTerminal('system', `（dev 模式）无法实际执行${texts.label}`);
    return;
  }
  if (Number.isNaN(index)) {
    appendTerminal('error', texts.noMethod);
    return;
  }
  const methods = methodsFor(kind === 'install' ? tool.install_commands : tool.uninstall_commands);
  const npm = kind === 'install' && /\bnpm\b/.test(methods[index]?.script ?? '');
  await launchTask(tool, kind, `▶ 启动${texts.label}: ${tool.name} (方法 ${index + 1})`, { npm }, () =>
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
  renderButtons();
  try {
    task.id = await call();
    if (detail.toolId === tool.id) state.currentTaskId = task.id;
    if (task.cancelWanted && state.tasks.get(tool.id) === task) await sendCancel(task);
  } catch (err) {
    writeLine(tool.id, 'error', `${TASK_TEXTS[kind].startFailed}: ${errorText(err)}`);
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
      writeLine(tool.id, 'system', '⏹ 任务启动后将立即取消');
    }
    return;
  }
  await sendCancel(task);
}

async function sendCancel(task) {
  try {
    await invoke('cancel_install', { taskId: task.id });
    writeLine(task.toolId, 'system', '⏹ 已发送取消信号');
  } catch (err) {
    writeLine(task.toolId, 'error', `✗ 取消失败: ${errorText(err)}`);
  }
}

async function verifyTool(tool) {
  if (!HAS_BRIDGE) {
    appendTerminal('system', '（dev 模式）跳过实际验证');
    return;
  }
  const opening = detail.opening;
  $('verify-result').classList.add('hidden');
  let result;
  try {
    result = await invoke('verify_install', { toolId: tool.id });
  } catch (err) {
    if (opening === detail.opening) showVerifyResult('fail', `✗ 验证失败: ${errorText(err)}`);
    return;
  }
  // The status is the tool's, whichever tool is open by now; the result box belongs to this opening.
  noteCheck(tool.id, result);
  if (isCheck(result) && result.installed) setStatus(tool.id, 'installed');
  else if (timedOut(result)) setStatus(tool.id, 'unknown');
  if (opening !== detail.opening) return;
  if (result && result.installed === true) {
    showVerifyResult('ok', `✓ 已安装${detailText(result.version)}`);
  } else if (timedOut(result)) {
    showVerifyResult('unknown', `⚠ 未检测${detailText(result.error)}`);
  } else {
    showVerifyResult('fail', `✗ 未安装${detailText(result && result.error)}`);
  }
}

function requestUninstall(tool, methods) {
  const index = selectedIndex($('uninstall-method'));
  if (Number.isNaN(index)) {
    appendTerminal('error', '当前操作系统没有可用的卸载方法');
    return;
  }
  const method = methods[index];
  if (!method) return;
  $('uninstall-confirm-text').textContent = `即将对「${tool.name}」执行以下卸载命令，操作不可撤销：`;
  showScript($('uninstall-confirm-script'), method.script);
  openModal('uninstall-confirm-modal');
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
  button.textContent = '已复制';
  button.classList.add('copied');
  setTimeout(() => {
    button.textContent = '复制';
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

function addLine(container, kind, text) {
  const first = container.firstElementChild;
  if (first && first.classList.contains('terminal-empty')) first.remove();
  const line = document.createElement('span');
  line.className = `terminal-line ${kind}`;
  line.textContent = `${text}\n`;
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
  placeholder.textContent = PLACEHOLDER_TEXT;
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
  const { label } = TASK_TEXTS[kind];
  if (payload.success !== true) return { line: 'error', text: `✗ ${label}失败`, status: null };
  const done = `✓ ${label}完成 (exit ${payload.exit_code})`;
  const check = payload.verified;
  if (!isCheck(check)) return { line: 'success', text: done, status: kind === 'uninstall' ? 'unknown' : 'installed' };
  const ended = `${label}脚本已结束 (exit ${payload.exit_code})`;
  if (timedOut(check)) {
    return { line: 'error', text: `⚠ ${ended}，但无法确认 ${binary} 是否已${label}${detailText(check.error)}`, status: 'unknown' };
  }
  if (kind !== 'uninstall') {
    return check.installed
      ? { line: 'success', text: done + detailText(check.version), status: 'installed' }
      : { line: 'error', text: `✗ ${ended}，但找不到 ${binary} 命令，请查看上方输出${detailText(check.error)}`, status: 'missing' };
  }
  return check.installed
    ? { line: 'error', text: `✗ ${ended}，但仍能找到 ${binary} 命令${detailText(check.version, '版本 ')}`, status: 'installed' }
    : { line: 'success', text: done, status: 'missing' };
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
    const labelOf = (task) => TASK_TEXTS[task ? task.kind : kind].label;
    handlers[`${kind}:start:`] = (p) => {
      const task = ownTask(kind, p && p.taskId);
      writeLine(toolId, 'system', `▶ ${toolId} ${labelOf(task)}开始 (task ${p && p.taskId})`);
    };
    handlers[`${kind}:output:`] = (p) => {
      const line = (p && p.line) ?? '';
      const task = ownTask(kind, p && p.task_id);
      if (task && task.npm && String(line).includes('EACCES')) task.eacces = true;
      writeLine(toolId, p && p.stream, line);
    };
    handlers[`${kind}:error:`] = (p) => {
      const message = p && p.message;
      writeLine(toolId, 'error', `✗ 错误: ${message}`);
      ownTask(kind, p && p.task_id)?.finish({ ok: false, text: String(message) });
    };
    handlers[`${kind}:complete:`] = (p) => {
      const payload = p || {};
      const task = ownTask(kind, payload.task_id);
      const end = completion(task ? task.kind : kind, payload, binaryOf(toolId));
      writeLine(toolId, end.line, end.text);
      if (task && task.eacces) writeLine(toolId, 'hint', EACCES_HINT);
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

const SOURCE_TEXT = { npm: 'npm', script: '官方脚本', git: 'git 仓库', unknown: '未知' };
const MIN_AGE_INVALID = '发布天数须为不小于 0 的整数';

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

function showText(element, text) {
  element.textContent = text;
  element.classList.toggle('hidden', text === '');
}

function renderUpdateNotes() {
  let text = '';
  if (updateCheck.running) text = '正在检查更新…';
  else if (updateCheck.failure !== null) text = `检查更新失败: ${updateCheck.failure}`;
  showText($('update-check-note'), text);
  showText($('detail-update-note'), text);
}

function renderUpdateFacts() {
  const info = state.updates.get(detail.toolId);
  const known = (value, otherwise) => (typeof value === 'string' && value !== '' ? value : otherwise);
  $('update-installed').textContent = info ? known(info.installed_version, '未安装') : '—';
  $('update-source').textContent = info && info.source != null ? SOURCE_TEXT[info.source] ?? String(info.source) : '—';
  $('update-latest').textContent = known(info?.latest_version, '—');
  $('update-offered').textContent = info ? known(offerOf(detail.toolId)?.offered_version, '无') : '—';
  showText($('update-error'), known(info?.error, ''));
}

// 更新 in the detail view.
async function updateTool(tool) {
  if (detail.toolId !== tool.id || detail.filling || state.tasks.has(tool.id) || !offerOf(tool.id)) return;
  if (!HAS_BRIDGE) {
    appendTerminal('system', '（dev 模式）无法实际执行更新');
    return;
  }
  await startUpdate(tool, offerOf(tool.id));
}

function startUpdate(tool, offer) {
  const versions = `${offer.installed_version ?? '?'} → ${offer.offered_version}`;
  return launchTask(tool, 'update', `▶ 启动更新: ${tool.name} (${versions})`, { npm: offer.source === 'npm' }, () =>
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
    updateRunSummary = '（dev 模式）无法实际执行更新';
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
      if (!outcome.ok) run.failures.push(`${tool.name}: ${outcome.text}`);
    }
    const succeeded = run.total - run.failures.length;
    updateRunSummary = [`全部更新结束: ${succeeded}/${run.total} 个成功`, ...run.failures].join('\n');
  } finally {
    updateRun = null;
    renderUpdateAll();
  }
}

async function updateOne(tool, offer) {
  if (state.tasks.has(tool.id)) return { ok: false, text: '已有任务在运行' };
  const task = await startUpdate(tool, offer);
  return task.ended;
}

function renderUpdateAll() {
  $('btn-update-all').disabled = updateRun !== null || !state.tools.some((tool) => offerOf(tool.id));
  const progress = updateRun ? `正在更新 ${updateRun.tool.name} (${updateRun.place}/${updateRun.total})` : updateRunSummary;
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
    if (opening === detail.opening) showText($('policy-note'), `✗ 读取更新策略失败: ${errorText(err)}`);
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
  $('policy-skipped-text').textContent = policy?.skipVersion ? `已跳过版本 ${policy.skipVersion}` : '';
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
    showText($('policy-note'), `✗ 保存更新策略失败: ${errorText(err)}`);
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
    showText($('policy-note'), MIN_AGE_INVALID);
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
const KIND_TEXT = { install: '安装', uninstall: '卸载', update: '更新' };
const OUTCOME_TEXT = {
  succeeded: '成功',
  failed: '失败',
  cancelled: '已取消',
  unverified: '未验证',
  running: '运行中',
  interrupted: '已中断',
};
const HISTORY_EMPTY = '暂无任务记录';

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
    script: '（dev 模式）', started_at: startedAt, ended_at: endedAt, exit_code: exitCode, outcome, pid: 4242,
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
    lines.push({ stream, line: `（dev 模式）第 ${n + 1} 行 (${stream})`, time: record.started_at });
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

// "12 秒", "3 分 5 秒", "1 时 2 分"; "—" while the task has no end.
function durationText(startedAt, endedAt) {
  const ms = Date.parse(endedAt) - Date.parse(startedAt);
  if (typeof endedAt !== 'string' || !(ms >= 0)) return '—';
  if (ms < 1000) return '<1 秒';
  const seconds = Math.floor(ms / 1000);
  if (seconds < 60) return `${seconds} 秒`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)} 分 ${seconds % 60} 秒`;
  return `${Math.floor(seconds / 3600)} 时 ${Math.floor((seconds % 3600) / 60)} 分`;
}

function toolName(toolId) {
  return findTool(toolId)?.name ?? String(toolId ?? '');
}

function kindText(kind) {
  return Object.hasOwn(KIND_TEXT, kind) ? KIND_TEXT[kind] : String(kind ?? '');
}

// The outcome's word in its colour; an outcome the page does not know is shown as it came, in grey.
function outcomeSpan(outcome) {
  const known = Object.hasOwn(OUTCOME_TEXT, outcome);
  return span(`history-outcome outcome-${known ? outcome : 'other'}`, known ? OUTCOME_TEXT[outcome] : String(outcome ?? ''));
}

function span(className, text) {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
}

async function openHistory() {
  showText($('history-folder-note'), '');
  openModal('history-modal', $('btn-history'));
  const list = $('history-list');
  list.replaceChildren(span('hint', '加载中…'));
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
    const failure = span('hint history-failure', `读取历史失败: ${errorText(err)}`);
    $('history-list').replaceChildren(failure);
    return;
  }
  if (shown !== historyView.shown) return;
  drawHistory((Array.isArray(records) ? records : []).filter((r) => r && typeof r === 'object'));
}

function drawHistory(records) {
  const list = $('history-list');
  if (records.length === 0) {
    list.replaceChildren(span('hint history-empty', HISTORY_EMPTY));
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
  historyView.log = { recordId: String(record.record_id ?? ''), nextOffset: 0, loading: false };
  $('history-list-view').classList.add('hidden');
  $('history-log-view').classList.remove('hidden');
  $('history-log-title').replaceChildren(
    `${toolName(record.tool_id)} · ${kindText(record.kind)} · ${localTime(record.started_at)} · `,
    outcomeSpan(record.outcome),
  );
  const box = $('history-log');
  box.replaceChildren();
  box.scrollTop = 0;
  showText($('history-log-note'), '');
  $('btn-history-more').classList.add('hidden');
  $('btn-history-back').focus();
  await loadLogPage();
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
    showText($('history-log-note'), `读取日志失败: ${errorText(err)}`);
    return;
  }
  if (shown !== historyView.shown) return;
  log.loading = false;
  showText($('history-log-note'), '');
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
    const stream = entry && entry.stream === 'stderr' ? 'stderr' : 'stdout';
    addLine(fragment, stream, String((entry && entry.line) ?? ''));
    if (entry && typeof entry.time === 'string') fragment.lastChild.title = localTime(entry.time);
  }
  box.appendChild(fragment);
  if (first && lines.length === 0) box.replaceChildren(span('terminal-empty', '（无输出）'));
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
    showText($('history-folder-note'), '（dev 模式）无法打开日志文件夹');
    return;
  }
  try {
    await invoke('open_log_folder');
  } catch (err) {
    showText($('history-folder-note'), `打开日志文件夹失败: ${errorText(err)}`);
  }
}

// ---------------------------------------------------------------------------------------------
// Dialogs

// The element that opened each open dialog, where it was given: focus goes back to it on closing.
const modalOpeners = new Map();

function openModal(id, opener) {
  $(id)?.classList.remove('hidden');
  if (opener) modalOpeners.set(id, opener);
}

function closeModal(id) {
  $(id)?.classList.add('hidden');
  const opener = modalOpeners.get(id);
  modalOpeners.delete(id);
  opener?.focus();
}

async function fetchAppInfo() {
  if (appInfo) return appInfo;
  try {
    const info = await invoke('get_app_info');
    appInfo = info && typeof info === 'object' ? info : { ...APP_INFO_FALLBACK };
  } catch {
    appInfo = { ...APP_INFO_FALLBACK };
  }
  return appInfo;
}

async function showAbout() {
  const info = await fetchAppInfo();
  $('about-version').textContent = `v${info.version ?? '?'}`;
  // The fallback record has no copyright or licence; the dashes of the markup then stay.
  if (info.copyright != null) $('about-copyright').textContent = String(info.copyright);
  if (info.license != null) $('about-license').textContent = String(info.license);
  $('about-desc').textContent = info.description ?? '';
  openModal('about-modal');
}

async function runEnvCheck() {
  const list = $('env-list');
  list.innerHTML = '<div class="hint">检测中…</div>';
  openModal('env-modal');
  if (!HAS_BRIDGE) {
    list.innerHTML = '<div class="hint">（dev 模式）环境检测不可用</div>';
    return;
  }
  try {
    const rows = await invoke('check_prerequisites');
    list.replaceChildren();
    for (const row of Array.isArray(rows) ? rows : []) {
      const ok = !!(row && row.satisfied === true);
      const found = row && row.found != null && row.found !== '' ? escapeHtml(row.found) : '未找到';
      list.insertAdjacentHTML(
        'beforeend',
        '<div class="env-item">' +
          `<div><span class="env-item-name">${escapeHtml(row && row.name)}</span>` +
          `<span class="env-item-required">要求 ${escapeHtml(row && row.required)}</span></div>` +
          `<span class="env-item-value ${ok ? 'ok' : 'miss'}">${found} ${ok ? '✓' : '✗'}</span>` +
          '</div>',
      );
    }
  } catch (err) {
    list.innerHTML = `<div class="hint">检测失败: ${escapeHtml(errorText(err))}</div>`;
    // Set from script: the shell's content policy forbids inline style attributes.
    list.firstElementChild.style.color = 'var(--danger)';
  }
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
  // Escape closes the history dialog, which may stay open for a long read.
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('history-modal').classList.contains('hidden')) closeModal('history-modal');
  });
  window.addEventListener('dashboard:refresh', drawDashboard);
  for (const el of document.querySelectorAll('[data-close]')) {
    el.addEventListener('click', () => closeModal(el.getAttribute('data-close')));
  }
}

async function start() {
  bindStaticHandlers();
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

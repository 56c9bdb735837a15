// Orvanta page: dashboard, tool detail view, output console and dialogs.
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
};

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

async function loadData() {
  if (!HAS_BRIDGE) {
    state.osType = 'browser';
    state.tools = DEV_TOOLS.map((t) => ({ ...t }));
    state.installStatuses = new Map([['claude-code', 'unknown']]);
    return;
  }
  try {
    state.osType = await invoke('get_os_type');
    const tools = await invoke('get_all_tools');
    state.tools = Array.isArray(tools) ? tools : [];
  } catch (err) {
    console.error('Failed to load initial data', err);
    return;
  }
  await subscribeTools();
  await refreshStatuses();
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
  '<div class="tool-card-footer"><span class="tool-card-bin"></span><span class="status-badge"></span></div>';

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
  await loadData();
  await refreshStatuses();
  drawDashboard();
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

const TASK_TEXTS = {
  install: { label: '安装', noMethod: '当前操作系统没有可用的安装方法', startFailed: '✗ 启动失败' },
  uninstall: { label: '卸载', noMethod: '当前操作系统没有可用的卸载方法', startFailed: '✗ 启动卸载失败' },
};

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
  clearTerminal();
  appendTerminal('system', `▶ 启动${texts.label}: ${tool.name} (方法 ${index + 1})`);
  const task = { toolId: tool.id, kind, id: null, cancelWanted: false, lines: null };
  state.tasks.set(tool.id, task);
  renderButtons();
  try {
    task.id = await invoke(`start_${kind}`, { toolId: tool.id, methodIndex: index });
    if (detail.toolId === tool.id) state.currentTaskId = task.id;
    if (task.cancelWanted && state.tasks.get(tool.id) === task) await sendCancel(task);
  } catch (err) {
    writeLine(tool.id, 'error', `${texts.startFailed}: ${errorText(err)}`);
    if (state.tasks.get(tool.id) === task) state.tasks.delete(tool.id);
    if (detail.toolId === tool.id) setReady();
  }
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
  const kept = state.tasks.get(toolId)?.lines;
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
  const leaving = detail.toolId !== toolId ? state.tasks.get(detail.toolId) : undefined;
  if (leaving) {
    const range = document.createRange();
    range.selectNodeContents(terminal);
    leaving.lines = range.extractContents();
  }
  const task = state.tasks.get(toolId);
  if (!task) {
    clearTerminal();
  } else if (task.lines) {
    terminal.replaceChildren(task.lines);
    task.lines = null;
    scrollToEnd(terminal);
  }
  // Otherwise the console already shows this tool's running task.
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
function completion(kind, payload, binary) {
  const { label } = TASK_TEXTS[kind];
  if (payload.success !== true) return { line: 'error', text: `✗ ${label}失败`, status: null };
  const done = `✓ ${label}完成 (exit ${payload.exit_code})`;
  const check = payload.verified;
  if (!isCheck(check)) return { line: 'success', text: done, status: kind === 'install' ? 'installed' : 'unknown' };
  const ended = `${label}脚本已结束 (exit ${payload.exit_code})`;
  if (timedOut(check)) {
    return { line: 'error', text: `⚠ ${ended}，但无法确认 ${binary} 是否已${label}${detailText(check.error)}`, status: 'unknown' };
  }
  if (kind === 'install') {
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
  for (const kind of ['install', 'uninstall']) {
    const { label } = TASK_TEXTS[kind];
    handlers[`${kind}:start:`] = (p) => {
      writeLine(toolId, 'system', `▶ ${toolId} ${label}开始 (task ${p && p.taskId})`);
    };
    handlers[`${kind}:output:`] = (p) => {
      writeLine(toolId, p && p.stream, (p && p.line) ?? '');
    };
    handlers[`${kind}:error:`] = (p) => {
      writeLine(toolId, 'error', `✗ 错误: ${p && p.message}`);
    };
    handlers[`${kind}:complete:`] = (p) => {
      const payload = p || {};
      const end = completion(kind, payload, binaryOf(toolId));
      writeLine(toolId, end.line, end.text);
      if (end.status) {
        noteCheck(toolId, payload.verified);
        setStatus(toolId, end.status);
      }
      // The task has ended unless this is the end of another task of the same tool.
      const task = state.tasks.get(toolId);
      if (task && (task.id === null || task.id === payload.task_id)) state.tasks.delete(toolId);
      if (toolId === detail.toolId) {
        if (kind === 'install') window.__onInstallComplete();
        else window.__onUninstallComplete();
      }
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
// Dialogs

function openModal(id) {
  $(id)?.classList.remove('hidden');
}

function closeModal(id) {
  $(id)?.classList.add('hidden');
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
  window.addEventListener('dashboard:refresh', drawDashboard);
  for (const el of document.querySelectorAll('[data-close]')) {
    el.addEventListener('click', () => closeModal(el.getAttribute('data-close')));
  }
}

async function start() {
  bindStaticHandlers();
  await fetchAppInfo();
  await loadData();
  drawDashboard();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', () => start().catch(reportFailure('start-up')));
} else {
  start().catch(reportFailure('start-up'));
}

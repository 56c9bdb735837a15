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
let unsubscribers = [];
// Bumped on every subscription so that a slower, earlier subscription cannot leave handlers of a
// tool that is no longer open behind.
let subscriptionGeneration = 0;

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
  await refreshStatuses();
}

async function refreshStatuses() {
  if (!HAS_BRIDGE) return;
  try {
    const pairs = await invoke('verify_all_tools');
    for (const pair of Array.isArray(pairs) ? pairs : []) {
      if (!Array.isArray(pair)) continue;
      const [id, result] = pair;
      state.installStatuses.set(id, result && result.installed === true ? 'installed' : 'missing');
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

function drawDashboard() {
  const grid = $('tool-grid');
  if (!grid) return;
  grid.replaceChildren();
  for (const tool of state.tools) {
    const status = statusOf(tool.id);
    const word = status === 'installed' || status === 'missing' ? status : 'unknown';
    const iconSrc = String(tool.icon_path ?? '').replace(/"/g, '&quot;');
    const holder = document.createElement('div');
    holder.innerHTML =
      `<div class="tool-card" data-tool-id="${escapeHtml(tool.id)}">` +
      '<div class="tool-card-head">' +
      `<img class="tool-card-icon" src="${iconSrc}" alt="">` +
      `<div class="tool-card-title">${escapeHtml(tool.name)}</div>` +
      '</div>' +
      `<div class="tool-card-desc">${escapeHtml(tool.description)}</div>` +
      '<div class="tool-card-footer">' +
      `<span class="tool-card-bin">${escapeHtml(tool.cli_binary)}</span>` +
      `<span class="status-badge ${word}">${BADGE_TEXT[word] ?? '未检测'}</span>` +
      '</div>' +
      '</div>';
    const card = holder.firstElementChild;
    card.addEventListener('click', () => {
      openTool(card.dataset.toolId).catch((err) => console.error('open tool failed', err));
    });
    grid.appendChild(card);
  }
}

function switchView(name) {
  for (const view of document.querySelectorAll('.view')) view.classList.remove('view-active');
  const target = $(`view-${name}`);
  if (target) target.classList.add('view-active');
}

async function openTool(id) {
  state.currentToolId = id;
  state.currentTaskId = null;
  switchView('detail');
  await fillDetail(id);
  await subscribeTool(id);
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

function setActionButtons(mode, hasUninstallMethods = true) {
  const busy = mode === 'busy';
  $('btn-install').disabled = busy;
  $('btn-cancel').disabled = !busy;
  $('btn-verify').disabled = busy;
  $('btn-uninstall').disabled = busy || (mode === 'opened' && !hasUninstallMethods);
}

const setBusy = () => setActionButtons('busy');
const setReady = () => setActionButtons('ready');

async function fillDetail(id) {
  const tool = findTool(id);
  if (!tool) return;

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

  const installMethods = methodsFor(tool.install_commands);
  const uninstallMethods = methodsFor(tool.uninstall_commands);
  const installSelect = $('install-method');
  const uninstallSelect = $('uninstall-method');
  const installScript = $('install-script');
  const uninstallScript = $('uninstall-script');

  fillMethodSelect(installSelect, installMethods, '当前操作系统暂不支持');
  installScript.textContent = installMethods[0]?.script ?? '';
  installSelect.onchange = () => showChosenScript(installSelect, installMethods, installScript);

  fillMethodSelect(uninstallSelect, uninstallMethods, '当前操作系统暂不支持卸载');
  uninstallScript.textContent = uninstallMethods[0]?.script ?? '';
  uninstallSelect.onchange = () => showChosenScript(uninstallSelect, uninstallMethods, uninstallScript);

  $('btn-uninstall').disabled = uninstallMethods.length === 0;

  await loadConfig(tool);

  clearTerminal();
  $('verify-result').classList.add('hidden');
  setActionButtons('opened', uninstallMethods.length > 0);

  // Property handlers, so that each opening replaces the previous tool's handlers.
  $('btn-install').onclick = () => startInstall(tool);
  $('btn-cancel').onclick = () => cancelTask();
  $('btn-verify').onclick = () => verifyTool(tool);
  $('btn-clear-terminal').onclick = () => clearTerminal();
  $('btn-copy-script').onclick = () => copyScript(installScript, $('btn-copy-script'));
  $('btn-copy-uninstall').onclick = () => copyScript(uninstallScript, $('btn-copy-uninstall'));
  $('btn-uninstall').onclick = () => requestUninstall(tool, uninstallMethods);
  $('btn-uninstall-confirm').onclick = () => startUninstall(tool);
}

function showChosenScript(select, methods, box) {
  const index = selectedIndex(select);
  if (Number.isNaN(index) || !methods[index]) return;
  box.textContent = methods[index].script ?? '';
}

async function loadConfig(tool) {
  const keyStatus = $('api-key-status');
  const guide = $('config-guide');
  if (!HAS_BRIDGE) {
    keyStatus.textContent = '（dev 模式）';
    guide.textContent = tool.config_guide ?? '';
    return;
  }
  try {
    const config = await invoke('get_config', { toolId: tool.id });
    guide.textContent = (config && config.configGuide) || '';
    const status = await invoke('get_api_key_status', { toolId: tool.id });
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

async function startInstall(tool) {
  const index = selectedIndex($('install-method'));
  if (Number.isNaN(index)) {
    appendTerminal('error', '当前操作系统没有可用的安装方法');
    return;
  }
  if (!HAS_BRIDGE) {
    appendTerminal('system', '（dev 模式）无法实际执行安装');
    return;
  }
  clearTerminal();
  appendTerminal('system', `▶ 启动安装: ${tool.name} (方法 ${index + 1})`);
  setBusy();
  try {
    state.currentTaskId = await invoke('start_install', { toolId: tool.id, methodIndex: index });
  } catch (err) {
    appendTerminal('error', `✗ 启动失败: ${errorText(err)}`);
    setReady();
  }
}

async function cancelTask() {
  if (state.currentTaskId === null || state.currentTaskId === undefined || !HAS_BRIDGE) return;
  try {
    await invoke('cancel_install', { taskId: state.currentTaskId });
    appendTerminal('system', '⏹ 已发送取消信号');
  } catch (err) {
    appendTerminal('error', `✗ 取消失败: ${errorText(err)}`);
  }
}

async function verifyTool(tool) {
  if (!HAS_BRIDGE) {
    appendTerminal('system', '（dev 模式）跳过实际验证');
    return;
  }
  const box = $('verify-result');
  box.classList.add('hidden');
  try {
    const result = await invoke('verify_install', { toolId: tool.id });
    box.classList.remove('hidden', 'ok', 'fail');
    if (result && result.installed === true) {
      box.classList.add('ok');
      const version = typeof result.version === 'string' && result.version !== '' ? ` — ${result.version}` : '';
      box.textContent = `✓ 已安装${version}`;
      state.installStatuses.set(tool.id, 'installed');
    } else {
      box.classList.add('fail');
      const reason = result && typeof result.error === 'string' && result.error !== '' ? ` — ${result.error}` : '';
      box.textContent = `✗ 未安装${reason}`;
    }
  } catch (err) {
    box.classList.remove('hidden', 'ok');
    box.classList.add('fail');
    box.textContent = `✗ 验证失败: ${errorText(err)}`;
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
  $('uninstall-confirm-script').textContent = method.script ?? '';
  openModal('uninstall-confirm-modal');
}

async function startUninstall(tool) {
  closeModal('uninstall-confirm-modal');
  if (!HAS_BRIDGE) {
    appendTerminal('system', '（dev 模式）无法实际执行卸载');
    return;
  }
  const index = selectedIndex($('uninstall-method'));
  if (Number.isNaN(index)) {
    appendTerminal('error', '当前操作系统没有可用的卸载方法');
    return;
  }
  clearTerminal();
  appendTerminal('system', `▶ 启动卸载: ${tool.name} (方法 ${index + 1})`);
  setBusy();
  try {
    state.currentTaskId = await invoke('start_uninstall', { toolId: tool.id, methodIndex: index });
  } catch (err) {
    appendTerminal('error', `✗ 启动卸载失败: ${errorText(err)}`);
    setReady();
  }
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

// A task can write hundreds of thousands of lines: appending must not rescan
// the console, and the scroll (which forces a layout) happens once per frame.
let scrollPending = false;

function appendTerminal(kind, text) {
  const terminal = $('terminal');
  if (!terminal) return;
  const first = terminal.firstElementChild;
  if (first && first.classList.contains('terminal-empty')) first.remove();
  const line = document.createElement('span');
  line.className = `terminal-line ${kind}`;
  line.textContent = `${text}\n`;
  terminal.appendChild(line);
  if (!scrollPending) {
    scrollPending = true;
    requestAnimationFrame(() => {
      scrollPending = false;
      terminal.scrollTop = terminal.scrollHeight;
    });
  }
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

function onInstallComplete() {
  setReady();
}

function onUninstallComplete() {
  setReady();
}

function taskHandlers(toolId) {
  const handlers = {};
  for (const kind of ['install', 'uninstall']) {
    const label = kind === 'install' ? '安装' : '卸载';
    handlers[`${kind}:start:`] = (p) => {
      appendTerminal('system', `▶ ${toolId} ${label}开始 (task ${p && p.taskId})`);
    };
    handlers[`${kind}:output:`] = (p) => {
      appendTerminal(p && p.stream, (p && p.line) ?? '');
    };
    handlers[`${kind}:error:`] = (p) => {
      appendTerminal('error', `✗ 错误: ${p && p.message}`);
    };
    handlers[`${kind}:complete:`] = (p) => {
      const success = !!(p && p.success === true);
      appendTerminal(success ? 'success' : 'error', success ? `✓ ${label}完成 (exit ${p.exit_code})` : `✗ ${label}失败`);
      if (kind === 'install') {
        window.__onInstallComplete();
        if (success) state.installStatuses.set(toolId, 'installed');
      } else {
        window.__onUninstallComplete();
        if (success) state.installStatuses.set(toolId, 'unknown');
      }
    };
  }
  return handlers;
}

function dropSubscriptions() {
  const old = unsubscribers;
  unsubscribers = [];
  for (const unlisten of old) {
    try {
      unlisten();
    } catch (err) {
      console.error('unsubscribe failed', err);
    }
  }
}

async function subscribeTool(toolId) {
  const generation = ++subscriptionGeneration;
  dropSubscriptions();
  const handlers = taskHandlers(toolId);
  for (const kind of ['install', 'uninstall']) {
    for (const event of TASK_EVENTS) {
      const prefix = `${kind}:${event}:`;
      const unlisten = await listen(prefix + toolId, handlers[prefix]);
      if (generation !== subscriptionGeneration) {
        // Another tool was opened while this subscription was being made.
        if (typeof unlisten === 'function') unlisten();
        return;
      }
      if (typeof unlisten === 'function') unsubscribers.push(unlisten);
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

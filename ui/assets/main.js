// Orvanta page: the entry module. It picks the back end once (the window's bridge, or the
// development stand-in in an ordinary browser), loads the language, the catalog and the
// statuses, and wires the views together: views tell one another what happened through the
// store's hub, never by importing upwards.
import { bindBackgroundChecks, loadBackgroundChecks } from './background.js';
import { store, on, emit, findTool, isCheck, timedOut, noteCheck, reportFailure } from './store.js';
import { lang, languageOf, takeHint, takeSettings } from './texts.js';
import { $, sayMarkup } from './dom.js';
import { connect } from './backend.js';
import { appendTerminal } from './console.js';
import { drawDashboard, goBack, setStatus } from './dashboard.js';
import { subscribeTools } from './tasks.js';
import { checkUpdates } from './update_check.js';
import { anyOpen, closeModal, closeAllModals, onDialogKey } from './dialogs/modal.js';
import { fetchAppInfo, showAbout } from './dialogs/about.js';
import { openTool, useDialogs } from './detail.js';
import { chooseLanguage } from './language.js';
import { stopUpdateAll, updateAll } from './update_run.js';

// A dialog's module loads when the dialog, or the tool view whose buttons open it, is first asked
// for: the page starts, and stays, without those never opened. Once loaded, a dialog opens at
// once, as one imported at start would. (Each import names its module in full, for the build to
// find it.)
function loader(load) {
  let module = null;
  let loading = null;
  return () => module ?? (loading ??= load().then((loaded) => (module = loaded)));
}
function onFirstOpen(get, name) {
  return (...args) => {
    const module = get();
    if (module instanceof Promise) return module.then((loaded) => loaded[name](...args));
    try {
      return Promise.resolve(module[name](...args));
    } catch (err) {
      return Promise.reject(err);
    }
  };
}
const envDialog = loader(() => import('./dialogs/env.js'));
const historyDialog = loader(() => import('./dialogs/history.js'));
const bundleDialog = loader(() => import('./dialogs/bundle.js'));
const installDialog = loader(() => import('./dialogs/install.js'));
const uninstallDialog = loader(() => import('./dialogs/uninstall.js'));
const runEnvCheck = onFirstOpen(envDialog, 'runEnvCheck');
const openHistory = onFirstOpen(historyDialog, 'openHistory');
const exportBundle = onFirstOpen(bundleDialog, 'exportBundle');
const importBundle = onFirstOpen(bundleDialog, 'importBundle');
const applyBundle = onFirstOpen(bundleDialog, 'applyBundle');
useDialogs({
  requestInstall: onFirstOpen(installDialog, 'requestInstall'),
  requestUninstall: onFirstOpen(uninstallDialog, 'requestUninstall'),
  openRecordLog: onFirstOpen(historyDialog, 'openRecordLog'),
});

async function loadLanguage() {
  try {
    takeSettings(await store.backend.invoke('get_settings'));
  } catch (err) {
    console.error('get_settings failed', err);
    lang.stored = false;
    takeSettings({ language: null, system_language: languageOf(navigator.language) });
  }
}

// True when the tools were loaded.
async function loadData() {
  try {
    store.osType = await store.backend.invoke('get_os_type');
    const tools = await store.backend.invoke('get_all_tools', { lang: lang.current });
    store.tools = Array.isArray(tools) ? tools : [];
  } catch (err) {
    console.error('Failed to load initial data', err);
    return false;
  }
  // The cards come at once; a tool never checked says that its check is under way.
  for (const tool of store.tools) if (!store.installStatuses.has(tool.id)) store.installStatuses.set(tool.id, 'checking');
  drawDashboard();
  await subscribeTools();
  await refreshStatuses();
  return true;
}

async function refreshStatuses() {
  try {
    const pairs = await store.backend.invoke('verify_all_tools');
    for (const pair of Array.isArray(pairs) ? pairs : []) {
      if (!Array.isArray(pair)) continue;
      const [id, result] = pair;
      noteCheck(id, result);
      if (isCheck(result) && result.installed) setStatus(id, 'installed');
      else setStatus(id, timedOut(result) ? 'no-answer' : 'missing');
    }
  } catch (err) {
    console.error('verify_all_tools failed', err);
  }
  // A tool the answer did not mention was not checked.
  for (const [id, status] of store.installStatuses) if (status === 'checking') setStatus(id, 'unknown');
  if ($('view-dashboard').classList.contains('view-active')) drawDashboard();
}

// Tasks of another process (orvanta-cli, Ansible) have ended: their tools are checked again, and
// whatever shows them (the card, the detail view, the history) hears of it as of any task's end.
// A tool with a task of this page is left to that task's own end.
async function toolsChanged(payload) {
  const ids = Array.isArray(payload?.tool_ids) ? payload.tool_ids : [];
  const changed = ids.filter((id) => typeof id === 'string' && findTool(id) && !store.tasks.has(id));
  await Promise.all(changed.map(async (id) => {
    try {
      const result = await store.backend.invoke('verify_install', { toolId: id });
      noteCheck(id, result);
      if (isCheck(result) && result.installed) setStatus(id, 'installed');
      else setStatus(id, timedOut(result) ? 'no-answer' : 'missing');
    } catch (err) {
      console.error('verify_install failed', id, err);
    }
  }));
  if (changed.length === 0) return;
  for (const id of changed) emit('task-ended', id);
  checkUpdates();
}

// A notice's action: the window is in front, at the tool the notice told of.
function showTool(payload) {
  const id = payload?.tool_id;
  if (typeof id !== 'string' || !findTool(id)) return;
  closeAllModals();
  openTool(id).catch((err) => console.error('open tool failed', err));
}

async function listenWindow() {
  try {
    await store.backend.listen('history:changed', (p) => toolsChanged(p).catch(reportFailure('refreshing changed tools')));
    await store.backend.listen('window:show-tool', showTool);
  } catch (err) {
    console.error('subscribing window events failed', err);
  }
}

// 刷新: while it runs the button says so and a further click does nothing. The button keeps the
// focus (aria-disabled rather than disabled), so a keyboard user stays where they were.
async function refreshAll() {
  if (store.refreshing) return;
  store.refreshing = true;
  const button = $('btn-refresh');
  button.setAttribute('aria-disabled', 'true');
  button.classList.add('busy');
  try {
    const loaded = await loadData();
    await refreshStatuses();
    drawDashboard();
    if (loaded) checkUpdates();
  } finally {
    store.refreshing = false;
    button.removeAttribute('aria-disabled');
    button.classList.remove('busy');
  }
}

// Escape and Alt+Left go back from the detail view to the dashboard, as a browser's Back does; an
// open dialog keeps Escape for itself.
function onBackKey(event) {
  if (event.defaultPrevented || anyOpen() || !$('view-detail').classList.contains('view-active')) return;
  const back = (event.key === 'Escape' && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey) ||
    (event.key === 'ArrowLeft' && event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey);
  if (!back) return;
  event.preventDefault();
  goBack();
}

function bindStaticHandlers() {
  const click = (id, what, action) =>
    $(id).addEventListener('click', () => action().catch(reportFailure(what)));
  click('btn-env-check', 'environment check', runEnvCheck);
  click('btn-refresh', 'refresh', refreshAll);
  click('btn-about', 'about', showAbout);
  $('btn-back').addEventListener('click', goBack);
  click('btn-update-all', 'update all', updateAll);
  $('btn-update-all-stop').addEventListener('click', stopUpdateAll);
  click('btn-history', 'history', openHistory);
  click('btn-export', 'export', exportBundle);
  click('btn-import', 'import', importBundle);
  click('btn-bundle-apply', 'apply bundle', applyBundle);
  bindBackgroundChecks();
  $('lang-select').addEventListener('change', (event) =>
    chooseLanguage(event.target.value).catch((err) => console.error('language change failed', err)),
  );
  document.addEventListener('keydown', onDialogKey);
  document.addEventListener('keydown', onBackKey);
  for (const el of document.querySelectorAll('[data-close]')) {
    el.addEventListener('click', () => closeModal(el.getAttribute('data-close')));
  }
  // A tool's view opens at once; the dialogs its buttons open load beside it, so they are there
  // by the time its buttons are.
  on('open-tool', (id) => {
    Promise.all([installDialog(), uninstallDialog(), historyDialog()]).catch((err) =>
      console.error('loading the tool view\'s dialogs failed', err),
    );
    openTool(id);
  });
}

// For the tests, which drive the page from outside; the page itself never calls these. The
// old names stay as aliases.
function exposeTestHooks() {
  window.__orvantaTest = { appendTerminal };
  window.__appendTerminal = appendTerminal;
}

// Resolves once the frame after the next has begun, so the first paint is on screen. A hidden
// page gets no frames and goes on at once; a second is the most it waits for them.
function afterFirstPaint() {
  return new Promise((resolve) => {
    if (document.visibilityState === 'hidden') {
      resolve();
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(resolve));
    setTimeout(resolve, 1000);
  });
}

async function start() {
  try {
    store.backend = await connect();
    exposeTestHooks();
    bindStaticHandlers();
    takeHint(store.backend.language);
    sayMarkup();
  } finally {
    document.documentElement.classList.remove('pending');
  }
  // The calls below start processes (every tool's version, the login shell) that would compete
  // with the first frames for the machine; the frame needs none of their answers.
  await afterFirstPaint();
  await loadLanguage();
  sayMarkup();
  await fetchAppInfo();
  await listenWindow();
  const loaded = await loadData();
  drawDashboard();
  // Only now: the registry answers in seconds, and the statuses come first.
  if (loaded) checkUpdates();
  // Whether the check also runs while the window is closed: a setting, asked last.
  loadBackgroundChecks().catch(reportFailure('background checks'));
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', () => start().catch(reportFailure('start-up')));
} else {
  start().catch(reportFailure('start-up'));
}

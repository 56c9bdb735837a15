// Tasks of the page: starting one (install, uninstall, update), cancelling it, and following its
// events to its end, whichever tool is open meanwhile.
import { store, findTool, binaryOf, toolName, isCheck, timedOut, noteCheck, emit } from './store.js';
import { msg, kindVars, detailText, refusal } from './texts.js';
import { $, announce } from './dom.js';
import { appendTerminal, writeLine, clearTerminal } from './console.js';
import { renderButtons, setReady } from './controls.js';
import { setStatus, repaintBadge } from './dashboard.js';
import { taskStarted, taskEnded, hintsOf, endedKind, runningAfter } from './activity.js';
import { checkUpdates } from './update_check.js';

const TASK_EVENTS = ['start', 'output', 'error', 'complete'];

// An update runs as an install task (its events are the install events); the page words it as
// an update because it started it as one. The values are the names of the texts.
const TASK_TEXTS = {
  install: { noMethod: 'noInstallMethod', startFailed: 'startFailedInstall' },
  uninstall: { noMethod: 'noUninstallMethod', startFailed: 'startFailedUninstall' },
  update: { startFailed: 'startFailedUpdate' },
  rollback: { startFailed: 'startFailedRollback' },
};

export function methodsFor(list) {
  return (Array.isArray(list) ? list : []).filter((m) => m && m.os === store.osType);
}

export function selectedIndex(select) {
  return Number.parseInt(select.value, 10);
}

// Install start (btn-install, or its confirmation's btn-install-confirm) and uninstall start (the
// confirmation's btn-uninstall-confirm).
export async function startTask(tool, kind) {
  const texts = TASK_TEXTS[kind];
  // The confirmation that led here, if one did, closes and gives the focus back to its opener.
  emit('task-starting', kind);
  // The buttons already prevent these; a handler may still be reached from an earlier state.
  if (store.detail.toolId !== tool.id || store.detail.filling || store.tasks.has(tool.id)) return;
  const index = selectedIndex($(`${kind}-method`));
  if (kind === 'install' && Number.isNaN(index)) {
    appendTerminal('error', msg(texts.noMethod));
    return;
  }
  if (!store.backend.live) {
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
  // The page's own line of what runs, before anything of the script's.
  // The method's description is the catalog's, said in the language of the moment.
  const described = () => {
    const now = findTool(tool.id) ?? tool;
    return String(methodsFor(kind === 'install' ? now.install_commands : now.uninstall_commands)[index]?.description ?? '');
  };
  const methodLine = { lead: msg('taskMethod', { method: described }), script: String(methods[index]?.script ?? '') };
  await launchTask(tool, kind, [['system', startLine], ['app', methodLine]], { npm }, () =>
    store.backend.invoke(`start_${kind}`, { toolId: tool.id, methodIndex: index }),
  );
}

// Registers a task of the page for the tool, writes its start line (or its [kind, line] pairs) into
// the tool's console (a fresh one) and starts it with `call`, which answers the task id. The task's `ended` settles with
// {ok, text} when its end is known: its complete or error event, or a refused start.
export async function launchTask(tool, kind, startLine, extra, call) {
  const task = { toolId: tool.id, kind, id: null, cancelWanted: false, lines: null, ...extra };
  task.ended = new Promise((resolve) => {
    task.finish = resolve;
  });
  store.endedLines.delete(tool.id);
  if (store.detail.toolId === tool.id) {
    store.detail.unseenEnd = false;
    clearTerminal();
  } else {
    task.lines = document.createDocumentFragment();
  }
  store.tasks.set(tool.id, task);
  taskStarted(task);
  repaintBadge(tool.id);
  for (const [lineKind, line] of Array.isArray(startLine) ? startLine : [['system', startLine]]) writeLine(tool.id, lineKind, line);
  announce(msg('announceStart', { ...kindVars(kind), name: String(tool.name ?? '') }));
  renderButtons();
  try {
    task.id = await call();
    if (task.cancelWanted && store.tasks.get(tool.id) === task) await sendCancel(task);
  } catch (err) {
    const why = refusal(err);
    const failure = msg(TASK_TEXTS[kind].startFailed, { err: why });
    writeLine(tool.id, 'error', failure);
    announce(msg('announceEnd', { name: String(tool.name ?? ''), text: failure }));
    task.finish({ ok: false, text: why });
    if (store.tasks.get(tool.id) === task) endTask(task, { failure: why });
    if (store.detail.toolId === tool.id) setReady();
  }
  return task;
}

// The tool has no task of the page any more. Its lines, unless they were seen, wait for the tool's
// next opening: kept apart while another tool was open, or in the hidden console.
function endTask(task, how) {
  store.tasks.delete(task.toolId);
  taskEnded(task, how);
  repaintBadge(task.toolId);
  if (task.lines && task.toolId !== store.detail.toolId) store.endedLines.set(task.toolId, task.lines);
  else if (task.toolId === store.detail.toolId && !$('view-detail').classList.contains('view-active')) {
    store.detail.unseenEnd = true;
  }
  task.lines = null;
}

// Cancel (btn-cancel). Pressed before the start has answered with the task id, the cancel waits
// for that answer instead of being dropped.
export async function cancelTask(tool) {
  const task = store.tasks.get(tool.id);
  if (!task) return;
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
    await store.backend.invoke('cancel_install', { taskId: task.id });
    writeLine(task.toolId, 'system', msg('cancelSent'));
  } catch (err) {
    writeLine(task.toolId, 'error', msg('cancelFailed', { err: refusal(err) }));
  }
}

const SUCCESSES = ['installed', 'updated', 'downgraded', 'reinstalled', 'rolled_back', 'uninstalled'];

// The console line and the new status for a task's end, worded from the back end's verdict
// (`outcome`); the page judges nothing again. A payload without one (an older back end) is worded
// from `success` and the check after exit code 0.
function completion(kind, payload, binary) {
  const words = kindVars(kind);
  const code = String(payload.exit_code);
  const check = payload.verified;
  const now = runningAfter(payload);
  // The tool's own answer where it gave one, else the version the back end read from the copy that runs.
  const answered = isCheck(check) && typeof check.version === 'string' && check.version !== '' ? check.version : null;
  const version = answered ?? (typeof now?.version === 'string' ? now.version : null);
  const ended = msg('scriptEnded', { ...words, code });
  const end = (key, detail = '') => msg(key, { ...words, ended, binary: String(binary), detail });
  const done = (detail = '') => msg('taskDone', { ...words, code, detail });
  const outcome = payload.outcome;
  if (SUCCESSES.includes(outcome)) {
    const gone = outcome === 'uninstalled';
    return { line: 'success', text: done(gone ? '' : detailText(version)), status: gone ? 'missing' : 'installed' };
  }
  switch (outcome) {
    case 'failed':
    case 'cancelled':
      return { line: 'error', text: msg('taskFailed', words), status: null };
    case 'unchanged':
      return kind === 'uninstall'
        ? { line: 'error', text: end('endedStillFound', detailText(version, 'versionLead')), status: 'installed' }
        : { line: 'error', text: end('endedUnchanged'), status: 'installed' };
    case 'hidden':
      return kind === 'uninstall'
        ? { line: 'error', text: end('endedStillFound', detailText(version, 'versionLead')), status: 'installed' }
        : { line: 'error', text: end('endedHidden'), status: 'installed' };
    case 'not_found':
      return { line: 'error', text: end('endedNotFound', isCheck(check) ? detailText(check.error) : ''), status: 'missing' };
    case 'wrong_version': {
      const expected = String(payload.expected_version ?? '?');
      const found = typeof now?.version === 'string' ? now.version : version;
      return { line: 'error', text: msg('endedWrongVersion', { ended, found: String(found ?? '?'), expected }), status: 'installed' };
    }
    default:
      break;
  }
  if (payload.success !== true) return { line: 'error', text: msg('taskFailed', words), status: null };
  if (!isCheck(check)) return { line: 'success', text: done(), status: kind === 'uninstall' ? 'unknown' : 'installed' };
  if (timedOut(check)) {
    return { line: 'error', text: end('endedUnconfirmed', detailText(check.error)), status: 'no-answer' };
  }
  if (kind === 'uninstall') return { line: 'success', text: done(), status: check.installed ? 'installed' : 'missing' };
  return { line: 'success', text: done(detailText(check.version)), status: check.installed ? 'installed' : 'missing' };
}

function taskHandlers(toolId) {
  const handlers = {};
  // The page's task of the tool that an event of this kind reports on: an event of another task of
  // the same tool (one the page did not start) is not its.
  const ownTask = (kind, taskId) => {
    const task = store.tasks.get(toolId);
    const sameKind = task && (task.kind === kind || (task.kind !== 'uninstall' && kind === 'install'));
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
      writeLine(toolId, p && p.stream, line);
    };
    handlers[`${kind}:error:`] = (p) => {
      const message = p && p.message;
      writeLine(toolId, 'error', msg('taskError', { message: String(message) }));
      const task = ownTask(kind, p && p.task_id);
      if (task) announce(msg('announceEnd', { name: toolName(toolId), text: msg('taskError', { message: String(message) }) }));
      task?.finish({ ok: false, text: String(message) });
      // No complete event follows an error of a task that has started: it has ended. A start
      // that fails is ended by its refused reply, which follows.
      if (task && task.id !== null && store.tasks.get(toolId) === task) {
        endTask(task, { failure: String(message) });
        if (toolId === store.detail.toolId) setReady();
      }
    };
    handlers[`${kind}:complete:`] = (p) => {
      const payload = p || {};
      const task = ownTask(kind, payload.task_id);
      const end = completion(endedKind(task, payload, kind), payload, binaryOf(toolId));
      writeLine(toolId, end.line, end.text);
      if (task) for (const hint of hintsOf(payload)) writeLine(toolId, 'hint', hint);
      if (task) announce(msg('announceEnd', { name: toolName(toolId), text: end.text }));
      if (end.status) {
        noteCheck(toolId, payload.verified);
        setStatus(toolId, end.status);
      }
      if (task) {
        endTask(task, { payload, ok: end.line === 'success' });
        task.finish({ ok: end.line === 'success', text: end.text });
      }
      if (toolId === store.detail.toolId) setReady();
      // What is installed has changed, and with it what can be updated.
      checkUpdates();
      emit('task-ended', toolId);
    };
  }
  return handlers;
}

// Every tool of the catalog, once: its eight task events.
export async function subscribeTools() {
  for (const tool of store.tools) {
    const toolId = tool.id;
    if (store.subscribedTools.has(toolId)) continue;
    store.subscribedTools.add(toolId);
    const handlers = taskHandlers(toolId);
    try {
      for (const kind of ['install', 'uninstall']) {
        for (const event of TASK_EVENTS) {
          const prefix = `${kind}:${event}:`;
          await store.backend.listen(prefix + toolId, handlers[prefix]);
        }
      }
    } catch (err) {
      console.error('subscribing task events failed', toolId, err);
    }
  }
}

// What the window shows of work under way and of how it ended, wherever the user is: the window's
// title, the time a shown task has taken, and a line under the console header that says how the
// shown tool's last task ended and, for the common causes of a failure, what to do.
import { store, toolName, on } from './store.js';
import { msg, t } from './texts.js';
import { $, showMessage } from './dom.js';

// The causes a failed task's output tells, in the order they are looked for in each line.
const CAUSES = [
  ['network', /curl: \((?:6|7|28)\)|\bENOTFOUND\b|\bEAI_AGAIN\b|Could not resolve host/],
  ['externallyManaged', /externally-managed-environment/],
  ['permission', /\bEACCES\b|Permission denied/],
];
const HINT_TEXT = {
  network: 'hintNetwork',
  externallyManaged: 'hintExternallyManaged',
  permission: 'hintPermission',
  missingProgram: 'hintMissingProgram',
};
const TITLE_TEXT = { install: 'titleInstall', update: 'titleUpdate', uninstall: 'titleUninstall' };

let ticking = null;

// A line of a task's output: the first cause it shows is kept for the task's end.
export function noteOutput(task, line) {
  if (task.cause) return;
  const text = String(line ?? '');
  for (const [cause, pattern] of CAUSES) {
    if (pattern.test(text)) {
      task.cause = cause;
      return;
    }
  }
}

// The tool's task has started: its last outcome goes, the title and the clock follow it.
export function taskStarted(task) {
  task.startedAt = Date.now();
  store.outcomes.delete(task.toolId);
  renderOutcome();
  renderActivity();
}

// How the task ended, from its complete event (`payload`, `ok` when the console said so) or its
// error event (`failure`, the back end's message).
export function taskEnded(task, { payload = null, ok = false, failure = null } = {}) {
  store.outcomes.set(task.toolId, outcomeOf(task, payload, ok, failure));
  renderOutcome();
  renderActivity();
}

function outcomeOf(task, payload, ok, failure) {
  if (failure !== null) return { tone: 'error', text: msg('outcomeFailedBecause', { message: failure }), hint: null };
  if (ok) return { tone: 'success', text: msg('outcomeSucceeded'), hint: null };
  const code = payload ? payload.exit_code : null;
  if (code === null || code === undefined) return { tone: 'cancelled', text: msg('outcomeCancelled'), hint: null };
  const cause = task.cause ?? (code === 127 ? 'missingProgram' : null);
  // A script that ended well but whose program is not there (or not the version asked for).
  const text = code === 0 ? msg('outcomeUnverified') : msg('outcomeFailedExit', { code: String(code) });
  return { tone: 'error', text, hint: cause ? msg(HINT_TEXT[cause]) : null };
}

// The line under the console header, for the tool the console shows.
export function renderOutcome() {
  const box = $('task-outcome');
  if (!box) return;
  const outcome = store.outcomes.get(store.detail.toolId);
  box.className = `task-outcome${outcome ? ` ${outcome.tone}` : ' hidden'}`;
  const text = $('task-outcome-text');
  const hint = $('task-outcome-hint');
  showMessage(text, outcome ? outcome.text : '');
  showMessage(hint, outcome && outcome.hint ? outcome.hint : '');
  hint.classList.toggle('hidden', !(outcome && outcome.hint));
}

// The window's title and the console header's clock, after a task started or ended.
export function renderActivity() {
  renderTitle();
  renderElapsed();
  const running = store.tasks.size > 0;
  if (running && ticking === null) ticking = setInterval(renderElapsed, 1000);
  if (!running && ticking !== null) {
    clearInterval(ticking);
    ticking = null;
  }
}

function renderTitle() {
  const tasks = [...store.tasks.values()];
  if (tasks.length === 0) document.title = t('appTitle');
  else if (tasks.length === 1) document.title = t(TITLE_TEXT[tasks[0].kind], { name: toolName(tasks[0].toolId) });
  else document.title = t('titleMany', { n: String(tasks.length) });
}

function renderElapsed() {
  const box = $('task-elapsed');
  if (!box) return;
  const task = store.tasks.get(store.detail.toolId);
  box.classList.toggle('hidden', !task);
  box.textContent = task ? t('elapsed', { time: clock(Date.now() - (task.startedAt ?? Date.now())) }) : '';
}

// 0:07, 1:05:09.
export function clock(ms) {
  const all = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(all / 3600);
  const m = Math.floor((all % 3600) / 60);
  const s = String(all % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

on('language', () => {
  renderTitle();
  renderElapsed();
});

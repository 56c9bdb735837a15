// What the window shows of work under way and of how it ended, wherever the user is: the window's
// title, the time a shown task has taken, and a line under the console header that says how the
// shown tool's last task ended and, for the common causes of a failure, what to do.
import { store, toolName, on } from './store.js';
import { msg, t, say, kindVars } from './texts.js';
import { $, showMessage } from './dom.js';
import { consoleHasLines, renderLast } from './detail_state.js';

// The kinds the back end names a task by; the page's own start is one of them.
const KINDS = ['install', 'uninstall', 'update', 'downgrade', 'reinstall', 'rollback'];

// What the task was, as its complete event says (a chosen version may turn out a downgrade), else
// as the page started it.
export function endedKind(task, payload, kind) {
  if (payload && KINDS.includes(payload.kind)) return payload.kind;
  return task ? task.kind : kind;
}

// The copy that runs after the task, as the back end found it.
export function runningAfter(payload) {
  const copies = Array.isArray(payload?.copies_after) ? payload.copies_after : [];
  return copies.find((copy) => copy && copy.runs === true) ?? null;
}

// The back end's hint codes, found in the task's output, and what each tells the user to do.
const HINT_TEXT = {
  vendor_unreachable: 'hintVendorUnreachable',
  npm_eacces: 'eaccesHint',
  pip_externally_managed: 'hintExternallyManaged',
  npm_ebadengine: 'hintEbadengine',
};
const TITLE_TEXT = {
  install: 'titleInstall', update: 'titleUpdate', uninstall: 'titleUninstall',
  downgrade: 'titleDowngrade', reinstall: 'titleReinstall', rollback: 'titleRollback',
};
const VERDICT_TEXT = {
  installed: 'verdictInstalled', updated: 'verdictUpdated', downgraded: 'verdictDowngraded',
  reinstalled: 'verdictReinstalled', rolled_back: 'verdictRolledBack', uninstalled: 'verdictUninstalled',
};
// Ends that changed nothing the user runs: the diagnosis shows which copy runs and why.
const NO_EFFECT = ['unchanged', 'hidden', 'not_found', 'wrong_version'];

// The hints of a task's end, as messages, in the order the back end gives them.
export function hintsOf(payload) {
  const codes = Array.isArray(payload?.hints) ? payload.hints : [];
  return codes.filter((code) => Object.hasOwn(HINT_TEXT, code)).map((code) => msg(HINT_TEXT[code]));
}

let ticking = null;

// The tool's task has started: its last outcome goes, the title and the clock follow it.
export function taskStarted(task) {
  task.startedAt = Date.now();
  store.outcomes.delete(task.toolId);
  renderConsole();
  renderActivity();
}

// How the task ended, from its complete event (`payload`, `ok` when the console said so) or its
// error event (`failure`, the back end's message).
export function taskEnded(task, { payload = null, ok = false, failure = null } = {}) {
  store.outcomes.set(task.toolId, outcomeOf(task, payload, ok, failure));
  renderConsole();
  renderActivity();
}

function outcomeOf(task, payload, ok, failure) {
  if (failure !== null) return { tone: 'error', text: msg('outcomeFailedBecause', { message: failure }), hint: null };
  const code = payload ? payload.exit_code : null;
  const outcome = payload ? payload.outcome : null;
  const kind = endedKind(task, payload, task.kind);
  const hints = hintsOf(payload);
  // A program the script needs is missing: the shell's own exit status says so.
  if (code === 127 && hints.length === 0) hints.push(msg('hintMissingProgram'));
  const words = kindVars(kind);
  if (Object.hasOwn(VERDICT_TEXT, outcome)) return { tone: 'success', text: msg(VERDICT_TEXT[outcome]), hint: joined(hints) };
  if (NO_EFFECT.includes(outcome)) {
    return { tone: 'error', text: noEffectText(outcome, kind, payload, words), hint: joined([...hints, msg('hintDoctor')]) };
  }
  if (outcome === 'cancelled') return { tone: 'cancelled', text: msg('outcomeCancelled'), hint: null };
  if (outcome !== 'failed' && ok) return { tone: 'success', text: msg('outcomeSucceeded'), hint: null };
  if (code === null || code === undefined) return { tone: 'cancelled', text: msg('outcomeCancelled'), hint: null };
  // Without a verdict (an older back end), an exit code of 0 that was no success is unverified.
  const text = code === 0 ? msg('outcomeUnverified') : msg('outcomeFailedExit', { code: String(code) });
  return { tone: 'error', text, hint: joined(hints) };
}

function noEffectText(outcome, kind, payload, words) {
  switch (outcome) {
    case 'unchanged':
      return kind === 'uninstall' ? msg('verdictHiddenUninstall') : msg('verdictUnchanged', words);
    case 'hidden':
      return msg(kind === 'uninstall' ? 'verdictHiddenUninstall' : 'verdictHidden');
    case 'not_found':
      return msg('verdictNotFound', words);
    default: {
      const found = runningAfter(payload)?.version;
      return msg('verdictWrongVersion', { found: String(found ?? '?'), expected: String(payload.expected_version ?? '?') });
    }
  }
}

// Several hints are said one after another.
function joined(hints) {
  if (hints.length === 0) return null;
  return hints.length === 1 ? hints[0] : () => hints.map((hint) => say(hint)).join(' ');
}

// What the console and the lines about it show for the tool the console shows: the console takes
// its room while the tool has a task or lines in it; the outcome line stands under the console
// header only above the lines it tells the end of, else the history's record has a line of its own.
export function renderConsole() {
  const grid = document.querySelector('#view-detail .detail-grid');
  if (!grid) return;
  const used = store.tasks.has(store.detail.toolId) || consoleHasLines();
  grid.classList.toggle('console-idle', !used);
  renderOutcome();
  renderLast();
}

function renderOutcome() {
  const box = $('task-outcome');
  if (!box) return;
  const outcome = consoleHasLines() ? store.outcomes.get(store.detail.toolId) : undefined;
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
  $('task-busy').classList.toggle('hidden', !task);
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

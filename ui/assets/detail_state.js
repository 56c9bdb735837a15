// What the detail view says under the tool's title, as a software centre does: whether the tool is
// installed and which version, the copy a new terminal runs (its source and place, from the
// diagnosis) and the update offered; and, when the console does not hold the tool's last task, a
// line of its own with how that task ended (the history's newest record of the tool) and its log.
// It also hides what does not apply to a tool that is not installed.
import { store, statusOf, offerOf, runningCopy } from './store.js';
import { msg, sourceText } from './texts.js';
import { $, span, showMessage } from './dom.js';

const STATUS_TEXT = { missing: 'statusMissing', unknown: 'statusUnknown', checking: 'checking', 'no-answer': 'statusNoAnswer' };
const KIND_NOUN = {
  install: 'nounInstall', uninstall: 'nounUninstall', update: 'nounUpdate',
  downgrade: 'nounDowngrade', reinstall: 'nounReinstall', rollback: 'nounRollback',
};
// A record's verdict in a word; a success is said as the record's outcome is.
const VERDICT_WORD = {
  unchanged: 'lastUnchanged', hidden: 'lastHidden', not_found: 'lastNotFound', wrong_version: 'lastWrongVersion',
  failed: 'outcomeFailed', cancelled: 'outcomeCancelled',
};
const OUTCOME_WORD = {
  succeeded: 'outcomeSucceeded', failed: 'outcomeFailed', cancelled: 'outcomeCancelled',
  unverified: 'outcomeUnverified', running: 'outcomeRunning', interrupted: 'outcomeInterrupted',
};

const known = (value) => typeof value === 'string' && value !== '';

// Installed: what the check read, or the check's state when the tool is not (or not yet) known.
export function isInstalled(toolId) {
  return statusOf(toolId) === 'installed' || known(store.updates.get(toolId)?.installed_version);
}

export function renderState() {
  const box = $('detail-state');
  if (!box) return;
  const toolId = store.detail.toolId;
  const parts = [];
  const installed = isInstalled(toolId);
  if (installed) {
    const version = store.updates.get(toolId)?.installed_version;
    parts.push(span('state-installed', known(version) ? msg('stateInstalled', { version }) : msg('stateInstalledNoVersion')));
    const copy = runningCopy();
    if (copy && known(copy.path)) {
      parts.push(span('state-runs', msg('stateRuns', { source: () => sourceText(copy.source ?? 'unknown'), path: copy.path })));
    }
    const offer = offerOf(toolId);
    if (offer) parts.push(span('state-offer', msg('stateOffered', { version: offer.offered_version })));
  } else {
    parts.push(span('state-missing', msg(STATUS_TEXT[statusOf(toolId)] ?? 'statusUnknown')));
  }
  box.replaceChildren(...parts);
  // What a tool that is not installed has none of: an update, a version to skip, a policy.
  $('view-detail').classList.toggle('tool-not-installed', !installed);
  renderLast();
}

// The console shows lines of the tool: of its running task, or of one that ran in this opening.
export function consoleHasLines() {
  return $('terminal').querySelector('.terminal-line') !== null;
}

// The history's newest record of the tool, shown only while the console holds nothing of it.
export function renderLast() {
  const box = $('detail-last');
  if (!box) return;
  const record = store.detail.lastRecord;
  const shown = !!record && !store.tasks.has(store.detail.toolId) && !consoleHasLines();
  box.classList.toggle('hidden', !shown);
  if (!shown) return;
  const verdict = Object.hasOwn(VERDICT_WORD, record.verdict) ? VERDICT_WORD[record.verdict] : null;
  const outcome = verdict ?? OUTCOME_WORD[record.outcome];
  showMessage($('detail-last-text'), msg('lastTask', {
    kind: Object.hasOwn(KIND_NOUN, record.kind) ? msg(KIND_NOUN[record.kind]) : String(record.kind ?? ''),
    outcome: outcome ? msg(outcome) : String(record.outcome ?? ''),
    time: shortTime(record.ended_at ?? record.started_at),
  }));
}

// "02:42" today, "12-15 02:42" another day, with the year when it is not this year.
export function shortTime(iso) {
  const at = new Date(iso);
  if (typeof iso !== 'string' || Number.isNaN(at.getTime())) return '—';
  const pad = (n) => String(n).padStart(2, '0');
  const now = new Date();
  const time = `${pad(at.getHours())}:${pad(at.getMinutes())}`;
  if (at.toDateString() === now.toDateString()) return time;
  const day = `${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
  return at.getFullYear() === now.getFullYear() ? `${day} ${time}` : `${at.getFullYear()}-${day} ${time}`;
}

// Asks the history for the tool's newest record; an answer for an earlier opening is dropped.
export async function loadLast(toolId, opening) {
  store.detail.lastRecord = null;
  renderLast();
  let records;
  try {
    records = await store.backend.invoke('get_history');
  } catch (err) {
    console.error('get_history failed', err);
    return;
  }
  if (opening !== store.detail.opening || store.detail.toolId !== toolId) return;
  const list = Array.isArray(records) ? records : [];
  store.detail.lastRecord = list.find((r) => r && typeof r === 'object' && r.tool_id === toolId) ?? null;
  renderLast();
}

// The task history: get_history lists the tasks of every process that ran them, newest first, and
// read_task_log hands out a record's lines a page at a time. A log can hold hundreds of thousands
// of lines: the dialog draws one page before it asks for the next, and asks only when the reader
// scrolls to the end or presses 加载更多, so that the page never holds more than the reader went
// through.
import { store, toolName, on, reportFailure } from '../store.js';
import { msg, t, refusal } from '../texts.js';
import { $, copyText, showText, span } from '../dom.js';
import { addLine } from '../console.js';
import { openModal, isOpen } from './modal.js';

const LOG_PAGE_LINES = 1000;
// How close to the end of the log (in pixels) scrolling asks for the next page.
const LOG_PAGE_AHEAD = 200;
const KIND_TEXT = {
  install: 'kindInstall', uninstall: 'kindUninstall', update: 'kindUpdate',
  downgrade: 'kindDowngrade', reinstall: 'kindReinstall', rollback: 'kindRollback',
};
const OUTCOME_TEXT = {
  succeeded: 'outcomeSucceeded',
  failed: 'outcomeFailed',
  cancelled: 'outcomeCancelled',
  unverified: 'outcomeUnverified',
  running: 'outcomeRunning',
  interrupted: 'outcomeInterrupted',
};

// The verdict (the task's outcome as the back end judged it), where the record has one; its colour
// says whether the user got what the task was for.
const VERDICT_TEXT = {
  installed: 'historyInstalled', updated: 'historyUpdated', downgraded: 'historyDowngraded',
  reinstalled: 'historyReinstalled', rolled_back: 'historyRolledBack', uninstalled: 'historyUninstalled',
  unchanged: 'historyUnchanged', hidden: 'historyHidden', not_found: 'historyNotFound',
  wrong_version: 'historyWrongVersion', failed: 'outcomeFailed', cancelled: 'outcomeCancelled',
};
// The six successes are in the success colour; an end that changed nothing the user runs is none.
const VERDICT_TONE = {
  unchanged: 'failed', hidden: 'failed', not_found: 'failed', wrong_version: 'failed', failed: 'failed',
  cancelled: 'cancelled',
};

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

function kindText(kind) {
  return Object.hasOwn(KIND_TEXT, kind) ? t(KIND_TEXT[kind]) : String(kind ?? '');
}

// The verdict's word in its colour, or, for a record without one (running, interrupted, older),
// its outcome's; an outcome the page does not know is shown as it came, in grey.
function outcomeSpan(record) {
  const verdict = record.verdict;
  if (typeof verdict === 'string' && Object.hasOwn(VERDICT_TEXT, verdict)) {
    const tone = VERDICT_TONE[verdict] ?? 'succeeded';
    return span(`history-outcome outcome-${tone}`, msg(VERDICT_TEXT[verdict]));
  }
  const outcome = record.outcome;
  const known = Object.hasOwn(OUTCOME_TEXT, outcome);
  return span(`history-outcome outcome-${known ? outcome : 'other'}`, known ? msg(OUTCOME_TEXT[outcome]) : String(outcome ?? ''));
}

export async function openHistory() {
  showText($('history-folder-note'), '');
  openModal('history-modal', $('btn-history'));
  const list = $('history-list');
  list.replaceChildren(span('hint', msg('loading')));
  showHistoryList();
  $('history-modal').querySelector('.modal-close').focus();
  await loadHistory();
}

// A record's log straight away (the detail view's 查看日志); 返回列表 leads on to the list.
export async function openRecordLog(record, opener) {
  showText($('history-folder-note'), '');
  openModal('history-modal', opener);
  await openLog(record);
}

function showHistoryList() {
  store.historyView.shown += 1;
  store.historyView.log = null;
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
  const shown = store.historyView.shown;
  let records;
  try {
    records = await store.backend.invoke('get_history');
  } catch (err) {
    if (shown !== store.historyView.shown) return;
    const failure = span('hint history-failure', msg('historyFailed', { err: refusal(err) }));
    $('history-list').replaceChildren(failure);
    return;
  }
  if (shown !== store.historyView.shown) return;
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
      toolCell(record),
      span('history-kind', kindText(record.kind)),
      outcomeSpan(record),
      span('history-duration', durationText(record.started_at, record.ended_at)),
    );
    row.addEventListener('click', () => openLog(record).catch(reportFailure('reading a task log')));
    rows.appendChild(row);
  }
  list.replaceChildren(rows);
}

// "2.1.0 → 2.1.5" when the record says which versions an update went from and to.
function versionsOf(record) {
  const { from_version: from, to_version: to } = record;
  return typeof from === 'string' && typeof to === 'string' ? `${from} → ${to}` : null;
}

// The tool and, under it, an update's versions: the kind's column is sized for its word alone. The
// whole text is the cell's tooltip, for a pair of versions too long even for the tool's column.
function toolCell(record) {
  const cell = span('history-tool', toolName(record.tool_id));
  const versions = versionsOf(record);
  if (versions) {
    cell.append(' ', span('history-versions', versions));
    cell.title = cell.textContent;
  }
  return cell;
}

// A task ended while the list is shown: the record now has its end.
function historyTaskEnded() {
  if (!isOpen('history-modal') || store.historyView.log) return;
  loadHistory().catch(reportFailure('history'));
}

async function openLog(record) {
  store.historyView.shown += 1;
  store.historyView.log = { record, recordId: String(record.record_id ?? ''), nextOffset: 0, loading: false };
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
  const versions = versionsOf(record);
  const kind = versions ? `${kindText(record.kind)} ${versions}` : kindText(record.kind);
  $('history-log-title').replaceChildren(
    `${toolName(record.tool_id)} · ${kind} · ${localTime(record.started_at)} · `,
    outcomeSpan(record),
  );
}

async function loadLogPage() {
  const log = store.historyView.log;
  if (!log || log.loading || log.nextOffset === null) return;
  const shown = store.historyView.shown;
  log.loading = true;
  const more = $('btn-history-more');
  more.disabled = true;
  const args = { recordId: log.recordId, offset: log.nextOffset, limit: LOG_PAGE_LINES };
  let page;
  try {
    page = await store.backend.invoke('read_task_log', args);
  } catch (err) {
    if (shown !== store.historyView.shown) return;
    log.loading = false;
    more.disabled = false;
    showText($('history-log-note'), msg('logFailed', { err: refusal(err) }));
    return;
  }
  if (shown !== store.historyView.shown) return;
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
  showFolder(null);
  if (!store.backend.live) {
    showText($('history-folder-note'), msg('devNoLogFolder'));
    return;
  }
  try {
    await store.backend.invoke('open_log_folder');
  } catch (err) {
    showText($('history-folder-note'), msg('openLogFolderFailed', { err: refusal(err) }));
    // Without a file manager the user goes there by hand: the path, to copy.
    try {
      showFolder(await store.backend.invoke('get_log_folder'));
    } catch (why) {
      console.error('get_log_folder failed', why);
    }
  }
}

function showFolder(path) {
  const known = typeof path === 'string' && path !== '';
  $('history-folder-path').textContent = known ? path : '';
  $('history-folder-where').classList.toggle('hidden', !known);
}

// A change of language: the log's title, or the list, in the new one.
function redrawHistory() {
  if (store.historyView.log) titleLog(store.historyView.log.record);
  else if (isOpen('history-modal')) loadHistory().catch(reportFailure('history'));
}

// Loaded at the first press of 历史: the dialog's own controls, and what it listens to.
function bindHistory() {
  $('btn-history-back').addEventListener('click', () => backToHistoryList().catch(reportFailure('history')));
  $('btn-history-more').addEventListener('click', () => loadLogPage().catch(reportFailure('reading a task log')));
  $('history-log').addEventListener('scroll', onLogScroll, { passive: true });
  $('btn-open-log-folder').addEventListener('click', () => openLogFolder().catch(reportFailure('open log folder')));
  $('btn-copy-folder').addEventListener('click', () => copyText($('history-folder-path'), $('btn-copy-folder')));
}

bindHistory();
on('task-ended', historyTaskEnded);
on('language', redrawHistory);

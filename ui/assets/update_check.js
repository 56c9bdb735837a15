// The update check: check_updates says of every tool what is installed, where it came from and
// which version is offered under the tool's policy. The cards show the offer, the detail view all
// of it, and 全部更新 the progress of its run.
import { store, offerOf, reportFailure } from './store.js';
import { msg, t, lang, refusal, rowError, sourceText } from './texts.js';
import { $, showText, showMessage, span } from './dom.js';
import { paintUpdateBadges } from './dashboard.js';
import { renderButtons, renderPolicy } from './controls.js';
import { renderState } from './detail_state.js';

// Never waited for: callers go on while the registry is asked.
export function checkUpdates() {
  const check = store.updateCheck;
  if (check.running) {
    check.again = true;
    return;
  }
  check.running = true;
  renderUpdateNotes();
  (async () => {
    do {
      check.again = false;
      await runUpdateCheck();
    } while (check.again);
  })()
    .catch(reportFailure('update check'))
    .finally(() => {
      check.running = false;
      renderUpdateNotes();
    });
}

// A failed check keeps the offers of the last one that answered and says that it failed.
async function runUpdateCheck() {
  let answer;
  try {
    answer = await store.backend.invoke('check_updates');
  } catch (err) {
    console.error('check_updates failed', err);
    store.updateCheck.failure = refusal(err);
    return;
  }
  store.updateCheck.failure = null;
  const infos = (Array.isArray(answer) ? answer : []).filter((info) => info && typeof info === 'object');
  store.updates = new Map(infos.map((info) => [info.tool_id, info]));
  paintUpdateBadges();
  renderUpdateFacts();
  renderButtons();
  renderPolicy();
  renderUpdateAll();
}

function renderUpdateNotes() {
  const check = store.updateCheck;
  let text = '';
  if (check.running) text = msg('checkingUpdates');
  else if (check.failure !== null) text = msg('updateCheckFailed', { err: check.failure });
  showText($('update-check-note'), text);
  showText($('detail-update-note'), text);
}

export function renderUpdateFacts() {
  const toolId = store.detail.toolId;
  const info = store.updates.get(toolId);
  const known = (value, otherwise) => (typeof value === 'string' && value !== '' ? value : otherwise);
  const offered = offerOf(toolId)?.offered_version;
  showVersion($('update-installed'), info ? known(info.installed_version, t('statusMissing')) : '—',
    info?.installed_version ? info.installed_released_at : null);
  $('update-source').textContent = info && info.source != null ? sourceText(info.source) : '—';
  showVersion($('update-latest'), known(info?.latest_version, '—'), info?.latest_released_at);
  showVersion($('update-offered'), info ? known(offered, t('none')) : '—', offered ? info.offered_released_at : null);
  // A tool that has no update source is no failure, and the version list says so already when it
  // cannot be read either.
  const none = NOTHING_TO_UPDATE.includes(info?.error_code);
  showText($('update-error'), none && store.detail.noVersionList ? '' : rowError(info));
  $('update-error').classList.toggle('update-none', none);
  showText($('update-held'), heldBackText(info?.held_back));
  renderState();
}

const NOTHING_TO_UPDATE = ['source_not_updatable', 'no_update_offered'];

// A version and, where the registry says, the day it was published.
function showVersion(box, version, releasedAt) {
  box.textContent = version;
  const day = releaseDay(releasedAt);
  if (day) box.append(span('release-date', msg('releasedOn', { day })));
}

// The day a version was published, in the page's language ("2026年12月10日", "Dec 10, 2026"), or
// null when the registry did not say.
export function releaseDay(releasedAt) {
  return dayOf(releasedAt, { year: 'numeric', month: lang.current === 'zh' ? 'long' : 'short', day: 'numeric' });
}

function dayOf(text, format) {
  const at = typeof text === 'string' ? new Date(text) : null;
  return at && !Number.isNaN(at.getTime()) ? at.toLocaleDateString(lang.current === 'zh' ? 'zh-CN' : 'en-US', format) : null;
}

// Why a newer version than the one offered waits, and until when.
function heldBackText(held) {
  if (!held || typeof held !== 'object' || typeof held.version !== 'string') return '';
  const version = held.version;
  switch (held.reason) {
    case 'min_release_age': {
      // A day is what a cooldown of days is counted in: "12月18日", "Dec 18", with the year when it
      // is another year's: "2027年1月3日", "Jan 3, 2027".
      const until = typeof held.until === 'string' ? new Date(held.until) : null;
      const otherYear = until && !Number.isNaN(until.getTime()) && until.getFullYear() !== new Date().getFullYear();
      const format = { month: lang.current === 'zh' ? 'long' : 'short', day: 'numeric' };
      const when = dayOf(held.until, otherYear ? { year: 'numeric', ...format } : format) ?? '?';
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

export function renderUpdateAll() {
  const run = store.updateRun;
  $('btn-update-all').disabled = run !== null || !store.tools.some((tool) => offerOf(tool.id));
  const progress = run
    ? msg('updatingOne', { name: String(run.tool.name ?? ''), place: String(run.place), total: String(run.total) })
    : store.updateRunSummary;
  showText($('update-all-progress'), progress);
  // The summary of a run in which something failed is an error, with each failure's reason.
  $('update-all-progress').classList.toggle('update-all-failed', !run && store.updateRunFailed);
  const stop = $('btn-update-all-stop');
  stop.classList.toggle('hidden', !run);
  stop.disabled = !run || run.stopping;
  showMessage(stop, msg(run && run.stopping ? 'updateAllStopping' : 'updateAllStop'));
}

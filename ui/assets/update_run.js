// Running updates: 更新 in the detail view, and 全部更新, which updates the tools with an offer one
// after another.
import { store, offerOf } from './store.js';
import { msg, say, kindVars } from './texts.js';
import { appendTerminal } from './console.js';
import { launchTask } from './tasks.js';
import { renderUpdateAll } from './update_check.js';
import { paintUpdateBadges } from './dashboard.js';

// 更新 in the detail view.
export async function updateTool(tool) {
  const detail = store.detail;
  if (detail.toolId !== tool.id || detail.filling || store.tasks.has(tool.id) || !offerOf(tool.id)) return;
  if (!store.backend.live) {
    appendTerminal('system', msg('devCannotRun', kindVars('update')));
    return;
  }
  await startUpdate(tool, offerOf(tool.id));
}

async function startUpdate(tool, offer) {
  const versions = `${offer.installed_version ?? '?'} → ${offer.offered_version}`;
  const startLine = msg('updateStarting', { name: String(tool.name ?? ''), versions });
  const task = await launchTask(tool, 'update', startLine, { npm: offer.source === 'npm' }, () =>
    store.backend.invoke('start_update', { toolId: tool.id }),
  );
  task.ended.then((outcome) => {
    if (outcome.ok) takeOffer(tool.id, offer.offered_version);
  });
  return task;
}

// A verified update has installed what was offered: the card says so at once rather than when
// the check that follows answers.
function takeOffer(toolId, version) {
  const info = store.updates.get(toolId);
  if (!info || info.offered_version !== version) return;
  store.updates.set(toolId, { ...info, installed_version: version, offered_version: null, update_available: false });
  paintUpdateBadges();
  renderUpdateAll();
}

// 停止: the run ends once the tool being updated is done; the one under way is not cut off.
export function stopUpdateAll() {
  const run = store.updateRun;
  if (!run || run.stopping) return;
  run.stopping = true;
  renderUpdateAll();
}

// 全部更新: the tools with an offer when it is pressed, in catalog order, each started once the
// previous one has ended. The back end judges each start: a refusal is reported and the run goes on.
export async function updateAll() {
  if (store.updateRun) return;
  const offers = store.tools.map((tool) => [tool, offerOf(tool.id)]).filter(([, offer]) => offer);
  if (offers.length === 0) return;
  if (!store.backend.live) {
    store.updateRunSummary = msg('devCannotRun', kindVars('update'));
    renderUpdateAll();
    return;
  }
  const run = { total: offers.length, place: 0, tool: null, failures: [], stopping: false };
  store.updateRun = run;
  try {
    for (const [tool, offer] of offers) {
      if (run.stopping) break;
      run.place += 1;
      run.tool = tool;
      renderUpdateAll();
      const outcome = await updateOne(tool, offerOf(tool.id) ?? offer);
      if (!outcome.ok) run.failures.push({ name: String(tool.name ?? ''), text: outcome.text });
    }
    const ok = String(run.place - run.failures.length);
    const done = run.place < run.total
      ? msg('updateAllStopped', { ok, done: String(run.place), left: String(run.total - run.place) })
      : msg('updateAllDone', { ok, total: String(run.total) });
    const failures = run.failures;
    store.updateRunFailed = failures.length > 0;
    store.updateRunSummary = () => [say(done), ...failures.map((f) => `${f.name}: ${say(f.text)}`)].join('\n');
  } finally {
    store.updateRun = null;
    renderUpdateAll();
  }
}

async function updateOne(tool, offer) {
  if (store.tasks.has(tool.id)) return { ok: false, text: msg('taskRunning') };
  const task = await startUpdate(tool, offer);
  return task.ended;
}

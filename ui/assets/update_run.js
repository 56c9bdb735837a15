// Running updates: 更新 in the detail view, and 全部更新, which updates the tools with an offer one
// after another.
import { store, offerOf } from './store.js';
import { msg, say, kindVars } from './texts.js';
import { appendTerminal } from './console.js';
import { launchTask } from './tasks.js';
import { renderUpdateAll } from './update_check.js';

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

function startUpdate(tool, offer) {
  const versions = `${offer.installed_version ?? '?'} → ${offer.offered_version}`;
  const startLine = msg('updateStarting', { name: String(tool.name ?? ''), versions });
  return launchTask(tool, 'update', startLine, { npm: offer.source === 'npm' }, () =>
    store.backend.invoke('start_update', { toolId: tool.id }),
  );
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
  const run = { total: offers.length, place: 0, tool: null, failures: [] };
  store.updateRun = run;
  try {
    for (const [tool, offer] of offers) {
      run.place += 1;
      run.tool = tool;
      renderUpdateAll();
      const outcome = await updateOne(tool, offerOf(tool.id) ?? offer);
      if (!outcome.ok) run.failures.push({ name: String(tool.name ?? ''), text: outcome.text });
    }
    const done = msg('updateAllDone', { ok: String(run.total - run.failures.length), total: String(run.total) });
    const failures = run.failures;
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

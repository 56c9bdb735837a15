// 导出 and 导入: this machine's tools as a bundle file, saved and opened through the window's file
// chooser (`choose_file`, which the shell answers). An opened bundle shows the back end's plan with
// a box per tool; the ticked tools run one after another in their consoles, as 全部更新 runs its
// updates, each planned afresh by the back end when its turn comes.
import { store, findTool } from '../store.js';
import { msg, say, refusal, sourceText } from '../texts.js';
import { $, showText, showMessage, span } from '../dom.js';
import { launchTask } from '../tasks.js';
import { openModal, closeModal } from './modal.js';

const bundle = { path: null, steps: [], running: false };

function note(text, failed = false) {
  showText($('bundle-progress'), text);
  $('bundle-progress').classList.toggle('update-all-failed', failed);
}

async function choose(mode) {
  return store.backend.invoke('choose_file', { mode });
}

// 导出: the file the user names gets the bundle; a cancelled chooser does nothing.
export async function exportBundle() {
  if (!store.backend.live) {
    note(msg('bundleDevCannot'));
    return;
  }
  try {
    const path = await choose('save');
    if (typeof path !== 'string') return;
    const answer = await store.backend.invoke('export_bundle', { path });
    const count = String(answer?.bundle?.tools?.length ?? 0);
    const left = (answer?.left_out ?? []).map((id) => String(findTool(id)?.name ?? id));
    note(left.length === 0
      ? msg('bundleExported', { count, path })
      : msg('bundleExportedLeftOut', { count, path, tools: left.join(', ') }), left.length > 0);
  } catch (err) {
    note(msg('bundleExportFailed', { err: refusal(err) }), true);
  }
}

// 导入: the chosen file's plan, in the dialog; a file that is no bundle is said and nothing more.
export async function importBundle() {
  if (bundle.running) return;
  if (!store.backend.live) {
    note(msg('bundleDevCannot'));
    return;
  }
  let path;
  try {
    path = await choose('open');
  } catch (err) {
    note(msg('bundleImportFailed', { err: refusal(err) }), true);
    return;
  }
  if (typeof path !== 'string') return;
  bundle.path = path;
  bundle.steps = [];
  showMessage($('bundle-file'), path);
  showText($('bundle-error'), '');
  $('bundle-steps').replaceChildren();
  $('bundle-steps').setAttribute('aria-busy', 'true');
  $('btn-bundle-apply').disabled = true;
  showText($('bundle-nothing'), '');
  openModal('bundle-modal', $('btn-import'));
  try {
    const plan = await store.backend.invoke('plan_bundle', { path });
    if (bundle.path !== path) return;
    bundle.steps = Array.isArray(plan?.steps) ? plan.steps : [];
    renderSteps();
  } catch (err) {
    if (bundle.path !== path) return;
    showText($('bundle-error'), refusal(err));
  } finally {
    $('bundle-steps').setAttribute('aria-busy', 'false');
  }
}

// Whether a step has anything to do: a task to run or a policy to set.
function doesSomething(step) {
  return Boolean(step.plan && !step.error) || Boolean(step.policy_differs && !(step.error && step.action !== 'leave'));
}

function stepText(step) {
  const vars = {
    version: String(step.version ?? ''),
    installed: String(step.installed_version ?? '?'),
    source: () => sourceText(step.source),
    err: step.error ? refusal({ message: step.error, code: step.error_code }) : '',
  };
  if (step.error && step.action !== 'leave') return msg('bundleStepRefused', vars);
  switch (step.action) {
    case 'install': return msg(step.exact ? 'bundleStepInstall' : 'bundleStepInstallNewest', vars);
    case 'change': return msg(step.exact ? 'bundleStepChange' : 'bundleStepChangeNewest', vars);
    case 'leave': return msg('bundleStepLeave', vars);
    default: return msg('bundleStepKeep', vars);
  }
}

function renderSteps() {
  const rows = bundle.steps.map((step, place) => {
    const row = document.createElement('li');
    row.className = 'bundle-step';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = `bundle-step-${place}`;
    box.dataset.toolId = String(step.tool_id);
    box.checked = doesSomething(step);
    box.disabled = !doesSomething(step);
    box.addEventListener('change', renderApply);
    const label = document.createElement('label');
    label.htmlFor = box.id;
    label.append(span('bundle-step-name', String(findTool(step.tool_id)?.name ?? step.tool_id)),
      span('bundle-step-what', stepText(step)));
    if (step.policy_differs && doesSomething(step)) label.append(span('bundle-step-policy', msg('bundleStepPolicy')));
    row.append(box, label);
    return row;
  });
  $('bundle-steps').replaceChildren(...rows);
  showText($('bundle-nothing'), bundle.steps.some(doesSomething) ? '' : msg('bundleNothing'));
  renderApply();
}

function ticked() {
  return bundle.steps.filter((step, place) => $(`bundle-step-${place}`)?.checked);
}

function renderApply() {
  $('btn-bundle-apply').disabled = bundle.running || ticked().length === 0;
}

// 应用所选: one tool after another; a refusal is said and the run goes on.
export async function applyBundle() {
  const steps = ticked();
  const path = bundle.path;
  if (bundle.running || steps.length === 0 || typeof path !== 'string') return;
  closeModal('bundle-modal');
  bundle.running = true;
  const failures = [];
  try {
    for (const [place, step] of steps.entries()) {
      const tool = findTool(step.tool_id) ?? { id: step.tool_id, name: step.tool_id };
      const name = String(tool.name ?? '');
      note(msg('bundleApplying', { name, place: String(place + 1), total: String(steps.length) }));
      const outcome = await applyOne(tool, step, path);
      if (!outcome.ok) failures.push(`${name}: ${say(outcome.text)}`);
    }
    const ok = String(steps.length - failures.length);
    const done = msg('bundleDone', { ok, total: String(steps.length) });
    note(() => [say(done), ...failures].join('\n'), failures.length > 0);
  } finally {
    bundle.running = false;
  }
}

async function applyOne(tool, step, path) {
  if (store.tasks.has(tool.id)) return { ok: false, text: msg('taskRunning') };
  if (!step.plan) {
    // Only the policy differs: set, nothing to run.
    try {
      await store.backend.invoke('apply_bundle_tool', { path, toolId: tool.id });
      return { ok: true };
    } catch (err) {
      return { ok: false, text: refusal(err) };
    }
  }
  const kind = step.action === 'install' ? 'install' : 'update';
  const startLine = msg('bundleStarting', { name: String(tool.name ?? ''), version: String(step.version ?? '') });
  let answered;
  const task = await launchTask(tool, kind, startLine, { npm: step.plan?.acts_on?.source === 'npm' }, async () => {
    answered = await store.backend.invoke('apply_bundle_tool', { path, toolId: tool.id });
    // Planned afresh, the tool may match by now (another process got there first).
    if (answered?.task_id === null || answered?.task_id === undefined) throw { message: say(msg('bundleNothingLeft')) };
    return answered.task_id;
  });
  return task.ended;
}

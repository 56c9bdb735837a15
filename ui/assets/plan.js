// What a task would do, as the back end plans it (plan_task) before the confirmations ask: the
// warnings where it will not reach the copy that runs, each with the choice that would, and the
// npm prefix it acts on. The plan is the back end's; the page words it and decides nothing.
import { store } from './store.js';
import { msg } from './texts.js';
import { span, showText } from './dom.js';

const WARNING_TEXT = {
  other_copy: { install: 'planOtherCopy', uninstall: 'planOtherCopyUninstall' },
  settings_deleted: { install: 'planSettingsDeleted', uninstall: 'planSettingsDeleted' },
};

// The plan, or null with the refusal when the back end could not plan (an older one, too).
export async function askPlan(args) {
  try {
    const plan = await store.backend.invoke('plan_task', args);
    return { plan: plan && typeof plan === 'object' ? plan : null, err: null };
  } catch (err) {
    return { plan: null, err };
  }
}

function warningText(warning, kind) {
  const values = warning.values && typeof warning.values === 'object' ? warning.values : {};
  const text = (value) => String(value ?? '');
  if (warning.code === 'engine_too_old') {
    const vars = { version: text(values.version), required: text(values.required), node: text(values.node) };
    return values.chosen ? msg('planEngineChosen', { ...vars, chosen: text(values.chosen) }) : msg('planEngine', vars);
  }
  const keys = WARNING_TEXT[warning.code];
  if (!keys) return String(warning.message ?? warning.code);
  return msg(keys[kind === 'uninstall' ? 'uninstall' : 'install'], {
    path: text(values.path), source: text(values.source), method_source: text(values.method_source),
  });
}

// The list items of a plan's warnings, each with a button for its choice. `choose` gets
// {method_index} or {version}.
export function planNotes(plan, kind, choose, noteClass) {
  const notes = [];
  for (const warning of Array.isArray(plan?.warnings) ? plan.warnings : []) {
    if (!warning || typeof warning !== 'object') continue;
    const line = document.createElement('li');
    line.dataset.code = String(warning.code);
    line.append(span(noteClass, warningText(warning, kind)));
    const choice = choiceOf(warning);
    if (choice) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'btn btn-ghost btn-sm plan-choice';
      button.append(span('', choice.text));
      button.onclick = () => choose(choice.pick);
      line.append(' ', button);
    }
    notes.push(line);
  }
  return notes;
}

// Beside the script: the npm prefix whose copy the task acts on, when the plan sets one.
export function showPrefix(element, plan) {
  const prefix = plan?.env?.npm_config_prefix;
  showText(element, typeof prefix === 'string' && prefix !== '' ? msg('planNpmPrefix', { prefix }) : '');
}

function choiceOf(warning) {
  if (Number.isInteger(warning.method_index) && warning.method_index >= 0) {
    return { text: msg('planUseMethod', { n: String(warning.method_index + 1) }), pick: { method_index: warning.method_index } };
  }
  if (typeof warning.version === 'string' && warning.version !== '') {
    return { text: msg('planUseVersion', { version: warning.version }), pick: { version: warning.version } };
  }
  return null;
}

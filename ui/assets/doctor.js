// The detail view's diagnosis (诊断): diagnose_tool looks at the tool as a new terminal would find
// it, every copy of its command on PATH and the one that runs, its prerequisites on this machine
// and what is wrong, with the command that would mend it (shown to be copied: the page never runs
// it). It also names the install and uninstall methods that match the copy that runs, which the
// method selects then choose unless the user already has. It runs programs and takes up to
// seconds, so it is asked when a tool is opened, when a task of the shown tool has ended and on
// 重新诊断, never on the dashboard's way.
import { store, findTool, binaryOf, matchingMethod, on, reportFailure } from './store.js';
import { msg, say, t, TEXTS, refusal, sourceText } from './texts.js';
import { $, copyText, showScript, showText, span } from './dom.js';
import { methodsFor } from './tasks.js';
import { askPlan } from './plan.js';
import { renderState } from './detail_state.js';

// The text of each finding's code; a broken copy is worded by why it is broken.
const FINDING_TEXTS = {
  shadowed_copy: 'findingShadowedCopy',
  'broken_copy dangling': 'findingDanglingCopy',
  'broken_copy cannot_run': 'findingCopyCannotRun',
  prerequisite_missing: 'findingPrerequisiteMissing',
  prerequisite_too_old: 'findingPrerequisiteTooOld',
  npm_prefix_not_writable: 'findingNpmPrefixNotWritable',
  api_key_missing: 'findingApiKeyMissing',
};
// The values that are versions: the back end sends "" for one it does not know.
const VERSION_VALUES = new Set(['version', 'other_version']);
const SEVERITY_TEXTS = { error: 'severityError', warning: 'severityWarning', info: 'severityInfo' };

// A new opening: nothing of the previous tool's diagnosis stays.
export function openDiagnosis(tool, opening) {
  const detail = store.detail;
  detail.diagnosis = null;
  detail.diagnosisFailure = null;
  showText($('uninstall-plan-note'), '');
  drawDiagnosis();
  // A click while one runs waits for it, as 刷新 does.
  $('btn-diagnose').onclick = () => {
    if (!detail.diagnosing) diagnose(tool, opening).catch(reportFailure('diagnosing'));
  };
  return diagnose(tool, opening);
}

// A diagnosis already shown stays while the tool is diagnosed again.
async function diagnose(tool, opening) {
  const detail = store.detail;
  const asked = ++detail.diagnosisAsked;
  const current = () => asked === detail.diagnosisAsked && opening === detail.opening;
  detail.diagnosing = true;
  renderProgress();
  let answer;
  try {
    answer = await store.backend.invoke('diagnose_tool', { toolId: tool.id });
  } catch (err) {
    if (!current()) return;
    detail.diagnosis = null;
    detail.diagnosisFailure = refusal(err);
    detail.diagnosing = false;
    drawDiagnosis();
    return;
  }
  if (!current()) return;
  detail.diagnosis = readDiagnosis(answer);
  detail.diagnosisFailure = null;
  detail.diagnosing = false;
  preselect(tool);
  drawDiagnosis();
  await preselectUninstall(tool, opening);
}

// The answer with every list a list of objects and every finding's values an object, so that the
// views that read it need not ask again.
function readDiagnosis(answer) {
  const value = answer && typeof answer === 'object' ? answer : {};
  const rows = (list) => (Array.isArray(list) ? list.filter((row) => row && typeof row === 'object') : []);
  const matching = value.matching_methods && typeof value.matching_methods === 'object' ? value.matching_methods : {};
  const findings = rows(value.findings).map((finding) => ({
    ...finding,
    values: finding.values && typeof finding.values === 'object' ? finding.values : {},
  }));
  return { copies: rows(value.copies), prerequisites: rows(value.prerequisites), matching_methods: matching, findings };
}

// The methods that match the copy that runs, in the selects the user has not touched yet.
function preselect(tool) {
  const lists = { install: tool.install_commands, uninstall: tool.uninstall_commands };
  for (const kind of ['install', 'uninstall']) {
    const methods = methodsFor(lists[kind]);
    const index = matchingMethod(kind, methods.length);
    if (store.detail.methodsChosen[kind] || index === null) continue;
    $(`${kind}-method`).value = String(index);
    showScript($(`${kind}-script`), methods[index].script);
  }
}

// The uninstall method the back end would take without one chosen: the one that removes the copy
// that runs (plan_task without a method). Where none does, the diagnosis's choice or the first
// stays, and the view says so.
async function preselectUninstall(tool, opening) {
  const note = $('uninstall-plan-note');
  const methods = methodsFor(tool.uninstall_commands);
  if (!store.backend.live || methods.length === 0 || store.detail.methodsChosen.uninstall) return;
  const { plan, err } = await askPlan({ toolId: tool.id, kind: 'uninstall' });
  if (opening !== store.detail.opening || store.detail.methodsChosen.uninstall) return;
  if (plan && Number.isInteger(plan.method_index) && methods[plan.method_index]) {
    $('uninstall-method').value = String(plan.method_index);
    showScript($('uninstall-script'), methods[plan.method_index].script);
    showText(note, '');
  } else if (err?.code === 'no_matching_method') {
    const kept = matchingMethod('uninstall', methods.length) !== null ? 'planKeptDiagnosis' : 'planKeptFirst';
    showText(note, msg('planNoMatchingMethod', { which: msg(kept) }));
  }
}

// 重新诊断 turns while the tool is diagnosed and keeps the focus (aria-disabled, as 刷新).
function renderProgress() {
  const detail = store.detail;
  const button = $('btn-diagnose');
  button.classList.toggle('busy', detail.diagnosing);
  if (detail.diagnosing) button.setAttribute('aria-disabled', 'true');
  else button.removeAttribute('aria-disabled');
  $('doctor-block').setAttribute('aria-busy', String(detail.diagnosing));
  const note = $('doctor-note');
  const failed = !detail.diagnosing && detail.diagnosisFailure !== null;
  const failure = failed ? msg('diagnoseFailed', { err: detail.diagnosisFailure }) : '';
  showText(note, detail.diagnosing ? msg('diagnosing') : failure);
  note.classList.toggle('doctor-failed', failed);
}

// Drawn afresh only when an answer comes or the language changes, so that a fix's copy button
// keeps the focus while the tool is diagnosed again.
function drawDiagnosis() {
  renderState();
  renderProgress();
  const diagnosis = store.detail.diagnosis;
  $('doctor-result').classList.toggle('hidden', !diagnosis);
  if (!diagnosis) return;
  const copies = diagnosis.copies.map(copyItem);
  const binary = String(binaryOf(store.detail.toolId));
  if (copies.length === 0) copies.push(emptyItem(msg('doctorNoCopies', { binary })));
  $('doctor-copies').replaceChildren(...copies);
  const prerequisites = diagnosis.prerequisites.map(prerequisiteItem);
  if (prerequisites.length === 0) prerequisites.push(emptyItem(msg('prereqEmpty')));
  $('doctor-prereqs').replaceChildren(...prerequisites);
  const findings = diagnosis.findings.map(findingItem);
  if (findings.length === 0) findings.push(item('doctor-none', span('doctor-none-text', msg('noFindings'))));
  $('doctor-findings').replaceChildren(...findings);
}

function item(className, ...children) {
  const element = document.createElement('li');
  element.className = className;
  element.append(...children);
  return element;
}

function emptyItem(message) {
  return item('doctor-empty', span('doctor-empty-text', message));
}

const known = (value) => typeof value === 'string' && value !== '';

// Its path, whether it is the one that runs, its version and source, and where its link leads.
function copyItem(copy) {
  const runs = copy.runs === true;
  const head = document.createElement('div');
  head.className = 'copy-head';
  head.append(span('copy-path', String(copy.path ?? '')));
  if (runs) head.append(span('copy-runs', msg('copyRuns')));
  const version = known(copy.version) ? copy.version : msg('versionUnknown');
  const facts = span('copy-facts', () => `${say(version)} · ${sourceText(copy.source ?? 'unknown')}`);
  const entry = item(runs ? 'doctor-copy runs' : 'doctor-copy', head, facts);
  if (copy.resolved === null) {
    entry.append(span('copy-dangling', msg('copyDangling')));
  } else if (known(copy.resolved) && copy.resolved !== copy.path) {
    // The arrow stays with the start of the path it points to.
    entry.append(span('copy-resolved', `→\u00a0${copy.resolved}`));
  }
  return entry;
}

function prerequisiteItem(row) {
  const ok = row.ok === true;
  return item(
    ok ? 'doctor-prereq ok' : 'doctor-prereq miss',
    span('prereq-mark', ok ? '✓' : '✗'),
    span('prereq-name', String(row.name ?? '')),
    span('prereq-found', known(row.found) ? row.found : msg('notFound')),
    span('prereq-required', msg('requires', { version: String(row.required ?? '') })),
  );
}

function findingItem(finding, n) {
  const severity = Object.hasOwn(SEVERITY_TEXTS, finding.severity) ? finding.severity : 'info';
  const text = span('finding-text', findingText(finding));
  text.id = `doctor-finding-${n}`;
  const entry = item(`doctor-finding ${severity}`, span('finding-severity', msg(SEVERITY_TEXTS[severity])), text);
  if (known(finding.fix)) {
    const box = document.createElement('pre');
    box.className = 'script-preview doctor-fix-script';
    box.tabIndex = 0;
    box.setAttribute('aria-labelledby', text.id);
    showScript(box, finding.fix);
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-ghost btn-sm btn-copy-fix';
    button.textContent = t('copy');
    button.setAttribute('aria-describedby', text.id);
    button.onclick = () => copyText(box, button);
    const wrap = document.createElement('div');
    wrap.className = 'script-wrap doctor-fix';
    wrap.append(box, button);
    entry.append(wrap);
  }
  return entry;
}

// A finding in the page's language, from its code and values; the back end's English where the
// page does not know the code, or the values lack one that its text needs.
function findingText(finding) {
  const values = finding.values;
  const name = finding.code === 'broken_copy' ? `broken_copy ${values.why}` : String(finding.code);
  const key = Object.hasOwn(FINDING_TEXTS, name) ? FINDING_TEXTS[name] : null;
  const needs = key ? [...TEXTS[key].en.matchAll(/\{(\w+)\}/g)].map((m) => m[1]) : [];
  if (!key || needs.some((value) => typeof values[value] !== 'string')) return String(finding.message ?? '');
  const vars = {};
  for (const value of needs) {
    vars[value] = values[value] === '' && VERSION_VALUES.has(value) ? msg('versionUnknown') : values[value];
  }
  return msg(key, vars);
}

// A task of the shown tool has ended, whoever started it: what is installed, and where, has
// changed. A tool not shown is diagnosed when it is next opened.
on('task-ended', (toolId) => {
  const tool = findTool(toolId);
  if (!tool || toolId !== store.detail.toolId || !$('view-detail').classList.contains('view-active')) return;
  diagnose(tool, store.detail.opening).catch(reportFailure('diagnosing'));
});

on('language', drawDiagnosis);

// The detail view of one tool: its texts, methods and scripts, its four actions, its update facts,
// policy and versions, its diagnosis, and its configuration.
import { store, findTool, statusOf, isCheck, timedOut, noteCheck, offerOf, on, reportFailure } from './store.js';
import { msg, t, lang, detailText, refusal } from './texts.js';
import { $, copyText, escapeHtml, resayMessages, showMessage, showScript } from './dom.js';
import { appendTerminal, clearTerminal, showConsoleOf } from './console.js';
import { renderButtons } from './controls.js';
import { setStatus, switchView } from './dashboard.js';
import { renderActivity, renderConsole } from './activity.js';
import { renderState, loadLast } from './detail_state.js';
import { methodsFor, selectedIndex, startTask, cancelTask } from './tasks.js';
import { renderUpdateFacts } from './update_check.js';
import { updateTool } from './update_run.js';
import { loadPolicy, changePolicy, changeMinAge } from './policy.js';
import { openVersions } from './versions.js';
import { openDiagnosis } from './doctor.js';

// The dialogs this view opens, as the entry module gives them: it loads each dialog's module when
// the dialog first opens.
const dialogs = {};
export function useDialogs(given) {
  Object.assign(dialogs, given);
}

// The card that opened the view gets the focus back on Back; the view's first control gets it
// when the view opens, as the card it was on is gone.
export async function openTool(id) {
  switchView('detail');
  $('btn-back').focus();
  await fillDetail(id);
}

function fillMethodSelect(select, methods, emptyText) {
  select.replaceChildren();
  if (methods.length === 0) {
    const option = document.createElement('option');
    option.value = '';
    option.textContent = emptyText;
    select.appendChild(option);
    select.disabled = true;
    return;
  }
  select.disabled = false;
  methods.forEach((method, index) => {
    const option = document.createElement('option');
    option.value = String(index);
    option.textContent = method.description ?? '';
    select.appendChild(option);
  });
}

function showChosenScript(select, methods, box) {
  const index = selectedIndex(select);
  if (Number.isNaN(index) || !methods[index]) return;
  showScript(box, methods[index].script);
}

function showVerifyResult(kind, message) {
  const box = $('verify-result');
  box.classList.remove('hidden', 'ok', 'fail', 'unknown');
  box.classList.add(kind);
  showMessage(box, message);
}

async function fillDetail(id) {
  const tool = findTool(id);
  if (!tool) return;
  const detail = store.detail;
  const opening = ++detail.opening;

  // Everything of the earlier tool goes before the first wait: from here on the view shows only
  // this tool, and its actions wait until the fill is done.
  detail.filling = true;
  $('view-detail').setAttribute('aria-busy', 'true');
  showConsoleOf(tool.id);
  const installMethods = methodsFor(tool.install_commands);
  const uninstallMethods = methodsFor(tool.uninstall_commands);
  detail.toolId = tool.id;
  detail.catalogToolId = null;
  detail.mode = 'opened';
  detail.hasUninstallMethods = uninstallMethods.length > 0;
  renderButtons();
  renderConsole();
  renderActivity();
  renderState();

  paintCatalogTexts(tool);
  const installSelect = $('install-method');
  const uninstallSelect = $('uninstall-method');
  const installScript = $('install-script');
  const uninstallScript = $('uninstall-script');
  // The first methods until the diagnosis names the matching ones; what the user chooses stays.
  detail.methodsChosen = { install: false, uninstall: false };
  showScript(installScript, installMethods[0]?.script);
  installSelect.onchange = () => {
    detail.methodsChosen.install = true;
    showChosenScript(installSelect, installMethods, installScript);
  };
  showScript(uninstallScript, uninstallMethods[0]?.script);
  uninstallSelect.onchange = () => {
    detail.methodsChosen.uninstall = true;
    showChosenScript(uninstallSelect, uninstallMethods, uninstallScript);
  };

  $('verify-result').classList.add('hidden');
  const check = store.checks.get(tool.id);
  if (statusOf(tool.id) === 'no-answer' && timedOut(check)) {
    showVerifyResult('unknown', msg('verifiedUnknown', { detail: detailText(check.error) }));
  }
  $('api-key-status').replaceChildren();
  $('config-guide').textContent = '';
  document.querySelector('#view-detail .detail-info').scrollTop = 0;

  // Property handlers, so that each opening replaces the previous tool's handlers.
  $('btn-install').onclick = () => dialogs.requestInstall(tool);
  $('btn-install-confirm').onclick = () => startTask(tool, 'install');
  $('btn-cancel').onclick = () => cancelTask(tool);
  $('btn-verify').onclick = () => verifyTool(tool);
  $('btn-clear-terminal').onclick = () => {
    clearTerminal();
    // The console has gone with its lines; the focus goes back to the top of the view.
    if ($('btn-clear-terminal').getClientRects().length === 0) $('btn-back').focus();
  };
  $('btn-last-log').onclick = () => {
    const record = store.detail.lastRecord;
    if (record) dialogs.openRecordLog(record, $('btn-last-log')).catch(reportFailure('reading a task log'));
  };
  $('btn-copy-script').onclick = () => copyText(installScript, $('btn-copy-script'));
  $('btn-copy-uninstall').onclick = () => copyText(uninstallScript, $('btn-copy-uninstall'));
  $('btn-uninstall').onclick = () => dialogs.requestUninstall(tool, uninstallMethods);
  $('btn-uninstall-confirm').onclick = () => startTask(tool, 'uninstall');
  $('btn-update').onclick = () => updateTool(tool);
  $('btn-skip-version').onclick = () => {
    const offer = offerOf(tool.id);
    if (offer) changePolicy(tool, { skipVersion: offer.offered_version }).catch(reportFailure('policy change'));
  };
  $('btn-clear-skip').onclick = () => changePolicy(tool, { skipVersion: null }).catch(reportFailure('policy change'));
  $('policy-ignore').onchange = (event) =>
    changePolicy(tool, { ignoreUpdates: event.target.checked }).catch(reportFailure('policy change'));
  $('policy-auto').onchange = (event) =>
    changePolicy(tool, { autoUpdate: event.target.checked }).catch(reportFailure('policy change'));
  $('policy-min-age').onchange = () => changeMinAge(tool);

  renderUpdateFacts();
  loadPolicy(tool, opening).catch(reportFailure('loading the update policy'));
  openVersions(tool, opening).catch(reportFailure('loading the versions'));
  openDiagnosis(tool, opening).catch(reportFailure('diagnosing'));
  loadLast(tool.id, opening).catch(reportFailure('reading the history'));
  await loadConfig(tool, opening);
  if (opening !== detail.opening) return;
  detail.filling = false;
  $('view-detail').setAttribute('aria-busy', 'false');
  renderButtons();
}

// The catalog's texts of the tool in the detail view: the ones that come in the page's language.
// The chosen methods stay chosen when the language changes.
function paintCatalogTexts(tool) {
  $('detail-title').textContent = tool.name ?? '';
  $('detail-description').textContent = tool.description ?? '';
  const homepage = $('detail-homepage');
  homepage.textContent = tool.homepage ?? '';
  homepage.setAttribute('href', tool.homepage ?? '');

  const prereqs = $('detail-prereqs');
  const list = Array.isArray(tool.prerequisites) ? tool.prerequisites : [];
  if (list.length === 0) {
    prereqs.innerHTML = `<li class="prereq-empty">${escapeHtml(t('prereqEmpty'))}</li>`;
  } else {
    prereqs.innerHTML = list
      .map(
        (p) =>
          `<li><span class="prereq-name">${escapeHtml(p && p.name)}</span>` +
          `<span class="prereq-min">≥ ${escapeHtml(p && p.min_version)}</span></li>`,
      )
      .join('');
  }

  const installSelect = $('install-method');
  const uninstallSelect = $('uninstall-method');
  const installChosen = installSelect.value;
  const uninstallChosen = uninstallSelect.value;
  const sameTool = store.detail.catalogToolId === tool.id;
  store.detail.catalogToolId = tool.id;
  fillMethodSelect(installSelect, methodsFor(tool.install_commands), t('noInstallMethodOption'));
  fillMethodSelect(uninstallSelect, methodsFor(tool.uninstall_commands), t('noUninstallMethodOption'));
  if (sameTool) {
    if ([...installSelect.options].some((o) => o.value === installChosen)) installSelect.value = installChosen;
    if ([...uninstallSelect.options].some((o) => o.value === uninstallChosen)) uninstallSelect.value = uninstallChosen;
  }
}

async function loadConfig(tool, opening) {
  const keyStatus = $('api-key-status');
  const guide = $('config-guide');
  if (!store.backend.live) {
    keyStatus.textContent = t('devMode');
    guide.textContent = tool.config_guide ?? '';
    return;
  }
  try {
    const config = await store.backend.invoke('get_config', { toolId: tool.id, lang: lang.current });
    if (opening !== store.detail.opening) return;
    guide.textContent = (config && config.configGuide) || '';
    const status = await store.backend.invoke('get_api_key_status', { toolId: tool.id, lang: lang.current });
    if (opening !== store.detail.opening) return;
    drawKeyStatus(status);
  } catch (err) {
    console.error('loading configuration failed', err);
  }
}

function drawKeyStatus(status) {
  const box = $('api-key-status');
  if (!status) {
    box.replaceChildren();
    return;
  }
  const name = `<span class="env-name">${escapeHtml(status.envVar)}</span>`;
  if (status.set === true) {
    box.innerHTML = `<span class="dot set"></span>${name}<span class="masked">${escapeHtml(status.masked)}</span>`;
  } else {
    box.innerHTML = `<span class="dot unset"></span>${name}<span class="masked">${escapeHtml(t('keyUnset'))}</span>`;
  }
}

async function verifyTool(tool) {
  if (!store.backend.live) {
    appendTerminal('system', msg('devNoVerify'));
    return;
  }
  const opening = store.detail.opening;
  $('verify-result').classList.add('hidden');
  let result;
  try {
    result = await store.backend.invoke('verify_install', { toolId: tool.id });
  } catch (err) {
    if (opening === store.detail.opening) showVerifyResult('fail', msg('verifyFailed', { err: refusal(err) }));
    return;
  }
  // The status is the tool's, whichever tool is open by now; the result box belongs to this opening.
  noteCheck(tool.id, result);
  if (isCheck(result) && result.installed) setStatus(tool.id, 'installed');
  else if (timedOut(result)) setStatus(tool.id, 'no-answer');
  if (opening !== store.detail.opening) return;
  if (result && result.installed === true) {
    showVerifyResult('ok', msg('verifiedInstalled', { detail: detailText(result.version) }));
  } else if (timedOut(result)) {
    showVerifyResult('unknown', msg('verifiedUnknown', { detail: detailText(result.error) }));
  } else {
    showVerifyResult('fail', msg('verifiedMissing', { detail: detailText(result && result.error) }));
  }
}

// A change of language: the catalog's texts of the open tool, and, once the catalog came again in
// the new language, its configuration.
on('language', () => {
  const tool = findTool(store.detail.toolId);
  if (tool) paintCatalogTexts(tool);
});
// The console's note about the lines it no longer holds opens the log of the task that wrote them:
// the tool's newest record of that task, else the tool's newest record.
async function openConsoleLog(button) {
  const note = button.closest('.terminal-trimmed');
  const toolId = note?.dataset.toolId;
  const taskId = Number(note?.dataset.taskId);
  let records;
  try {
    records = await store.backend.invoke('get_history');
  } catch (err) {
    appendTerminal('error', msg('historyFailed', { err: refusal(err) }));
    return;
  }
  const ofTool = (Array.isArray(records) ? records : []).filter((r) => r && typeof r === 'object' && r.tool_id === toolId);
  const record = ofTool.find((r) => r.task_id === taskId) ?? ofTool[0];
  if (record) await dialogs.openRecordLog(record, button);
}

$('terminal').addEventListener('click', (event) => {
  const button = event.target.closest?.('.terminal-open-log');
  if (button) openConsoleLog(button).catch(reportFailure('reading a task log'));
});

// A task of the shown tool has ended: the history has its record now.
on('task-ended', (toolId) => {
  if (toolId === store.detail.toolId) loadLast(toolId, store.detail.opening).catch(reportFailure('reading the history'));
});
on('catalog', () => {
  // The console's lines that name a method say its description in the catalog's new language.
  resayMessages($('terminal'));
  for (const task of store.tasks.values()) if (task.lines) resayMessages(task.lines);
  for (const lines of store.endedLines.values()) resayMessages(lines);
  const tool = findTool(store.detail.toolId);
  if (tool && !store.detail.filling) return loadConfig(tool, store.detail.opening);
  return undefined;
});

// Choosing a version in the detail view: list_versions names the versions of the tool's npm
// package, newest first, with the marks the picker shows; 安装此版本 installs the chosen one and
// 回滚到 … the version the tool's last update replaced. Both are followed as an update is (an
// install, for a tool that is not installed). The registry takes seconds to answer, so the list is
// asked for only when a tool is opened, and again when a task of the shown tool has ended.
import { store, findTool, statusOf, chosenVersion, rollbackOf, on, reportFailure } from './store.js';
import { msg, say, t, refusal } from './texts.js';
import { $, showText } from './dom.js';
import { renderButtons } from './controls.js';
import { launchTask } from './tasks.js';
import { releaseDay, renderUpdateFacts } from './update_check.js';
import { loadPolicy } from './policy.js';

// A new opening: nothing of the previous tool's list stays, nothing is chosen.
export function openVersions(tool, opening) {
  const detail = store.detail;
  detail.versions = null;
  detail.versionChoice = '';
  detail.noVersionList = false;
  detail.versionsNote = null;
  const picker = $('version-picker');
  picker.onchange = () => {
    detail.versionChoice = picker.value;
    renderHint();
    renderButtons();
  };
  const filter = $('version-filter');
  filter.value = '';
  filter.oninput = () => fillPicker();
  $('btn-install-version').onclick = () => installVersion(tool).catch(reportFailure('installing a version'));
  $('btn-rollback').onclick = () => rollBack(tool).catch(reportFailure('rolling back'));
  return loadVersions(tool, opening);
}

// A list already shown stays usable while it is asked for again; only 安装此版本 waits.
async function loadVersions(tool, opening) {
  const detail = store.detail;
  const asked = ++detail.versionsAsked;
  const current = () => asked === detail.versionsAsked && opening === detail.opening;
  detail.versionsLoading = true;
  renderVersions();
  let answer;
  try {
    answer = await store.backend.invoke('list_versions', { toolId: tool.id });
  } catch (err) {
    if (!current()) return;
    detail.versions = null;
    detail.versionChoice = '';
    detail.noVersionList = err?.code === 'no_version_list';
    detail.versionsNote = detail.noVersionList ? msg('noVersionList') : msg('versionsFailed', { err: refusal(err) });
    detail.versionsLoading = false;
    renderVersions();
    return;
  }
  if (!current()) return;
  const list = Array.isArray(answer) ? answer : [];
  detail.versions = list.filter((v) => v && typeof v === 'object' && typeof v.version === 'string' && v.version !== '');
  if (!chosenVersion()) detail.versionChoice = '';
  detail.noVersionList = false;
  detail.versionsNote = detail.versions.length === 0 ? msg('versionsEmpty') : null;
  detail.versionsLoading = false;
  renderVersions();
}

function renderVersions() {
  const detail = store.detail;
  $('version-pick').classList.toggle('hidden', detail.noVersionList);
  $('btn-install-version').classList.toggle('hidden', detail.noVersionList);
  fillPicker();
  renderHint();
  const note = $('version-note');
  showText(note, detail.versionsNote ?? '');
  // A list that could not be read is a failure; a tool without one, or an empty list, is not.
  note.classList.toggle('version-failed', detail.versions === null && detail.versionsNote !== null && !detail.noVersionList);
  renderUpdateFacts();
  renderButtons();
}

// Above this many versions the list gets its filter: the registry lists every version, hundreds
// for a tool released every few days.
const FILTER_FROM = 20;

function fillPicker() {
  const detail = store.detail;
  const picker = $('version-picker');
  const versions = Array.isArray(detail.versions) ? detail.versions : [];
  const waiting = detail.versionsLoading && !Array.isArray(detail.versions);
  const filter = $('version-filter');
  filter.classList.toggle('hidden', versions.length <= FILTER_FROM);
  const typed = versions.length > FILTER_FROM ? filter.value.trim() : '';
  // The chosen version stays in the list whatever is typed, so that the choice is never lost.
  const shown = versions.filter((v) => typed === '' || v.version.includes(typed) || v.version === detail.versionChoice);
  const head = typed === '' ? t(waiting ? 'loading' : 'pickVersion') : t('versionsMatching', { n: String(shown.length) });
  const options = [option('', head)];
  for (const entry of shown) options.push(option(entry.version, optionText(entry)));
  picker.replaceChildren(...options);
  picker.value = detail.versionChoice;
  picker.disabled = versions.length === 0;
}

function option(value, text) {
  const element = document.createElement('option');
  element.value = value;
  element.textContent = text;
  return element;
}

// "2.1.0（2026年11月20日 发布） · 已安装", "2.2.0-beta.1 (released Dec 14, 2026) · pre-release".
function optionText(entry) {
  const day = releaseDay(entry.published_at);
  const parts = [entry.version + (day ? t('releasedOn', { day }) : '')];
  if (entry.installed === true) parts.push(t('versionInstalled'));
  if (entry.prerelease === true) parts.push(t('versionPrerelease'));
  if (entry.engine_ok === false) parts.push(say(engineNeed(entry)));
  return parts.join(' · ');
}

function engineNeed(entry) {
  const range = entry.engines_node;
  return typeof range === 'string' && range !== '' ? msg('needsNode', { range }) : msg('needsNodeUnknown');
}

// Why the chosen version cannot be installed, when this machine's Node.js is too old for it.
function renderHint() {
  const chosen = chosenVersion();
  const blocked = chosen && chosen.engine_ok === false;
  showText($('version-hint'), blocked ? msg('versionEngineHint', { version: chosen.version, needs: engineNeed(chosen) }) : '');
}

// The version installed now: the list's mark, else what the last check read.
function installedVersion(toolId) {
  const marked = (store.detail.versions ?? []).find((v) => v.installed === true);
  if (marked) return marked.version;
  const info = store.updates.get(toolId);
  return typeof info?.installed_version === 'string' && info.installed_version !== '' ? info.installed_version : null;
}

function canStart(tool) {
  const detail = store.detail;
  return detail.toolId === tool.id && !detail.filling && !store.tasks.has(tool.id);
}

// The back end runs it as an update when the tool is installed, else as an install; the page
// words it the same way.
async function installVersion(tool) {
  const chosen = chosenVersion();
  if (!canStart(tool) || store.detail.versionsLoading || !chosen || chosen.engine_ok === false || chosen.installed === true) return;
  const version = chosen.version;
  const installed = installedVersion(tool.id);
  const kind = installed !== null || statusOf(tool.id) === 'installed' ? 'update' : 'install';
  const name = String(tool.name ?? '');
  const startLine = kind === 'update'
    ? msg('updateStarting', { name, versions: `${installed ?? '?'} → ${version}` })
    : msg('versionInstallStarting', { name, version });
  await launchTask(tool, kind, startLine, { npm: true }, () =>
    store.backend.invoke('start_update', { toolId: tool.id, version }),
  );
}

async function rollBack(tool) {
  const back = rollbackOf(tool.id);
  if (!canStart(tool) || !back) return;
  const versions = `${installedVersion(tool.id) ?? '?'} → ${back}`;
  const startLine = msg('rollbackStarting', { name: String(tool.name ?? ''), versions });
  await launchTask(tool, 'rollback', startLine, { npm: true }, () =>
    store.backend.invoke('start_rollback', { toolId: tool.id }),
  );
}

// A task of the shown tool has ended, whoever started it: the installed version has changed, and
// a roll-back has made the version it left the skipped one. A tool not shown is read again when it
// is next opened.
on('task-ended', (toolId) => {
  const tool = findTool(toolId);
  if (!tool || toolId !== store.detail.toolId || !$('view-detail').classList.contains('view-active')) return;
  const opening = store.detail.opening;
  loadPolicy(tool, opening).catch(reportFailure('loading the update policy'));
  loadVersions(tool, opening).catch(reportFailure('loading the versions'));
});

on('language', renderVersions);

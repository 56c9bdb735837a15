// The uninstall confirmation: the script that will run, before it runs, and what it may do that
// the user would not expect: leave the copy that runs in place, or delete the tool's settings while
// that copy stays. The back end's plan says so with its warnings, each with the method that would
// remove the copy that runs; without a plan (a back end that cannot plan) the page reads the
// diagnosis and the script itself.
import { store, on, matchingMethod, runningCopy } from '../store.js';
import { msg, t } from '../texts.js';
import { $, showMessage, showScript, span } from '../dom.js';
import { appendTerminal } from '../console.js';
import { selectedIndex } from '../tasks.js';
import { sourceText } from '../texts.js';
import { askPlan, planNotes, showPrefix } from '../plan.js';
import { openModal, closeModal, isOpen } from './modal.js';

export async function requestUninstall(tool, methods) {
  const index = selectedIndex($('uninstall-method'));
  if (Number.isNaN(index)) {
    appendTerminal('error', msg('noUninstallMethod'));
    return;
  }
  const method = methods[index];
  if (!method) return;
  const opening = store.detail.opening;
  showMessage($('uninstall-confirm-text'), msg('confirmUninstallText', { name: String(tool.name ?? '') }));
  showScript($('uninstall-confirm-script'), method.script);
  // The dialog opens at once; the plan's notes come when the back end has planned.
  showNotes([]);
  showPrefix($('uninstall-confirm-prefix'), null);
  $('uninstall-confirm-notes').setAttribute('aria-busy', 'true');
  if (!isOpen('uninstall-confirm-modal')) openModal('uninstall-confirm-modal', $('btn-uninstall'));
  const { plan } = store.backend.live
    ? await askPlan({ toolId: tool.id, kind: 'uninstall', methodIndex: index })
    : { plan: null };
  if (opening !== store.detail.opening || selectedIndex($('uninstall-method')) !== index) return;
  // A choice takes the method the warning names and asks again, with that method's plan.
  const choose = ({ method_index: chosen }) => {
    if (!Number.isInteger(chosen) || !methods[chosen]) return;
    store.detail.methodsChosen.uninstall = true;
    $('uninstall-method').value = String(chosen);
    showScript($('uninstall-script'), methods[chosen].script);
    requestUninstall(tool, methods);
  };
  showPrefix($('uninstall-confirm-prefix'), plan);
  $('uninstall-confirm-notes').setAttribute('aria-busy', 'false');
  showNotes(plan
    ? planNotes(plan, 'uninstall', choose, 'uninstall-confirm-note')
    : warnings(index, methods.length, String(method.script ?? '')).map((note) => {
      const line = document.createElement('li');
      line.append(span('uninstall-confirm-note', note));
      return line;
    }));
}

function showNotes(notes) {
  $('uninstall-confirm-notes').replaceChildren(...notes);
  $('uninstall-confirm-notes').classList.toggle('hidden', notes.length === 0);
}

function warnings(index, count, script) {
  const notes = [];
  const matching = matchingMethod('uninstall', count);
  if (matching !== null && matching !== index) {
    const source = runningCopy()?.source ?? 'unknown';
    notes.push(msg('uninstallMismatch', { source: () => sourceText(source) }));
  }
  const folders = settingsFolders(script);
  if (folders === null) return notes;
  if (folders.length === 0) notes.push(msg('uninstallDeletesSomeFolder'));
  else {
    const key = folders.length === 1 ? 'uninstallDeletesFolder' : 'uninstallDeletesFolders';
    notes.push(msg(key, { folders: () => folders.join(t('listSeparator')) }));
  }
  return notes;
}

// The method records say nothing of what a script deletes, so the script is read: a folder
// removed whole from the user's home holds the tool's settings and sign-in. The folders as the
// script names them (~/.codex; $env:USERPROFILE\.codex and %USERPROFILE%\.qwen on Windows), []
// when it deletes one the page cannot name, null when it deletes none.
const DELETE_MARKS = ['rm -rf ~/.', 'Remove-Item -Recurse -Force "$env:USERPROFILE', 'rmdir /s'];

function settingsFolders(script) {
  if (!DELETE_MARKS.some((mark) => script.includes(mark))) return null;
  const folders = new Set();
  for (const [, args] of script.matchAll(/rm -rf ([^;&|\n]+)/g)) {
    for (const word of args.trim().split(/\s+/)) if (word.startsWith('~/.')) folders.add(word);
  }
  // \x22 is the double quote: the build's reader of modules takes a quote for a string's start.
  for (const [, path] of script.matchAll(/Remove-Item -Recurse -Force \x22(\$env:USERPROFILE\\[^\x22]+)\x22/g)) {
    folders.add(path);
  }
  const rmdir = /rmdir \/s (?:\/q )?(?:\x22(%USERPROFILE%\\[^\x22]+)\x22|(%USERPROFILE%\\\S+))/gi;
  for (const [, quoted, bare] of script.matchAll(rmdir)) folders.add(quoted ?? bare);
  return [...folders];
}

// A start from the confirmation closes it first, giving the focus back to its opener.
on('task-starting', (kind) => {
  if (kind === 'uninstall') closeModal('uninstall-confirm-modal');
});

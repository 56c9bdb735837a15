// Which of the detail view's controls can be used: the four actions, 更新, 安装此版本 and 回滚到 …
// follow the tool the view shows (disabled while it is being filled, busy while the tool has a
// task of this page, else opened or ready); the policy controls wait for the tool's policy and for
// a change of it to be saved.
import { store, offerOf, chosenVersion, rollbackOf } from './store.js';
import { msg } from './texts.js';
import { $, showMessage } from './dom.js';

// A button that is disabled while it has the focus would drop it to the page's start: the focus
// goes on to Cancel when a task starts, and back to Install when it ends.
export function renderButtons() {
  const detail = store.detail;
  const busy = store.tasks.has(detail.toolId);
  const idle = !detail.filling && !busy;
  const focused = document.activeElement;
  $('btn-install').disabled = !idle;
  $('btn-cancel').disabled = detail.filling || !busy;
  $('btn-verify').disabled = !idle;
  $('btn-uninstall').disabled = !idle || (detail.mode === 'opened' && !detail.hasUninstallMethods);
  $('btn-update').disabled = !idle || !offerOf(detail.toolId);
  renderVersionButtons(idle);
  if (focused instanceof HTMLButtonElement && focused.disabled && focused.closest('#view-detail')) {
    ['btn-cancel', 'btn-install', 'btn-back'].map($).find((button) => !button.disabled)?.focus();
  }
}

// 安装此版本 waits for the list and for a chosen version this machine's Node.js can run; 回滚到 …
// is there only while the last check names a version to go back to. A hidden button is disabled
// too, so that the focus leaves it as it leaves a disabled one.
function renderVersionButtons(idle) {
  const detail = store.detail;
  const chosen = chosenVersion();
  const install = $('btn-install-version');
  // The version installed now is no version to install.
  install.disabled = !idle || detail.versionsLoading || !chosen || chosen.engine_ok === false || chosen.installed === true;
  const back = rollbackOf(detail.toolId);
  const rollback = $('btn-rollback');
  rollback.classList.toggle('hidden', !back);
  rollback.disabled = !idle || !back;
  // Written only when it changes: a click must not lose the text node it was pressed on.
  if (rollback.dataset.version !== (back ?? '')) {
    rollback.dataset.version = back ?? '';
    showMessage(rollback, back ? msg('rollbackTo', { version: back }) : '');
  }
  $('version-actions').classList.toggle('hidden', !back && install.classList.contains('hidden'));
}

export function setReady() {
  store.detail.mode = 'ready';
  renderButtons();
}

export function renderPolicy() {
  const usable = store.detail.policy !== null && !store.detail.policySaving;
  for (const id of ['policy-ignore', 'policy-auto', 'policy-min-age', 'btn-clear-skip']) $(id).disabled = !usable;
  $('btn-skip-version').disabled = !usable || !offerOf(store.detail.toolId);
}

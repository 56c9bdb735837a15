// Which of the detail view's controls can be used: the four actions and 更新 follow the tool the
// view shows (disabled while it is being filled, busy while the tool has a task of this page,
// else opened or ready); the policy controls wait for the tool's policy and for a change of it
// to be saved.
import { store, offerOf } from './store.js';
import { $ } from './dom.js';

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
  if (focused instanceof HTMLButtonElement && focused.disabled && focused.closest('#view-detail')) {
    ['btn-cancel', 'btn-install', 'btn-back'].map($).find((button) => !button.disabled)?.focus();
  }
}

export function setReady() {
  store.detail.mode = 'ready';
  renderButtons();
}

export function renderPolicy() {
  const usable = store.detail.policy !== null && !store.detail.policySaving;
  for (const id of ['policy-ignore', 'policy-min-age', 'btn-clear-skip']) $(id).disabled = !usable;
  $('btn-skip-version').disabled = !usable || !offerOf(store.detail.toolId);
}

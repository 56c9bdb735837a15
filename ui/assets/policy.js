// The update policy of the tool in the detail view: skip a version, ignore its updates, wait a
// number of days after a release, let the background check install its updates. The controls wait for the tool's policy; they are not part of
// the view's fill.
import { store, reportFailure } from './store.js';
import { msg, refusal } from './texts.js';
import { $, showMessage, showText } from './dom.js';
import { renderPolicy } from './controls.js';
import { checkUpdates } from './update_check.js';

function readPolicy(value) {
  const policy = value && typeof value === 'object' ? value : {};
  const days = policy.minReleaseAgeDays;
  return {
    skipVersion: typeof policy.skipVersion === 'string' ? policy.skipVersion : null,
    ignoreUpdates: policy.ignoreUpdates === true,
    minReleaseAgeDays: Number.isSafeInteger(days) && days >= 0 ? days : 0,
    autoUpdate: policy.autoUpdate === true,
  };
}

export async function loadPolicy(tool, opening) {
  const detail = store.detail;
  detail.policy = null;
  detail.policySaving = false;
  showPolicy();
  let policy;
  try {
    policy = await store.backend.invoke('get_update_policy', { toolId: tool.id });
  } catch (err) {
    if (opening === detail.opening) showText($('policy-note'), msg('policyReadFailed', { err: refusal(err) }));
    return;
  }
  if (opening !== detail.opening) return;
  detail.policy = readPolicy(policy);
  showPolicy();
}

// Puts the stored policy into the controls (dropping what the user typed) and clears the note.
function showPolicy() {
  const policy = store.detail.policy;
  $('policy-ignore').checked = !!policy?.ignoreUpdates;
  $('policy-auto').checked = !!policy?.autoUpdate;
  const days = $('policy-min-age');
  days.value = policy ? String(policy.minReleaseAgeDays) : '';
  days.removeAttribute('aria-invalid');
  showMessage($('policy-skipped-text'), policy?.skipVersion ? msg('skippedVersion', { version: policy.skipVersion }) : '');
  $('policy-skipped').classList.toggle('hidden', !policy?.skipVersion);
  showText($('policy-note'), '');
  renderPolicy();
}

// Sends exactly the changed key; the answer is the stored policy, and the offer is checked anew.
export async function changePolicy(tool, change) {
  const detail = store.detail;
  if (detail.toolId !== tool.id || detail.policy === null || detail.policySaving) return;
  const opening = detail.opening;
  detail.policySaving = true;
  renderPolicy();
  let stored;
  try {
    stored = await store.backend.invoke('set_update_policy', { toolId: tool.id, ...change });
  } catch (err) {
    if (opening !== detail.opening) return;
    detail.policySaving = false;
    showPolicy();
    showText($('policy-note'), msg('policySaveFailed', { err: refusal(err) }));
    return;
  }
  if (opening === detail.opening) {
    detail.policy = readPolicy(stored);
    detail.policySaving = false;
    showPolicy();
  }
  checkUpdates();
}

export function changeMinAge(tool) {
  const input = $('policy-min-age');
  const text = input.value.trim();
  const days = Number(text);
  if (text === '' || !Number.isSafeInteger(days) || days < 0) {
    input.setAttribute('aria-invalid', 'true');
    showText($('policy-note'), msg('minAgeInvalid'));
    return;
  }
  if (store.detail.policy && days === store.detail.policy.minReleaseAgeDays) {
    showPolicy();
    return;
  }
  changePolicy(tool, { minReleaseAgeDays: days }).catch(reportFailure('policy change'));
}

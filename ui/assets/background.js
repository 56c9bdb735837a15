// The update check while the window is closed: daily (the systemd user timer, or the scheduled
// task on Windows), or, where the system has no such schedule, once at each login.
import { store, reportFailure } from './store.js';
import { msg, refusal } from './texts.js';
import { $, showText } from './dom.js';

/** @type {{enabled: boolean, how: string | null, daily_available: boolean, unavailable_reason: string | null} | null} */
let current = null;
let saving = false;

function show(note = '') {
  const box = $('background-checks');
  box.checked = !!current?.enabled;
  box.disabled = current === null || saving;
  const atLogin = current?.how === 'at_login';
  const noDaily = current !== null && !current.daily_available;
  let text = note;
  if (!text && atLogin) text = msg('backgroundAtLoginOn');
  else if (!text && noDaily) text = msg('backgroundUnavailable', { reason: current.unavailable_reason ?? '' });
  showText($('background-note'), text);
  // Offered where the daily check cannot run and the login entry is not there yet.
  $('btn-background-login').classList.toggle('hidden', !noDaily || atLogin || current.enabled);
  $('btn-background-login').disabled = saving;
}

export async function loadBackgroundChecks() {
  try {
    current = await store.backend.invoke('get_background_checks', {});
  } catch (err) {
    current = null;
    show(msg('backgroundReadFailed', { err: refusal(err) }));
    return;
  }
  show();
}

async function change(enabled, atLogin) {
  if (current === null || saving) return;
  saving = true;
  show();
  let note = '';
  try {
    current = await store.backend.invoke('set_background_checks', { enabled, atLogin });
  } catch (err) {
    // The box shows what runs, not what was asked for.
    note = msg('backgroundChangeFailed', { err: refusal(err) });
  }
  saving = false;
  show(note);
}

export function bindBackgroundChecks() {
  $('background-checks').addEventListener('change', (event) =>
    change(event.target.checked, false).catch(reportFailure('background checks')));
  $('btn-background-login').addEventListener('click', () =>
    change(true, true).catch(reportFailure('background checks')));
}

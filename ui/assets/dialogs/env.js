// 环境检测: Node.js, Python and Git, as check_prerequisites finds them.
import { store, on } from '../store.js';
import { t, refusal } from '../texts.js';
import { $, span } from '../dom.js';
import { openModal, isOpen } from './modal.js';

export async function runEnvCheck() {
  const view = store.envView;
  view.rows = null;
  view.failure = null;
  drawEnv();
  openModal('env-modal');
  if (!store.backend.live) return;
  try {
    const rows = await store.backend.invoke('check_prerequisites');
    view.rows = Array.isArray(rows) ? rows : [];
  } catch (err) {
    view.failure = refusal(err);
  }
  drawEnv();
}

function drawEnv() {
  const list = $('env-list');
  const view = store.envView;
  const live = store.backend.live;
  if (!live || (view.rows === null && view.failure === null)) {
    const hint = document.createElement('div');
    hint.className = 'hint';
    hint.textContent = t(live ? 'checking' : 'devNoEnvCheck');
    list.replaceChildren(hint);
    return;
  }
  if (view.failure !== null) {
    const hint = document.createElement('div');
    hint.className = 'hint';
    hint.textContent = t('envCheckFailed', { err: view.failure });
    // Set from script: the shell's content policy forbids inline style attributes.
    hint.style.color = 'var(--danger)';
    list.replaceChildren(hint);
    return;
  }
  list.replaceChildren();
  for (const row of view.rows) {
    const ok = !!(row && row.satisfied === true);
    const found = row && row.found != null && row.found !== '' ? String(row.found) : t('notFound');
    const item = document.createElement('div');
    item.className = 'env-item';
    const names = document.createElement('div');
    names.append(span('env-item-name', String((row && row.name) ?? '')));
    names.append(span('env-item-required', t('requires', { version: String((row && row.required) ?? '') })));
    item.append(names, span(`env-item-value ${ok ? 'ok' : 'miss'}`, `${found} ${ok ? '✓' : '✗'}`));
    list.appendChild(item);
  }
}

// A change of language redraws the dialog while it is open.
function redrawEnv() {
  if (isOpen('env-modal')) drawEnv();
}

on('language', redrawEnv);

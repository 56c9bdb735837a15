// What every dialog does: it takes the focus when it opens, keeps it while it is open (Tab and
// Shift+Tab go round its controls), closes on Escape and gives the focus back to what opened it.
import { store } from '../store.js';
import { $ } from '../dom.js';

function focusables(root) {
  const candidates = root.querySelectorAll(
    'button, [href], select, input, textarea, [tabindex]:not([tabindex="-1"])',
  );
  return [...candidates].filter((el) => !el.disabled && el.getClientRects().length > 0 && el.tabIndex >= 0);
}

export function openModal(id, opener = document.activeElement) {
  const modal = $(id);
  if (!modal) return;
  modal.classList.remove('hidden');
  if (opener && opener !== document.body && !modal.contains(opener)) store.modalOpeners.set(id, opener);
  const content = modal.querySelector('.modal-content');
  const first = content.querySelector('[data-autofocus]') ?? focusables(content)[0];
  first?.focus();
}

export function closeModal(id) {
  $(id)?.classList.add('hidden');
  const opener = store.modalOpeners.get(id);
  store.modalOpeners.delete(id);
  opener?.focus();
}

// Every open dialog, the topmost first, as Escape would close them one by one.
export function closeAllModals() {
  for (let modal = openDialog(); modal; modal = openDialog()) closeModal(modal.id);
}

export function anyOpen() {
  return openDialog() !== undefined;
}

export function isOpen(id) {
  return !$(id).classList.contains('hidden');
}

function openDialog() {
  return [...document.querySelectorAll('.modal')].reverse().find((m) => !m.classList.contains('hidden'));
}

export function onDialogKey(event) {
  const modal = openDialog();
  if (!modal) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    closeModal(modal.id);
    return;
  }
  if (event.key !== 'Tab') return;
  const controls = focusables(modal.querySelector('.modal-content'));
  if (controls.length === 0) {
    event.preventDefault();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const inside = modal.contains(document.activeElement);
  if (event.shiftKey && (!inside || document.activeElement === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
    event.preventDefault();
    first.focus();
  }
}

// Helpers for the document: finding elements, writing texts that follow the language.
import { say, t, lang } from './texts.js';

export const $ = (id) => document.getElementById(id);

export function escapeHtml(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

// Changes the text of an element and keeps its text node: WebKit drops a click whose press landed
// on a text node that was replaced before the release.
export function setText(element, value) {
  const text = String(value ?? '');
  const only = element.childNodes.length === 1 ? element.firstChild : null;
  if (only && only.nodeType === Node.TEXT_NODE) {
    if (only.data !== text) only.data = text;
  } else {
    element.textContent = text;
  }
}

// Writes a message into an element and remembers it, so that a change of language rewrites it.
export function showMessage(element, message, suffix = '') {
  element.textContent = say(message) + suffix;
  if (message && (typeof message === 'object' || typeof message === 'function')) {
    element.orvantaMessage = { message, suffix };
    element.setAttribute('data-message', '');
  } else {
    delete element.orvantaMessage;
    element.removeAttribute('data-message');
  }
}

export function resayMessages(root) {
  for (const element of root.querySelectorAll('[data-message]')) {
    const kept = element.orvantaMessage;
    if (kept) element.textContent = say(kept.message) + kept.suffix;
  }
}

// A note: a message of the page, or a plain text; hidden while empty.
export function showText(element, text) {
  showMessage(element, text);
  element.classList.toggle('hidden', element.textContent === '');
}

export function span(className, text) {
  const element = document.createElement('span');
  element.className = className;
  showMessage(element, text);
  return element;
}

// The texts of the markup: data-t for the text, data-t-label and data-t-title for the attributes.
export function sayMarkup() {
  for (const element of document.querySelectorAll('[data-t]')) element.textContent = t(element.dataset.t);
  for (const element of document.querySelectorAll('[data-t-label]')) {
    element.setAttribute('aria-label', t(element.dataset.tLabel));
  }
  for (const element of document.querySelectorAll('[data-t-title]')) element.title = t(element.dataset.tTitle);
  document.documentElement.lang = lang.current === 'zh' ? 'zh-CN' : 'en';
  document.title = t('appTitle');
  const select = $('lang-select');
  if (select) select.value = lang.chosen ?? '';
}

// The polite status region: a task's start and end.
export function announce(message) {
  showMessage($('task-status'), message);
}

// Each word of a script, with the blanks after it, is one inline block: a line breaks between
// words, never after the "-" of "rm -rf", and inside a word only when the word is wider than the
// box. The box's text stays the script, character for character, for copying.
export function showScript(box, script) {
  box.replaceChildren();
  for (const [part] of String(script ?? '').matchAll(/\S+[^\S\n]*|[^\S\n]+|\n+/g)) {
    if (/^\s/.test(part)) {
      box.append(part);
    } else {
      const word = document.createElement('span');
      word.className = 'script-word';
      word.textContent = part;
      box.append(word);
    }
  }
}

const COPY_FEEDBACK_MS = 1200;

// Copies the box's text, and says so on the button for a moment.
export async function copyText(box, button) {
  const text = box.textContent;
  if (!text) return;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // No clipboard interface or no permission (an unfocused web view): copy the selection instead.
    const selection = window.getSelection();
    const range = document.createRange();
    range.selectNodeContents(box);
    selection.removeAllRanges();
    selection.addRange(range);
    try {
      document.execCommand('copy');
    } catch (err) {
      console.error('copy command failed', err);
    }
    selection.removeAllRanges();
  }
  button.textContent = t('copied');
  button.classList.add('copied');
  setTimeout(() => {
    button.textContent = t('copy');
    button.classList.remove('copied');
  }, COPY_FEEDBACK_MS);
}

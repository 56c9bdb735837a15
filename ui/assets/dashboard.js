// The dashboard: one card per tool with its status and its offered update. Cards are kept and
// repainted rather than rebuilt, so that a click that starts while a refresh answers still ends
// on the element it started on; a status that changes repaints its card in place, so the
// dashboard is current whichever view is shown.
import { store, statusOf, offerOf, emit } from './store.js';
import { t } from './texts.js';
import { $, setText } from './dom.js';
import { renderState } from './detail_state.js';

const BADGE_TEXT = {
  installed: 'statusInstalled',
  missing: 'statusMissing',
  unknown: 'statusUnknown',
  checking: 'checking',
  'no-answer': 'statusNoAnswer',
};
const RUNNING_TEXT = {
  install: 'runningInstall', update: 'runningUpdate', uninstall: 'runningUninstall', rollback: 'runningRollback',
};
// Values are set as text below, never spliced into this markup.
const CARD_MARKUP =
  '<div class="tool-card-head"><img class="tool-card-icon" alt=""><div class="tool-card-title"></div></div>' +
  '<div class="tool-card-desc"></div>' +
  '<div class="tool-card-footer"><span class="tool-card-bin"></span>' +
  '<span class="tool-card-badges"><span class="update-badge hidden"></span><span class="status-badge"></span></span></div>';

export function cardOf(id) {
  const grid = $('tool-grid');
  return grid ? [...grid.children].find((card) => card.dataset.toolId === id) : undefined;
}

export function drawDashboard() {
  const grid = $('tool-grid');
  if (!grid) return;
  const cards = [...grid.children];
  const same =
    cards.length === store.tools.length && cards.every((card, i) => card.dataset.toolId === String(store.tools[i].id));
  if (!same) grid.replaceChildren(...store.tools.map((tool) => newCard(tool.id)));
  store.tools.forEach((tool, i) => paintCard(grid.children[i], tool));
}

// A card is a button: Tab reaches it, Enter and Space open it, and its name is its text (the
// tool, what it does, its command and its state).
function newCard(id) {
  const card = document.createElement('div');
  card.className = 'tool-card';
  card.dataset.toolId = String(id);
  card.setAttribute('role', 'button');
  card.tabIndex = 0;
  card.innerHTML = CARD_MARKUP;
  const open = () => emit('open-tool', card.dataset.toolId);
  card.addEventListener('click', open);
  card.addEventListener('keydown', (event) => {
    if (event.target !== card || event.repeat) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      open();
    }
  });
  return card;
}

function paintCard(card, tool) {
  const icon = card.querySelector('.tool-card-icon');
  const src = String(tool.icon_path ?? '');
  if (icon.getAttribute('src') !== src) icon.setAttribute('src', src);
  setText(card.querySelector('.tool-card-title'), tool.name);
  setText(card.querySelector('.tool-card-desc'), tool.description);
  setText(card.querySelector('.tool-card-bin'), tool.cli_binary);
  paintBadge(card, statusOf(tool.id));
  paintUpdateBadge(card, offerOf(tool.id));
}

export function paintUpdateBadge(card, offer) {
  const badge = card.querySelector('.update-badge');
  badge.classList.toggle('hidden', !offer);
  setText(badge, offer ? t('updateBadge', { from: offer.installed_version ?? '?', to: offer.offered_version }) : '');
}

// Every card's offer, after an update check answered.
export function paintUpdateBadges() {
  const grid = $('tool-grid');
  for (const card of grid ? grid.children : []) paintUpdateBadge(card, offerOf(card.dataset.toolId));
}

// A task of the page for the tool shows in place of its status until it ends.
function paintBadge(card, status) {
  const badge = card.querySelector('.status-badge');
  const task = store.tasks.get(card.dataset.toolId);
  if (task) {
    badge.className = 'status-badge running';
    setText(badge, t(RUNNING_TEXT[task.kind]));
    return;
  }
  const word = Object.hasOwn(BADGE_TEXT, status) ? status : 'unknown';
  badge.className = `status-badge ${word}`;
  setText(badge, t(BADGE_TEXT[word]));
}

// The tool's card after a task of it started or ended.
export function repaintBadge(id) {
  const card = cardOf(id);
  if (card) paintBadge(card, statusOf(id));
}

export function setStatus(id, status) {
  store.installStatuses.set(id, status);
  const card = cardOf(id);
  if (card) paintBadge(card, status);
  if (id === store.detail.toolId) renderState();
}

// Back: the card that opened the view gets the focus back.
export function goBack() {
  const id = store.detail.toolId;
  switchView('dashboard');
  drawDashboard();
  if (id !== null) cardOf(id)?.focus();
}

export function switchView(name) {
  for (const view of document.querySelectorAll('.view')) view.classList.remove('view-active');
  const target = $(`view-${name}`);
  if (target) target.classList.add('view-active');
}

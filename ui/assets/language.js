// The language of the page. The back end says which language the system asks for and which one
// the user chose. A back end that does not know get_settings leaves the page on the browser's
// language, and a switch then lasts as long as the page.
import { store, findTool } from './store.js';
import { lang, known, languageOf } from './texts.js';
import { $, resayMessages, sayMarkup } from './dom.js';
import { drawDashboard } from './dashboard.js';
import { paintCatalogTexts, loadConfig } from './detail.js';
import { renderUpdateFacts } from './update_check.js';
import { fetchAppInfo, redrawAbout } from './dialogs/about.js';
import { redrawEnv } from './dialogs/env.js';
import { redrawHistory } from './dialogs/history.js';

export async function loadLanguage() {
  try {
    takeSettings(await store.backend.invoke('get_settings'));
  } catch (err) {
    console.error('get_settings failed', err);
    lang.stored = false;
    takeSettings({ language: null, system_language: languageOf(navigator.language) });
  }
}

function takeSettings(settings) {
  const value = settings && typeof settings === 'object' ? settings : {};
  lang.chosen = known(value.language);
  lang.system = known(value.system_language) ?? languageOf(navigator.language);
  lang.current = lang.chosen ?? lang.system;
}

// The switch: "" follows the system, "zh" or "en" is the user's choice.
export async function chooseLanguage(value) {
  const choice = known(value);
  if (lang.stored) {
    try {
      takeSettings(await store.backend.invoke('set_settings', { language: choice }));
    } catch (err) {
      console.error('set_settings failed', err);
      takeSettings({ language: choice, system_language: lang.system });
    }
  } else {
    takeSettings({ language: choice, system_language: lang.system });
  }
  await speak();
}

// Says everything shown in the page's language: the markup, the messages already written, what
// the page draws, and the catalog texts, which the back end gives in that language.
async function speak() {
  sayMarkup();
  resayMessages(document);
  for (const task of store.tasks.values()) if (task.lines) resayMessages(task.lines);
  for (const lines of store.endedLines.values()) resayMessages(lines);
  redraw();
  await loadCatalogTexts();
  redraw();
}

function redraw() {
  drawDashboard();
  renderUpdateFacts();
  const tool = findTool(store.detail.toolId);
  if (tool) paintCatalogTexts(tool);
  redrawEnv();
  redrawHistory();
  redrawAbout();
}

async function loadCatalogTexts() {
  const asked = lang.current;
  const about = fetchAppInfo();
  try {
    const tools = await store.backend.invoke('get_all_tools', { lang: asked });
    if (asked !== lang.current) return;
    if (Array.isArray(tools)) store.tools = tools;
  } catch (err) {
    console.error('get_all_tools failed', err);
  }
  await about;
  const tool = findTool(store.detail.toolId);
  if (tool && !store.detail.filling) await loadConfig(tool, store.detail.opening);
}

export function bindLanguage() {
  $('lang-select').addEventListener('change', (event) =>
    chooseLanguage(event.target.value).catch((err) => console.error('language change failed', err)),
  );
}

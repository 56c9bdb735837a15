// The language switch. The back end says which language the system asks for and which one the
// user chose; a back end that does not know get_settings (lang.stored false) leaves the choice to
// last as long as the page. Loaded at the first change of the switch.
import { store, emit } from './store.js';
import { lang, known, takeSettings } from './texts.js';
import { resayMessages, sayMarkup } from './dom.js';
import { drawDashboard } from './dashboard.js';
import { renderUpdateFacts } from './update_check.js';
import { fetchAppInfo } from './dialogs/about.js';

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
  emit('language');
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
  await Promise.all(emit('catalog'));
}

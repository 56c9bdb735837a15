// 关于: the application's name, version, copyright and licence, in the page's language.
import { store, on } from '../store.js';
import { t, lang } from '../texts.js';
import { $ } from '../dom.js';
import { openModal, isOpen } from './modal.js';

const appInfoFallback = () => ({ name: 'Orvanta', version: '?', description: t('appDescription') });

// Asked once per language.
export async function fetchAppInfo() {
  if (store.appInfo && store.appInfo.lang === lang.current) return store.appInfo.info;
  const asked = lang.current;
  let info;
  try {
    info = await store.backend.invoke('get_app_info', { lang: asked });
    if (!info || typeof info !== 'object') info = appInfoFallback();
  } catch {
    info = appInfoFallback();
  }
  store.appInfo = { lang: asked, info };
  return info;
}

function paintAbout(info) {
  $('about-version').textContent = `v${info.version ?? '?'}`;
  // The fallback record has no copyright or licence; the dashes of the markup then stay.
  if (info.copyright != null) $('about-copyright').textContent = String(info.copyright);
  if (info.license != null) $('about-license').textContent = String(info.license);
  $('about-desc').textContent = info.description ?? '';
}

export async function showAbout() {
  const opener = document.activeElement;
  paintAbout(await fetchAppInfo());
  openModal('about-modal', opener);
}

function redrawAbout() {
  if (isOpen('about-modal') && store.appInfo) paintAbout(store.appInfo.info);
}

on('language', redrawAbout);

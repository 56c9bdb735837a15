// Texts in Chinese script that a reader of the page meets: shown text, option texts, accessible
// names and tooltips, the document title. Left out, as the page does not write them: scripts,
// a tool's own output, the script a console line names, and what is marked as Chinese (the language switch's own name "中文").
const CJK = /[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]/;
const OWN = '.script-preview, .terminal-script, .terminal-line.stdout, .terminal-line.stderr, body [lang^="zh"]';
const found = [];
const visible = (el) => el.checkVisibility({ visibilityProperty: true }) && !el.closest('.hidden');
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const el = node.parentElement;
  if (!CJK.test(node.data) || el.closest(OWN) || el.closest('option')) continue;
  if (visible(el) || el.closest('.sr-only')) found.push(`${el.id || el.className}: ${node.data}`);
}
for (const select of document.querySelectorAll('select')) {
  if (!visible(select)) continue;
  for (const option of select.options) {
    if (CJK.test(option.text) && !option.closest(OWN)) found.push(`${select.id} option: ${option.text}`);
  }
}
for (const el of document.querySelectorAll('[aria-label], [title]')) {
  for (const name of ['aria-label', 'title']) {
    const value = el.getAttribute(name);
    if (value && CJK.test(value) && visible(el) && !el.closest(OWN)) found.push(`${el.id || el.className} ${name}: ${value}`);
  }
}
if (CJK.test(document.title)) found.push(`title: ${document.title}`);
return found;

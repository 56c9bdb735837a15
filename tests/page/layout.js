// Layout probes shared by the page tests and the window tests: evaluated in the page, they return
// what a test asserts on (plain data, no element references).
return {
  // What is wrong with the detail view's layout (nothing, when it fits its window), and which of
  // its parts scroll. Only the info column and the console may; the script and guide boxes scroll
  // within their maximum heights and are left out.
  detail() {
    const q = (s) => document.querySelector(s);
    const rect = (s) => q(s).getBoundingClientRect();
    const view = q('#view-detail');
    const scrolling = [view, ...view.querySelectorAll('*')]
      .filter((e) => !e.closest('.script-preview, .config-guide'))
      .filter((e) => e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1)
      .filter((e) => getComputedStyle(e).overflow !== 'visible')
      .map((e) => e.id || e.className);
    const problems = scrolling.filter((name) => name !== 'detail-info' && name !== 'terminal').map((name) => `${name} scrolls`);
    if (document.scrollingElement.scrollHeight > innerHeight) problems.push('the page scrolls');
    const viewRect = view.getBoundingClientRect();
    if (Math.abs(viewRect.bottom - innerHeight) > 1) problems.push(`the view ends at ${viewRect.bottom}, not ${innerHeight}`);
    // Both columns reach down to the view's padding, no further.
    const bottom = viewRect.bottom - parseFloat(getComputedStyle(view).paddingBottom);
    // The console is left out until a task of the tool runs or has written into it.
    for (const part of ['.detail-grid', '.detail-info', '.terminal-panel'].filter((s) => q(s).getClientRects().length > 0)) {
      const end = rect(part).bottom;
      if (Math.abs(end - bottom) > 1) problems.push(`${part} ends at ${end}, not ${bottom}`);
    }
    if (rect('#terminal').bottom > rect('.terminal-panel').bottom) problems.push('the console leaves its panel');
    // Nothing shown reaches past the window's right edge, and no button's words wrap.
    for (const e of document.querySelectorAll('.app-header *, #view-detail *')) {
      if (e.getClientRects().length === 0) continue;
      const r = e.getBoundingClientRect();
      if (r.right > innerWidth + 1) problems.push(`${e.id || e.className} reaches ${r.right}, past ${innerWidth}`);
      if (e.localName === 'button' && r.height > 2 * parseFloat(getComputedStyle(e).lineHeight || '20') - 2) {
        problems.push(`the words of ${e.id || e.className} wrap`);
      }
    }
    if (document.scrollingElement.scrollWidth > innerWidth) problems.push('the page scrolls sideways');
    const button = rect('#btn-copy-script');
    const box = rect('#install-script');
    if (!(box.top < button.top && button.bottom < box.bottom && button.right < box.right)) {
      problems.push(`the copy button (${button.top}..${button.bottom}) leaves its box (${box.top}..${box.bottom})`);
    }
    return { problems, scrolling };
  },

  // What is wrong with the history dialog's layout: anything shown that leaves the dialog, and any
  // part that scrolls other than the list and the log.
  history() {
    const content = document.querySelector('#history-modal .modal-content');
    const box = content.getBoundingClientRect();
    const shown = [...content.querySelectorAll('*')].filter((e) => e.getClientRects().length > 0);
    const name = (e) => e.id || e.className || `${e.parentElement.className} ${e.localName}`;
    const problems = shown
      .filter((e) => !e.closest('#history-list .history-row, #history-log .terminal-line'))
      .filter((e) => {
        const r = e.getBoundingClientRect();
        return r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1;
      })
      .map((e) => `${name(e)} leaves the dialog`);
    for (const e of shown) {
      const scrolls = e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1;
      if (scrolls && getComputedStyle(e).overflow !== 'visible' && e.id !== 'history-list' && e.id !== 'history-log') {
        problems.push(`${name(e)} scrolls`);
      }
    }
    return problems;
  },

  // Words (runs of non-blanks) of a script box that a line break cuts although they would fit on
  // one line of the box, with the width the box has for text.
  cutWords(id) {
    const boxEl = document.getElementById(id);
    const style = getComputedStyle(boxEl);
    const room = boxEl.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const chars = [];
    const walker = document.createTreeWalker(boxEl, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode()); ) {
      for (let i = 0; i < node.data.length; i++) chars.push([node, i]);
    }
    const text = boxEl.textContent;
    const measure = document.createElement('span');
    measure.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
    boxEl.appendChild(measure);
    const cut = [];
    const lineTops = new Set();
    for (const match of text.matchAll(/\S+/g)) {
      const tops = new Set();
      for (let i = match.index; i < match.index + match[0].length; i++) {
        const range = document.createRange();
        range.setStart(chars[i][0], chars[i][1]);
        range.setEnd(chars[i][0], chars[i][1] + 1);
        const rects = range.getClientRects();
        if (rects.length) tops.add(Math.round(rects[rects.length - 1].top));
      }
      for (const top of tops) lineTops.add(top);
      measure.textContent = match[0];
      const width = measure.getBoundingClientRect().width;
      if (tops.size > 1 && width <= room) cut.push(match[0]);
    }
    measure.remove();
    return { room, cut, lines: lineTops.size, text };
  },
};

// Layout probes shared by the page tests and the window tests: evaluated in the page, they return
// what a test asserts on (plain data, no element references).
return {
  // The detail view's boxes: every rectangle in viewport pixels, and what scrolls.
  detail() {
    const q = (s) => document.querySelector(s);
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
    };
    const view = q('#view-detail');
    // Elements of the view whose content overflows them along y or x, apart from the script and
    // guide boxes, which scroll within their maximum heights by design.
    const overflowing = [view, ...view.querySelectorAll('*')]
      .filter((e) => !e.matches('.script-preview, .config-guide, .script-preview *, .config-guide *'))
      .filter((e) => e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1)
      .filter((e) => getComputedStyle(e).overflow !== 'visible')
      .map((e) => e.id || e.className);
    return {
      window: { width: innerWidth, height: innerHeight },
      view: box(view),
      viewPadding: parseFloat(getComputedStyle(view).paddingBottom),
      grid: box(q('.detail-grid')),
      info: box(q('.detail-info')),
      panel: box(q('.terminal-panel')),
      terminal: box(q('#terminal')),
      overflowing,
      pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
      copyButton: box(q('#btn-copy-script')),
      installScript: box(q('#install-script')),
    };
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

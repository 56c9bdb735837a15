// Injected before the page's own scripts: records what the page must never produce, so every test
// can check it afterwards (script errors, rejected promises nobody handled, content policy
// violations), what it may log on purpose (console.error), and how many timers are still due, so
// a test can wait for the page's delayed work to finish instead of sleeping.
(() => {
  const probe = { errors: [], cspViolations: [], consoleErrors: [], resourceErrors: [], pendingTimers: 0 };
  window.__probe = probe;
  window.addEventListener('error', (e) => {
    if (e.target && e.target !== window) {
      probe.resourceErrors.push(`${e.target.tagName} ${e.target.getAttribute('src') || ''}`);
    } else {
      probe.errors.push(String(e.message));
    }
  }, true);
  window.addEventListener('unhandledrejection', (e) => probe.errors.push(`unhandled rejection: ${e.reason}`));
  document.addEventListener('securitypolicyviolation',
    (e) => probe.cspViolations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample || ''}`), true);
  const setTimeoutOriginal = window.setTimeout.bind(window);
  const clearTimeoutOriginal = window.clearTimeout.bind(window);
  const due = new Set();
  window.setTimeout = (fn, delay, ...args) => {
    const id = setTimeoutOriginal(() => {
      due.delete(id);
      probe.pendingTimers = due.size;
      if (typeof fn === 'function') fn(...args);
    }, delay);
    due.add(id);
    probe.pendingTimers = due.size;
    return id;
  };
  window.clearTimeout = (id) => {
    due.delete(id);
    probe.pendingTimers = due.size;
    clearTimeoutOriginal(id);
  };
  const original = console.error.bind(console);
  console.error = (...args) => {
    probe.consoleErrors.push(args.map(String).join(' '));
    original(...args);
  };
})();

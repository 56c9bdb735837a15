// The back end, chosen once: the window's bridge, which the shell injects before any module
// runs, or, in an ordinary browser, the development stand-in that answers from sample data
// behind the same interface (loaded only then).

/** @typedef {import('./wire.js').Backend} Backend */

/** @returns {Promise<Backend>} */
export async function connect() {
  const bridge = window.__ORVANTA__;
  if (bridge && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function') {
    // The coded invoke rejects with {message, code}, so that the page words a refusal by its code;
    // the plain invoke, which rejects with the message alone, stays for other callers.
    const call = typeof bridge.invokeCoded === 'function' ? bridge.invokeCoded : bridge.invoke;
    // A refusal keeps its code and reads as its message wherever it is logged.
    const coded = (err) => {
      if (!err || typeof err !== 'object' || typeof err.message !== 'string') return err;
      return Object.assign(new Error(err.message), { code: typeof err.code === 'string' ? err.code : null });
    };
    return {
      live: true,
      language: bridge.language,
      invoke(cmd, args = {}) {
        try {
          return Promise.resolve(call(cmd, args)).catch((err) => Promise.reject(coded(err)));
        } catch (err) {
          return Promise.reject(err);
        }
      },
      listen: (name, handler) => Promise.resolve(bridge.listen(name, handler)),
    };
  }
  const { developmentBackend } = await import('./dev_backend.js');
  return developmentBackend();
}

// The back end rejects with {message, code} (or, through a plain invoke, the message string);
// anything else is a fault of the page or the shell and is shown by its message.
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// The back end, chosen once: the window's bridge, which the shell injects before any module
// runs, or, in an ordinary browser, the development stand-in that answers from sample data
// behind the same interface (loaded only then).

/** @typedef {import('./wire.js').Backend} Backend */

/** @returns {Promise<Backend>} */
export async function connect() {
  const bridge = window.__ORVANTA__;
  if (bridge && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function') {
    return {
      live: true,
      language: bridge.language,
      invoke(cmd, args = {}) {
        try {
          return Promise.resolve(bridge.invoke(cmd, args));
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

// The bridge rejects with the back end's plain message string; anything else is a fault of the
// page or the shell and is shown by its message.
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

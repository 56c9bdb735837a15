// The two scripts that connect the page to the back end.
//
// The page world gets window.__ORVANTA__ (invoke, listen, unlisten) and the
// one function the shell calls to deliver events. It has no native handler
// of its own: requests travel by window.postMessage to a relay that lives in
// an isolated script world, where the native handler is registered. The
// relay is injected only into the top frame of the app's own origin and
// answers only messages whose source is that very window, so no iframe and
// no other page can reach the back end.
#pragma once

namespace orvanta::shell {

inline constexpr const char* kBridgeWorld = "orvanta-bridge";
inline constexpr const char* kHandlerName = "orvanta";

inline constexpr const char* kPageBridgeScript = R"JS((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'orvanta:') return;
  const TAG = '__orvanta_bridge__';
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  window.addEventListener('message', (event) => {
    const m = event.data;
    if (event.source !== window || !m || m[TAG] !== 'reply') return;
    const call = pending.get(m.id);
    if (!call) return;
    pending.delete(m.id);
    if (typeof m.ok === 'string') {
      let value;
      try { value = JSON.parse(m.ok); } catch (e) { call.reject(String(e)); return; }
      call.resolve(value);
    } else {
      call.reject(typeof m.err === 'string' ? m.err : String(m.err));
    }
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let text;
      try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { reject(String(e)); return; }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      window.postMessage({ [TAG]: 'invoke', id, cmd: String(cmd), args: text === undefined ? '{}' : text }, '*');
    });
  }

  function unlisten(name, handler) {
    const set = listeners.get(name);
    if (!set) return;
    set.delete(handler);
    if (set.size === 0) listeners.delete(name);
  }

  function listen(name, handler) {
    name = String(name);
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    let set = listeners.get(name);
    if (!set) listeners.set(name, set = new Set());
    set.add(handler);
    return Promise.resolve(() => unlisten(name, handler));
  }

  // Called by the shell with a JSON array of [name, payload] pairs, passed as data.
  function deliver(batch) {
    for (const [name, payload] of JSON.parse(batch)) {
      const set = listeners.get(name);
      if (!set) continue;
      for (const handler of [...set]) {
        try { handler(payload); } catch (e) { console.error(e); }
      }
    }
  }

  Object.defineProperty(window, '__ORVANTA__', {
    value: Object.freeze({ invoke, listen, unlisten }), writable: false, configurable: false,
  });
  Object.defineProperty(window, '__ORVANTA_DELIVER__', {
    value: deliver, writable: false, configurable: false,
  });
})();)JS";

inline constexpr const char* kRelayScript = R"JS((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'orvanta:') return;
  const TAG = '__orvanta_bridge__';
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.orvanta;
  if (!handler) return;
  const reply = (id, fields) => window.postMessage(Object.assign({ [TAG]: 'reply', id }, fields), '*');
  window.addEventListener('message', (event) => {
    const m = event.data;
    if (event.source !== window || !m || m[TAG] !== 'invoke') return;
    if (typeof m.cmd !== 'string' || typeof m.args !== 'string') return;
    handler.postMessage({ cmd: m.cmd, args: m.args }).then(
      (text) => reply(m.id, { ok: text }),
      (error) => reply(m.id, { err: error && error.message !== undefined ? error.message : String(error) }));
  });
})();)JS";

// Body of the function the shell calls with `batch` as its argument.
inline constexpr const char* kDeliverCall =
    "if (window.__ORVANTA_DELIVER__) window.__ORVANTA_DELIVER__(batch);";

}  // namespace orvanta::shell

// The two scripts that connect the page to the back end.
//
// The page world gets window.__ORVANTA__ (invoke, invokeCoded, listen, unlisten, and the
// language the page should speak until its settings answer, so that its
// first frame is already in that language) and the one function the shell
// calls to deliver events. It has no native handler
// of its own: requests travel to a relay that lives in an isolated script
// world, where the native handler is registered, over a private
// MessageChannel. The relay is injected only into the top frame of the app's
// own origin and offers its port to that window alone; the page's script
// takes the first port its own window offers. No frame can reach the port,
// and document.open(), which erases the listeners of the window and the
// document, leaves a port alone.
//
// invoke rejects with the back end's message string alone; invokeCoded, the
// page's own, rejects with {message, code} so that the page can word a
// refusal by its code. Its requests say so (`coded`), and the native side
// answers them with a value either way: {ok: text} or {err, code}.
//
// The relay also gives the page a second history entry before any page
// script runs: WebKit lets a script close its window only while the history
// holds a single entry, so window.close() from the page is refused, while the
// user and the automation's Close Window still close it.
#pragma once

namespace orvanta::shell {

inline constexpr const char* kBridgeWorld = "orvanta-bridge";
inline constexpr const char* kHandlerName = "orvanta";

// A function of the language ("zh" or "en"); the shell appends the call.
inline constexpr const char* kPageBridgeScript = R"JS(((language) => {
  'use strict';
  if (window.top !== window || location.protocol !== 'orvanta:') return;
  const TAG = '__orvanta_bridge__';
  const pending = new Map();
  const listeners = new Map();
  const waiting = [];  // requests made before the relay's port arrived
  let port = null;
  let nextId = 1;

  function onReply(event) {
    const m = event.data;
    const call = m && pending.get(m.id);
    if (!call) return;
    pending.delete(m.id);
    if (typeof m.ok === 'string') {
      let value;
      try { value = JSON.parse(m.ok); } catch (e) { call.reject(String(e)); return; }
      call.resolve(value);
    } else {
      const message = typeof m.err === 'string' ? m.err : String(m.err);
      call.reject(call.coded ? { message, code: typeof m.code === 'string' ? m.code : null } : message);
    }
  }

  function takePort(event) {
    const m = event.data;
    if (port || event.source !== window || !m || m[TAG] !== 'port' || event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    window.removeEventListener('message', takePort, true);
    port = event.ports[0];
    port.onmessage = onReply;
    port.postMessage({ hello: true });
    for (const request of waiting.splice(0)) port.postMessage(request);
  }
  window.addEventListener('message', takePort, true);

  function send(cmd, args, coded) {
    return new Promise((resolve, reject) => {
      let text;
      try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) {
        reject(coded ? { message: String(e), code: null } : String(e));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject, coded });
      const request = { id, cmd: String(cmd), args: text === undefined ? '{}' : text, coded };
      if (port) {
        port.postMessage(request);
      } else {
        // document.open() may have erased the listener before the port came.
        window.addEventListener('message', takePort, true);
        waiting.push(request);
      }
    });
  }

  const invoke = (cmd, args) => send(cmd, args, false);
  const invokeCoded = (cmd, args) => send(cmd, args, true);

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
    value: Object.freeze({ invoke, invokeCoded, listen, unlisten, language }), writable: false, configurable: false,
  });
  Object.defineProperty(window, '__ORVANTA_DELIVER__', {
    value: deliver, writable: false, configurable: false,
  });
}))JS";

inline constexpr const char* kRelayScript = R"JS((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'orvanta:') return;
  const TAG = '__orvanta_bridge__';
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.orvanta;
  if (!handler) return;
  if (history.length < 2) history.pushState(history.state, '');

  let taken = false;
  function serve(port) {
    port.onmessage = (event) => {
      const m = event.data;
      taken = true;
      if (!m || typeof m.cmd !== 'string' || typeof m.args !== 'string') return;
      const coded = m.coded === true;
      handler.postMessage({ cmd: m.cmd, args: m.args, coded }).then(
        (answer) => {
          if (!coded) port.postMessage({ id: m.id, ok: answer });
          else if (answer && typeof answer.ok === 'string') port.postMessage({ id: m.id, ok: answer.ok });
          else port.postMessage({ id: m.id, err: String(answer && answer.err), code: answer && answer.code });
        },
        (error) => port.postMessage({
          id: m.id, err: error && error.message !== undefined ? error.message : String(error) }));
    };
  }
  // A fresh port until the page's script has taken one: a listener that
  // document.open() erased before the first offer arrived gets another.
  function offer() {
    if (taken) return;
    const channel = new MessageChannel();
    serve(channel.port1);
    window.postMessage({ [TAG]: 'port' }, '*', [channel.port2]);
    setTimeout(offer, 100);
  }
  offer();
})();)JS";

// Body of the function the shell calls with `batch` as its argument.
inline constexpr const char* kDeliverCall =
    "if (window.__ORVANTA_DELIVER__) window.__ORVANTA_DELIVER__(batch);";

}  // namespace orvanta::shell

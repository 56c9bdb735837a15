/*
 * Builds the texts the page server hands to a browser. served_document puts a tag for kBridgePath
 * into the compiled-in page; the browser then fetches that path and gets bridge_script, which
 * defines window.__ORVANTA__. The bridge's calls go out as POSTs and its events come in over an
 * EventSource. page_address makes the link a visit starts from, and notice_document is the answer
 * when that link no longer works.
 */
#include "serve/served_page.hpp"

namespace orvanta::serve {
namespace {

// A function of the language ("zh" or "en"); bridge_script appends the call.
constexpr const char* kBridge = R"JS(((language) => {
  'use strict';
  if (window.top !== window) return;
  const INVOKE = '/__orvanta/invoke';
  const EVENTS = '/__orvanta/events';
  const running = new Set();

  function refusal(message, code, coded) {
    return coded ? { message, code: typeof code === 'string' ? code : null } : message;
  }

  async function send(cmd, args, coded) {
    let body;
    try { body = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }); } catch (e) {
      throw refusal(String(e), null, coded);
    }
    let answer;
    try {
      const response = await fetch(INVOKE, {
        method: 'POST', body, credentials: 'same-origin', cache: 'no-store',
        headers: { 'Content-Type': 'application/json' },
      });
      if (!response.ok) throw new Error('HTTP ' + response.status + ': ' + (await response.text()));
      answer = await response.json();
    } catch (e) {
      throw refusal(e && e.message !== undefined ? e.message : String(e), null, coded);
    }
    if (answer && Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
    throw refusal(answer && typeof answer.err === 'string' ? answer.err : String(answer && answer.err),
                  answer && answer.code, coded);
  }

  const invoke = (cmd, args) => send(cmd, args, false);
  const invokeCoded = (cmd, args) => send(cmd, args, true);

  // Listeners by event name; each handler gets the payload as a parsed
  // object. A handler that throws is reported and the others still run.
  const hub = new EventTarget();
  const wrappers = new WeakMap();
  function wrapper(handler) {
    let w = wrappers.get(handler);
    if (!w) wrappers.set(handler, w = (event) => handler(event.detail));
    return w;
  }
  function unlisten(name, handler) {
    if (typeof handler === 'function') hub.removeEventListener(String(name), wrapper(handler));
  }
  function listen(name, handler) {
    name = String(name);
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    hub.addEventListener(name, wrapper(handler));
    return Promise.resolve(() => unlisten(name, handler));
  }

  // Which tasks run, from their own events: a start adds one, its complete
  // or its error ends it.
  function follow(name, payload) {
    const kind = /^(?:install|uninstall):(start|complete|error):/.exec(name);
    if (!kind || !payload) return;
    if (kind[1] === 'start') running.add(payload.taskId);
    else running.delete(payload.task_id);
  }

  function deliver(batch) {
    for (const pair of batch) {
      if (!Array.isArray(pair) || typeof pair[0] !== 'string') continue;
      follow(pair[0], pair[1]);
      hub.dispatchEvent(new CustomEvent(pair[0], { detail: pair[1] }));
    }
  }

  const stream = new EventSource(EVENTS);
  stream.onmessage = (event) => {
    let batch;
    try { batch = JSON.parse(event.data); } catch (e) { console.error(e); return; }
    if (Array.isArray(batch)) deliver(batch);
  };

  // Closing the tab while tasks run: the browser asks, as the window does.
  // Leaving keeps them running on the server to their end; staying goes back.
  window.addEventListener('beforeunload', (event) => {
    if (running.size === 0) return;
    event.preventDefault();
    event.returnValue = '';
  });

  Object.defineProperty(window, '__ORVANTA__', {
    value: Object.freeze({ invoke, invokeCoded, listen, unlisten, language }), writable: false, configurable: false,
  });
}))JS";

// Sent for a used or unknown ticket as well as for a missing token, so the text has to fit both.
constexpr const char* kNotice = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="UTF-8"><title>Orvanta</title></head>
<body>
<p>此地址无法打开页面：每个地址只能使用一次。请再次运行 orvanta-cli serve，打开它打印的新地址。</p>
<p lang="en">This address does not open the page: each address works once. Run orvanta-cli serve again and open the new address it prints.</p>
</body>
</html>
)HTML";

}  // namespace

// The ticket goes in unescaped, which suits hex digits: port 8123 and ticket ab12 end in
// ":8123/?ticket=ab12".
std::string page_address(std::uint16_t port, std::string_view ticket) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?ticket=" + std::string(ticket);
}

std::optional<std::string> served_document(std::string_view index_html) {
  // Matches the lowercase text without its closing '>', so tags with attributes are found as well
  // as bare ones.
  const std::size_t at = index_html.find("<script");
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(index_html.substr(0, at));
  // A plain tag with neither async nor defer, so the browser runs it before it parses on to the
  // scripts that follow. "<head><script src=a>" becomes the head, the bridge's tag, then "<script
  // src=a>" unchanged.
  out += "<script src=\"";
  out += kBridgePath;
  out += "\"></script>\n  ";
  out += index_html.substr(at);
  return out;
}

// kBridge ends in a parenthesised function, so the appended "('zh');" calls it; inside a frame it
// returns at once. An answer with `ok` resolves a call; otherwise invoke rejects with a message
// and invokeCoded with {message, code}. Registering one handler twice for a name counts once,
// since the WeakMap yields the same wrapper. Start events name the task as taskId, complete and
// error events as task_id, and the prompt on leaving depends on both spellings.
std::string bridge_script(Language language) {
  // The language is one of two fixed words, never text from elsewhere.
  return std::string(kBridge) + (language == Language::Zh ? "('zh');\n" : "('en');\n");
}

std::string notice_document() { return kNotice; }

bool is_development_stand_in(std::string_view asset_path) {
  // rfind from position 0 tests the start alone, so the path must come without a leading slash:
  // "assets/dev_backend-1.js" matches, "/assets/dev_backend-1.js" does not.
  return asset_path.rfind("assets/dev_backend", 0) == 0;
}

}  // namespace orvanta::serve

// A scripted stand-in for the window shell's bridge, injected before the page's module loads.
//
// Config (JSON, spliced in by the harness):
//   responses: { cmd: {ok: value} | {err: "message", code: "code"} | {byTool: {toolId: {ok|err}}}
//                     | {byLang: {zh: <one of those>, en: <one of those>}} }
//   hold:      [cmd, ...]   calls of these commands stay pending until the test settles them
//   clipboard: "record" | "reject"   stub for navigator.clipboard.writeText
//   settingsStore: "zh" | "en"   set_settings keeps the language sent, with this system language
//   language:  "zh" | "en"   the language the shell tells the page before its modules run
// invoke rejects with the message alone, invokeCoded (what the page uses) with {message, code}, as
// the shell's bridge does.
// The test drives it through window.__fake: calls, responses, emit, settle, pendingCalls, listenerCount.
(() => {
  const config = /*CONFIG*/null;
  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const listeners = new Map();
  const pending = [];

  const fake = {
    calls: [],
    responses: config.responses || {},
    hold: new Set(config.hold || []),
    clipboardWrites: [],
    copiedSelections: [],
    listenerCount(name) {
      return listeners.has(name) ? listeners.get(name).size : 0;
    },
    // Delivers like the shell does: one call per listener, each with its own parsed payload.
    emit(name, payload) {
      const handlers = [...(listeners.get(name) || [])];
      for (const handler of handlers) handler(clone(payload));
      return handlers.length;
    },
    pendingCalls() {
      return pending.map((p) => ({ cmd: p.cmd, args: clone(p.args) }));
    },
    // Settles the oldest pending call of cmd, or of cmd for that tool when toolId is given.
    settle(cmd, outcome, toolId) {
      const index = pending.findIndex((p) => p.cmd === cmd && (toolId == null || (p.args && p.args.toolId) === toolId));
      if (index < 0) throw new Error(`no pending call of ${cmd} ${toolId ?? ''}`);
      const [call] = pending.splice(index, 1);
      if ('err' in outcome) call.reject(call.coded ? { message: outcome.err, code: outcome.code ?? null } : outcome.err);
      else call.resolve(clone(outcome.ok));
    },
  };

  function answer(cmd, args, coded) {
    const refuse = (response) =>
      Promise.reject(coded ? { message: response.err, code: response.code ?? null } : response.err);
    // With a settings store (its value is the system's language), set_settings keeps the choice
    // and get_settings answers it from then on, as the back end's settings file does.
    if (cmd === 'set_settings' && config.settingsStore && !fake.responses.set_settings) {
      const stored = { language: (args && args.language) ?? null, system_language: config.settingsStore };
      fake.responses.get_settings = { ok: stored };
      return Promise.resolve(clone(stored));
    }
    let response = fake.responses[cmd];
    // The catalog commands answer in the language asked for, Chinese without one.
    if (response && response.byLang) response = response.byLang[(args && args.lang) || 'zh'];
    if (response && response.byTool) response = response.byTool[args && args.toolId];
    if (!response) return refuse({ err: `Command ${cmd} not found`, code: 'unknown_command' });
    return 'err' in response ? refuse(response) : Promise.resolve(clone(response.ok));
  }

  window.__fake = fake;
  function call(cmd, args, coded) {
    fake.calls.push({ cmd, args: clone(args) });
    if (fake.hold.has(cmd)) {
      return new Promise((resolve, reject) => pending.push({ cmd, args, resolve, reject, coded }));
    }
    return answer(cmd, args, coded);
  }

  window.__ORVANTA__ = {
    language: config.language,
    invoke: (cmd, args) => call(cmd, args, false),
    invokeCoded: (cmd, args) => call(cmd, args, true),
    listen(name, handler) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return Promise.resolve(() => listeners.get(name).delete(handler));
    },
  };

  if (config.clipboard) {
    const writeText = (text) => {
      fake.clipboardWrites.push(text);
      return config.clipboard === 'reject'
        ? Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'))
        : Promise.resolve();
    };
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    document.addEventListener('copy', () => fake.copiedSelections.push(String(window.getSelection())));
  }
})();

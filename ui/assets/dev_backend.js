// The development back end: the page in an ordinary browser answers from this sample data, so
// that every view can be tried without the window. One tool with an update on offer, a dozen
// versions to choose from, an update to roll back and a diagnosis with two copies on PATH, a
// policy kept in the page, a history with tasks of every outcome (one log long enough to page)
// and the language switch kept in the browser's storage. Installing a chosen version and rolling
// back run a fake task, with its events and its record; what else only the window can do (run a
// script, verify, check the environment, open a folder) the views say they cannot do in this mode.
import { languageOf, known, t } from './texts.js';

/** @typedef {import('./wire.js').Backend} Backend */

const DEV_TOOL = 'claude-code';
const DEV_RELEASE = '2.1.5';
// Where the browser without a back end keeps the language switch.
const DEV_LANGUAGE_KEY = 'orvanta.language';
const DEV_LONG_LOG = 'dev-2';
const DEV_LONG_LOG_LINES = 2500;
// The pause between a fake task's events: long enough to watch it run.
const DEV_TASK_STEP_MS = 400;

function devVersion(version, publishedAt, { prerelease = false, node = '>=18', nodeOk = true } = {}) {
  return { version, published_at: publishedAt, prerelease, installed: false, engine_ok: nodeOk, engines_node: node };
}

// Newest first, as list_versions answers; the newest is a pre-release this machine's Node.js is
// too old for.
const DEV_VERSIONS = [
  devVersion('2.2.0-beta.1', '2026-12-14T09:00:00.000Z', { prerelease: true, node: '>=22', nodeOk: false }),
  devVersion(DEV_RELEASE, '2026-12-10T12:00:00.000Z'),
  devVersion('2.1.4', '2026-12-06T12:00:00.000Z'),
  devVersion('2.1.3', '2026-12-03T12:00:00.000Z'),
  devVersion('2.1.2', '2026-11-29T12:00:00.000Z'),
  devVersion('2.1.1', '2026-11-25T12:00:00.000Z'),
  devVersion('2.1.0', '2026-11-20T12:00:00.000Z'),
  devVersion('2.0.9', '2026-11-12T12:00:00.000Z'),
  devVersion('2.0.8', '2026-11-05T12:00:00.000Z'),
  devVersion('2.0.7', '2026-10-29T12:00:00.000Z'),
  devVersion('2.0.6', '2026-10-22T12:00:00.000Z', { node: null }),
  devVersion('2.0.5', '2026-10-15T12:00:00.000Z', { node: null }),
];

// Made afresh for each language, as the back end gives its catalog.
const devTools = () => [
  {
    id: 'claude-code',
    name: 'Claude Code',
    description: t('devToolDescription'),
    homepage: '#',
    cli_binary: 'claude',
    version_flag: '--version',
    install_commands: [],
    api_key_env_var: 'CLAUDE_API_KEY',
    config_guide: 'Dev mode',
    prerequisites: [],
    icon_path: 'assets/icons/claude-code.svg',
  },
];

function devRecord(recordId, toolId, kind, outcome, startedAt, endedAt, exitCode, [from, to] = [null, null]) {
  return {
    record_id: recordId, task_id: Number(recordId.slice(4)), tool_id: toolId, kind, method_index: kind === 'update' ? null : 0,
    script: t('devMode'), started_at: startedAt, ended_at: endedAt, exit_code: exitCode, outcome, pid: 4242,
    from_version: from, to_version: to,
  };
}

const devHistory = () => [
  devRecord('dev-6', 'claude-code', 'update', 'running', '2026-12-15T09:40:00.000Z', null, null),
  devRecord('dev-5', 'codex-cli', 'install', 'interrupted', '2026-12-15T09:31:10.000Z', null, null),
  devRecord('dev-4', 'claude-code', 'install', 'unverified', '2026-12-15T09:20:00.000Z', '2026-12-15T09:20:41.250Z', 0),
  devRecord('dev-3', 'claude-code', 'uninstall', 'cancelled', '2026-12-15T09:12:00.000Z', '2026-12-15T09:12:03.900Z', null),
  devRecord('dev-2', 'claude-code', 'install', 'failed', '2026-12-15T09:05:00.000Z', '2026-12-15T09:08:05.400Z', 1),
  devRecord('dev-1', 'claude-code', 'install', 'succeeded', '2026-12-15T09:00:00.123Z', '2026-12-15T09:00:12.500Z', 0),
  // The update that 回滚到 takes back at first.
  devRecord('dev-0', 'claude-code', 'update', 'succeeded', '2026-12-15T08:50:00.000Z', '2026-12-15T08:50:21.000Z', 0,
    ['2.0.9', '2.1.0']),
];

function devLog(records, { recordId, offset, limit }) {
  const record = records.find((r) => r.record_id === recordId);
  if (!record) throw refuse('record_not_found', 'Record not found');
  const total = recordId === DEV_LONG_LOG ? DEV_LONG_LOG_LINES : 3;
  const end = Math.min(total, offset + limit);
  const lines = [];
  for (let n = offset; n < end; n += 1) {
    const stream = n % 10 === 9 ? 'stderr' : 'stdout';
    lines.push({ stream, line: t('devLogLine', { n: String(n + 1), stream }), time: record.started_at });
  }
  return { lines, next_offset: end < total ? end : null };
}

// An older npm copy found first on PATH, which hides the vendor script's newer one; the key is not
// set. The development tool has no methods of its own, so none matches what runs.
const devDiagnosis = (installed) => ({
  copies: [
    { path: '/usr/local/bin/claude', resolved: '/usr/local/lib/node_modules/@anthropic-ai/claude-code/cli.js',
      version: installed, source: 'npm', runs: true },
    { path: '/home/dev/.local/bin/claude', resolved: `/home/dev/.local/share/claude/versions/${DEV_RELEASE}`,
      version: DEV_RELEASE, source: 'script', runs: false },
  ],
  prerequisites: [{ name: 'Node.js', required: '18+', found: '20.11.1', ok: true }],
  matching_methods: { install: null, uninstall: null, update: 'npm' },
  findings: [
    { code: 'shadowed_copy', severity: 'warning', fix: 'npm uninstall -g @anthropic-ai/claude-code',
      message: `/usr/local/bin/claude (${installed}) is found first and hides /home/dev/.local/bin/claude (${DEV_RELEASE})`,
      values: { path: '/usr/local/bin/claude', version: installed, other_path: '/home/dev/.local/bin/claude',
        other_version: DEV_RELEASE } },
    { code: 'api_key_missing', severity: 'info', fix: null, message: 'CLAUDE_API_KEY is not set',
      values: { variable: 'CLAUDE_API_KEY' } },
  ],
});

// A refusal as the back end's coded invoke gives it.
const refuse = (code, message) => Object.assign(new Error(message), { code });
const NO_TOOL = refuse('tool_not_found', 'Tool not found');

// The plan of a task of the development tool: npm acts on the npm copy that runs (its prefix in the
// task's environment); the vendor script's uninstall would leave that copy in place, and the
// pre-release needs a newer Node.js than this machine's.
function devPlan(diagnosis, { toolId, kind, version }) {
  if (toolId !== DEV_TOOL) throw NO_TOOL;
  const running = diagnosis.copies.find((copy) => copy.runs);
  const uninstall = kind === 'uninstall';
  const warnings = [];
  if (uninstall) {
    warnings.push({ code: 'other_copy', message: 'The method acts on another copy than the one that runs',
      values: { path: running.path, source: running.source, method_source: 'script' }, method_index: null, version: null });
  }
  const entry = DEV_VERSIONS.find((v) => v.version === (version ?? DEV_RELEASE));
  if (entry && !entry.engine_ok) {
    warnings.push({ code: 'engine_too_old', message: 'This version needs a newer Node.js',
      values: { version: entry.version, required: entry.engines_node, node: '20.11.1', chosen: '' },
      method_index: null, version: DEV_RELEASE });
  }
  const target = version ?? DEV_RELEASE;
  const taskKind = uninstall ? 'uninstall' : kind === 'rollback' ? 'rollback' : kind;
  return {
    tool_id: DEV_TOOL, kind: taskKind, method_index: null, shell: 'bash',
    script: uninstall ? 'rm -rf ~/.local/share/claude ~/.local/bin/claude' : `npm install -g @anthropic-ai/claude-code@${target}`,
    env: uninstall ? {} : { npm_config_prefix: '/usr/local' }, version: uninstall ? null : target, running,
    acts_on: uninstall ? { source: 'script', path: '/home/dev/.local/bin/claude', prefix: null }
      : { source: 'npm', path: running.path, prefix: '/usr/local' },
    expected: uninstall ? 'hidden' : 'updated', warnings,
  };
}

const publishedAt = (version) => DEV_VERSIONS.find((v) => v.version === version)?.published_at ?? null;

/** @returns {Backend} */
export function developmentBackend() {
  const policy = { skipVersion: null, ignoreUpdates: false, minReleaseAgeDays: 0, autoUpdate: false };
  // A browser has no user systemd: the daily check is offered at each login instead.
  const background = { enabled: false, how: null, daily_available: false, unavailable_reason: 'No user systemd is running here: the daily check cannot be scheduled' };
  // What the fake tasks change: the installed version, and their records (newest first).
  const state = { installed: '2.1.0', nextTask: 7, records: [] };
  const listeners = new Map();
  const browser = () => languageOf(navigator.language);
  const history = () => [...state.records, ...devHistory()];
  const send = (name, payload) => {
    for (const handler of listeners.get(name) ?? []) handler(payload);
  };
  // As the back end judges it: the from_version of the newest succeeded update that changed the version.
  const rollbackVersion = () =>
    history().find((r) => r.kind === 'update' && r.outcome === 'succeeded' && r.from_version && r.from_version !== r.to_version)
      ?.from_version ?? null;
  const updates = () => {
    const behind = state.installed !== DEV_RELEASE;
    const held = behind && (policy.ignoreUpdates || policy.skipVersion === DEV_RELEASE);
    const offered = behind && !held ? DEV_RELEASE : null;
    const reason = policy.ignoreUpdates ? 'ignored' : 'skipped';
    return [{
      tool_id: DEV_TOOL, installed_version: state.installed, source: 'npm', latest_version: DEV_RELEASE,
      offered_version: offered, update_available: offered !== null, error: null,
      held_back: held ? { version: DEV_RELEASE, reason, until: null } : null,
      installed_released_at: publishedAt(state.installed), latest_released_at: publishedAt(DEV_RELEASE),
      offered_released_at: offered ? publishedAt(offered) : null, rollback_version: rollbackVersion(),
    }];
  };
  const versionOf = (toolId, version) => {
    if (toolId !== DEV_TOOL) throw NO_TOOL;
    const entry = DEV_VERSIONS.find((v) => v.version === version);
    if (!entry) throw refuse('version_not_found', 'Version not found for this tool');
    if (!entry.engine_ok) throw refuse('engine_too_old', 'This version needs a newer Node.js');
    return version;
  };
  // An update to `version` with an install's events, answered with its task id before they come;
  // `done` gets the version it replaced once the tool "answers" with the new one.
  const runUpdate = (version, done = () => {}, rollback = false) => {
    const taskId = state.nextTask++;
    const from = state.installed;
    const order = DEV_VERSIONS.findIndex((v) => v.version === version) - DEV_VERSIONS.findIndex((v) => v.version === from);
    // As the back end names it: the kind by where the version moves, the outcome by what then runs.
    const kind = rollback ? 'rollback' : order < 0 ? 'update' : order > 0 ? 'downgrade' : 'reinstall';
    const outcome = { update: 'updated', downgrade: 'downgraded', reinstall: 'reinstalled', rollback: 'rolled_back' }[kind];
    const before = devDiagnosis(from).copies;
    const record = devRecord(`dev-${taskId}`, DEV_TOOL, kind, 'running', new Date().toISOString(), null, null);
    state.records.unshift(record);
    const steps = [
      () => send(`install:start:${DEV_TOOL}`, { taskId, toolId: DEV_TOOL }),
      ...[1, 2].map((n) => () => send(`install:output:${DEV_TOOL}`,
        { tool_id: DEV_TOOL, task_id: taskId, line: t('devLogLine', { n: String(n), stream: 'stdout' }), stream: 'stdout' })),
      () => {
        state.installed = version;
        Object.assign(record, { outcome: 'succeeded', ended_at: new Date().toISOString(), exit_code: 0,
          from_version: from, to_version: version, verdict: outcome, hints: [] });
        done(from);
        send(`install:complete:${DEV_TOOL}`, {
          tool_id: DEV_TOOL, task_id: taskId, success: true, exit_code: 0,
          verified: { installed: true, version: `${version} (Claude Code)`, error: null, timed_out: false },
          expected_version: version, kind, outcome, copies_before: before, copies_after: devDiagnosis(version).copies,
          hints: [],
        });
      },
    ];
    steps.forEach((step, n) => setTimeout(step, DEV_TASK_STEP_MS * (n + 1)));
    return taskId;
  };
  const answers = {
    get_os_type: () => 'browser',
    get_all_tools: () => devTools(),
    // No tool is checked: every card stays "not checked".
    verify_all_tools: () => [],
    check_updates: updates,
    get_update_policy: () => ({ ...policy }),
    set_update_policy: (args) => {
      for (const key of ['skipVersion', 'ignoreUpdates', 'minReleaseAgeDays', 'autoUpdate']) {
        if (Object.hasOwn(args, key)) policy[key] = args[key];
      }
      return { ...policy };
    },
    get_background_checks: () => ({ ...background }),
    set_background_checks: ({ enabled, atLogin }) => {
      if (enabled && !atLogin) throw refuse('no_scheduler', background.unavailable_reason);
      Object.assign(background, { enabled, how: enabled ? 'at_login' : null });
      return { ...background };
    },
    list_versions: ({ toolId }) => {
      if (toolId !== DEV_TOOL) throw NO_TOOL;
      return DEV_VERSIONS.map((v) => ({ ...v, installed: v.version === state.installed }));
    },
    start_update: ({ toolId, version }) => {
      if (version !== undefined) return runUpdate(versionOf(toolId, version));
      if (toolId !== DEV_TOOL) throw NO_TOOL;
      const offered = updates()[0].offered_version;
      if (!offered) throw refuse('no_update_offered', 'No update offered for this tool');
      return runUpdate(offered);
    },
    // The version left behind is skipped from then on, so the next check does not offer it again.
    start_rollback: ({ toolId }) => {
      if (toolId !== DEV_TOOL) throw NO_TOOL;
      const back = rollbackVersion();
      if (!back) throw refuse('no_rollback', 'No update to roll back for this tool');
      return runUpdate(back, (left) => {
        policy.skipVersion = left;
      }, true);
    },
    diagnose_tool: ({ toolId }) => {
      if (toolId !== DEV_TOOL) throw NO_TOOL;
      return devDiagnosis(state.installed);
    },
    plan_task: (args) => devPlan(devDiagnosis(state.installed), args),
    get_history: () => history(),
    read_task_log: (args) => devLog(history(), args),
    get_log_folder: () => '/home/dev/.local/state/orvanta',
    get_settings: () => {
      let stored = null;
      try {
        stored = known(localStorage.getItem(DEV_LANGUAGE_KEY));
      } catch {
        // Storage can be denied to a page opened from a file.
      }
      return { language: stored, system_language: browser() };
    },
    set_settings: ({ language }) => {
      const choice = known(language);
      try {
        if (choice) localStorage.setItem(DEV_LANGUAGE_KEY, choice);
        else localStorage.removeItem(DEV_LANGUAGE_KEY);
      } catch {
        // Kept for this page only.
      }
      return { language: choice, system_language: browser() };
    },
  };
  return {
    live: false,
    invoke(cmd, args = {}) {
      const answer = answers[cmd];
      if (!answer) return Promise.reject(refuse('unknown_command', `invoke bridge unavailable (dev mode): ${cmd}`));
      try {
        return Promise.resolve(answer(args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    listen(name, handler) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return Promise.resolve(() => listeners.get(name).delete(handler));
    },
  };
}

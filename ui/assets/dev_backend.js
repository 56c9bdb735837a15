// The development back end: the page in an ordinary browser answers from this sample data, so
// that every view can be tried without the window. One tool with an update on offer, a policy
// kept in the page, a history with tasks of every outcome (one log long enough to page) and the
// language switch kept in the browser's storage. What only the window can do (run a task, verify,
// check the environment, open a folder) the views say they cannot do in this mode.
import { languageOf, known, t } from './texts.js';

/** @typedef {import('./wire.js').Backend} Backend */

const DEV_RELEASE = '2.1.5';
// Where the browser without a back end keeps the language switch.
const DEV_LANGUAGE_KEY = 'orvanta.language';
const DEV_LONG_LOG = 'dev-2';
const DEV_LONG_LOG_LINES = 2500;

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

function devRecord(recordId, toolId, kind, outcome, startedAt, endedAt, exitCode) {
  return {
    record_id: recordId, task_id: Number(recordId.slice(4)), tool_id: toolId, kind, method_index: kind === 'update' ? null : 0,
    script: t('devMode'), started_at: startedAt, ended_at: endedAt, exit_code: exitCode, outcome, pid: 4242,
  };
}

const devHistory = () => [
  devRecord('dev-6', 'claude-code', 'update', 'running', '2026-12-15T09:40:00.000Z', null, null),
  devRecord('dev-5', 'codex-cli', 'install', 'interrupted', '2026-12-15T09:31:10.000Z', null, null),
  devRecord('dev-4', 'claude-code', 'install', 'unverified', '2026-12-15T09:20:00.000Z', '2026-12-15T09:20:41.250Z', 0),
  devRecord('dev-3', 'claude-code', 'uninstall', 'cancelled', '2026-12-15T09:12:00.000Z', '2026-12-15T09:12:03.900Z', null),
  devRecord('dev-2', 'claude-code', 'install', 'failed', '2026-12-15T09:05:00.000Z', '2026-12-15T09:08:05.400Z', 1),
  devRecord('dev-1', 'claude-code', 'install', 'succeeded', '2026-12-15T09:00:00.123Z', '2026-12-15T09:00:12.500Z', 0),
];

function devLog({ recordId, offset, limit }) {
  const record = devHistory().find((r) => r.record_id === recordId);
  if (!record) throw 'Record not found';
  const total = recordId === DEV_LONG_LOG ? DEV_LONG_LOG_LINES : 3;
  const end = Math.min(total, offset + limit);
  const lines = [];
  for (let n = offset; n < end; n += 1) {
    const stream = n % 10 === 9 ? 'stderr' : 'stdout';
    lines.push({ stream, line: t('devLogLine', { n: String(n + 1), stream }), time: record.started_at });
  }
  return { lines, next_offset: end < total ? end : null };
}

/** @returns {Backend} */
export function developmentBackend() {
  const policy = { skipVersion: null, ignoreUpdates: false, minReleaseAgeDays: 0 };
  const browser = () => languageOf(navigator.language);
  const updates = () => {
    const held = policy.ignoreUpdates || policy.skipVersion === DEV_RELEASE;
    const offered = held ? null : DEV_RELEASE;
    const reason = policy.ignoreUpdates ? 'ignored' : 'skipped';
    return [{
      tool_id: 'claude-code', installed_version: '2.1.0', source: 'npm', latest_version: DEV_RELEASE,
      offered_version: offered, update_available: offered !== null, error: null,
      held_back: held ? { version: DEV_RELEASE, reason, until: null } : null,
      installed_released_at: '2026-11-20T12:00:00.000Z', latest_released_at: '2026-12-10T12:00:00.000Z',
      offered_released_at: offered ? '2026-12-10T12:00:00.000Z' : null,
    }];
  };
  const answers = {
    get_os_type: () => 'browser',
    get_all_tools: () => devTools(),
    // No tool is checked: every card stays "not checked".
    verify_all_tools: () => [],
    check_updates: updates,
    get_update_policy: () => ({ ...policy }),
    set_update_policy: (args) => {
      for (const key of ['skipVersion', 'ignoreUpdates', 'minReleaseAgeDays']) {
        if (Object.hasOwn(args, key)) policy[key] = args[key];
      }
      return { ...policy };
    },
    get_history: () => devHistory(),
    read_task_log: devLog,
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
      if (!answer) return Promise.reject(`invoke bridge unavailable (dev mode): ${cmd}`);
      try {
        return Promise.resolve(answer(args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    listen: () => Promise.resolve(() => {}),
  };
}

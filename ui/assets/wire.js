// The shapes that cross the wire, as src/protocol/contract.md writes them, named as the back end
// names its types. Nothing here runs: modules refer to these with `import('./wire.js').Name` in
// their JSDoc, so no module loads this one.

/** @typedef {'linux' | 'windows' | 'macos' | 'browser'} OsType */

/**
 * A tool's version command, as verify_install and verify_all_tools answer.
 * @typedef {{installed: boolean, version: string | null, error: string | null, timed_out: boolean}} Verification
 */

/** @typedef {{name: string, required: string, found: string | null, satisfied: boolean}} PrerequisiteCheck */

/**
 * @typedef {{os_type: OsType, node_version: string | null, python_version: string | null,
 *   git_version: string | null}} EnvInfo
 */

/** @typedef {{name: string, version: string, copyright: string, license: string, description: string}} AppInfo */

/** @typedef {{os: OsType, shell: string, script: string, description: string}} InstallCommand */

/** @typedef {{name: string, min_version: string}} Prerequisite */

/**
 * @typedef {{id: string, name: string, description: string, homepage: string, cli_binary: string,
 *   version_flag: string, install_commands: InstallCommand[], uninstall_commands: InstallCommand[],
 *   api_key_env_var: string, config_guide: string, prerequisites: Prerequisite[],
 *   icon_path: string}} ToolInfo
 */

/** @typedef {{toolId: string, apiKeyEnvVar: string, configGuide: string}} ToolConfig */

/** @typedef {{toolId: string, envVar: string, set: boolean, masked: string}} ApiKeyStatus */

/** @typedef {{language: 'zh' | 'en' | null, system_language: 'zh' | 'en'}} Settings */

/** @typedef {{skipVersion: string | null, ignoreUpdates: boolean, minReleaseAgeDays: number, autoUpdate: boolean}} UpdatePolicy */
/** @typedef {{enabled: boolean, how: 'daily' | 'at_login' | null, daily_available: boolean, unavailable_reason: string | null}} BackgroundChecks */

/**
 * @typedef {{version: string, reason: 'min_release_age' | 'skipped' | 'ignored' | 'engine',
 *   until: string | null}} HeldBack
 */

/**
 * One row of check_updates. `rollback_version` is what start_rollback would install.
 * @typedef {{tool_id: string, installed_version: string | null, source: string | null,
 *   latest_version: string | null, offered_version: string | null, update_available: boolean,
 *   error: string | null, held_back: HeldBack | null, installed_released_at: string | null,
 *   latest_released_at: string | null, offered_released_at: string | null,
 *   rollback_version: string | null}} UpdateCheck
 */

/**
 * One version of a tool's npm package, as list_versions answers them (newest first).
 * `engine_ok` is false only when this machine's Node.js is known not to satisfy `engines_node`.
 * @typedef {{version: string, published_at: string, prerelease: boolean, installed: boolean,
 *   engine_ok: boolean, engines_node: string | null}} VersionInfo
 */

/**
 * A file named as the tool's command on the PATH of a new terminal, in PATH order. `resolved` is
 * the file its links lead to (null for a link that leads nowhere), `version` what its --version
 * printed (null when it printed none or could not run), `runs` true for the copy a terminal runs.
 * @typedef {{path: string, resolved: string | null, version: string | null,
 *   source: 'npm' | 'script' | 'git' | 'unknown', runs: boolean}} Copy
 */

/** @typedef {{name: string, required: string, found: string | null, ok: boolean}} PrerequisiteRow */

/**
 * The places (0-based among this OS's methods, as methodIndex counts) of the methods that match
 * how the copy that runs was installed; null when nothing runs or nothing matches.
 * @typedef {{install: number | null, uninstall: number | null, update: 'npm' | 'script' | null}} MatchingMethods
 */

/**
 * `message` is English; the page words each code in its language from `values`. `fix` is the
 * command that would mend it, shown to be copied and never run.
 * @typedef {{code: 'shadowed_copy' | 'broken_copy' | 'prerequisite_missing' | 'prerequisite_too_old'
 *   | 'npm_prefix_not_writable' | 'api_key_missing', severity: 'error' | 'warning' | 'info',
 *   message: string, fix: string | null, values: Object<string, string>}} Finding
 */

/**
 * What diagnose_tool answers: the tool as a new terminal finds it.
 * @typedef {{copies: Copy[], prerequisites: PrerequisiteRow[], matching_methods: MatchingMethods,
 *   findings: Finding[]}} Diagnosis
 */

/**
 * `from_version` and `to_version`: an update's versions before and after, null when not known and
 * for other tasks.
 * @typedef {{record_id: string, task_id: number, tool_id: string,
 *   kind: 'install' | 'uninstall' | 'update', method_index: number | null, script: string,
 *   started_at: string, ended_at: string | null, exit_code: number | null, outcome: string,
 *   pid: number, log_complete: boolean | null, from_version: string | null,
 *   to_version: string | null}} HistoryRecord
 */

/** @typedef {{stream: 'stdout' | 'stderr' | 'system', line: string, time: string | null}} LogLine */

/** @typedef {{lines: LogLine[], next_offset: number | null}} LogPage */

/** Payloads of "<kind>:start:<toolId>", ":output:", ":complete:" and ":error:". */
/** @typedef {{taskId: number, toolId: string}} TaskStart */
/** @typedef {{tool_id: string, task_id: number, line: string, stream: 'stdout' | 'stderr'}} TaskOutput */
/**
 * `expected_version` only on the end of an update and of an install of a chosen version.
 * @typedef {{tool_id: string, task_id: number, success: boolean, exit_code: number | null,
 *   verified: Verification | null, expected_version?: string | null}} TaskComplete
 */
/** @typedef {{tool_id: string, task_id: number, message: string}} TaskError */

/**
 * What the page talks to: the window's bridge, or the development stand-in.
 * @typedef {{live: boolean, invoke: (cmd: string, args?: object) => Promise<any>,
 *   listen: (name: string, handler: (payload: any) => void) => Promise<() => void>}} Backend
 */

export {};

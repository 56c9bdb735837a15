// The page's state, in one place, and the little hub through which views tell one another what
// happened without importing one another. Nothing here touches the document.

/** @typedef {import('./wire.js').ToolInfo} ToolInfo */
/** @typedef {import('./wire.js').UpdateCheck} UpdateCheck */
/** @typedef {import('./wire.js').Verification} Verification */

export const store = {
  // The back end that main.js chose at start; views call it and nothing else.
  /** @type {import('./wire.js').Backend} */
  backend: null,
  osType: null,
  /** @type {ToolInfo[]} */
  tools: [],
  installStatuses: new Map(),
  // The last verification result seen for each tool, whichever call brought it: a check that
  // timed out leaves the tool unknown, and its detail view says why.
  /** @type {Map<string, Verification>} */
  checks: new Map(),
  // The task this page started for a tool and whose end has not arrived, by tool id. One per
  // tool: its buttons stay busy until then, and its output is kept while another tool is open.
  tasks: new Map(),
  // The console lines of a task that ended while another tool was open, by tool id: shown once,
  // at the next opening of the tool, so that a run of updates leaves each tool's output readable.
  endedLines: new Map(),
  // How the last task of the page ended for each tool, by tool id: what the line under the
  // console header says ({tone, text, hint}). A new task of the tool takes it away.
  outcomes: new Map(),
  // A refresh (刷新) is under way: another click does nothing until it ends.
  refreshing: false,
  // What the last answered update check said of each tool, by tool id.
  /** @type {Map<string, UpdateCheck>} */
  updates: new Map(),
  // Tools whose task events are subscribed. Every tool is subscribed once, for the life of the
  // page: a task keeps writing its output and updating its tool's status whichever tool is open.
  subscribedTools: new Set(),

  // What the detail view and its console show. `toolId` is the last opened tool (Back keeps it,
  // so its task still writes into the hidden console). Every opening gets a new number; answers
  // that arrive for an earlier opening are dropped, and the actions stay disabled while `filling`.
  detail: {
    toolId: null,
    catalogToolId: null,
    opening: 0,
    filling: false,
    // "opened" until the first start fails or a task of the tool ends, then "ready".
    mode: 'opened',
    hasUninstallMethods: false,
    // The update policy of the tool, once get_update_policy has answered for this opening, and
    // whether a change of it is being saved.
    policy: null,
    policySaving: false,
    // The tool's versions once list_versions has answered for this opening (null before, and
    // after a failure), the one the picker has chosen ('' for none), whether the list is being
    // asked for, and the note shown instead of or under it. Every request takes a new number; an
    // answer to an earlier one is dropped.
    /** @type {import('./wire.js').VersionInfo[] | null} */
    versions: null,
    versionChoice: '',
    versionsLoading: false,
    noVersionList: false,
    versionsNote: null,
    versionsAsked: 0,
    // What diagnose_tool answered for this opening (null before it has, and after a failure), why
    // it failed, and whether it is being asked; every request takes a new number and an answer to
    // an earlier one is dropped. A method the user chose in this opening stays chosen: the
    // diagnosis preselects only the selects they have not touched.
    /** @type {import('./wire.js').Diagnosis | null} */
    diagnosis: null,
    diagnosisFailure: null,
    diagnosing: false,
    diagnosisAsked: 0,
    methodsChosen: { install: false, uninstall: false },
    // The console holds the end of a task of this tool that came while the view was not shown;
    // the next opening of the tool shows it rather than a fresh console.
    unseenEnd: false,
    // The history's newest record of the tool, asked when it is opened and after its tasks: the
    // line under the title says how it ended while the console holds nothing of it.
    lastRecord: null,
  },

  // The update check: it asks the registry for every tool and takes seconds, so at most one
  // runs; asked for again meanwhile, it runs once more when it ends. `failure` is the text of
  // the last check when it failed.
  updateCheck: { running: false, again: false, failure: null },
  // The run of 全部更新 while it goes: how many tools it updates one after another, the place and
  // tool of the current one and what went wrong so far. The summary of the last run that ended
  // stays until the next one.
  updateRun: null,
  updateRunSummary: '',
  // Whether that summary tells of a failure.
  updateRunFailed: false,

  // The history dialog. Every opening of the dialog, of the list and of a log takes a new number;
  // an answer that arrives for an earlier one is dropped. `log` is the record whose log is shown,
  // with the line its next page starts at (null at the end) and whether that page is being read.
  historyView: { shown: 0, log: null },
  // What the environment dialog shows: the rows of the last check, its failure, or neither while
  // it runs. Kept so that a change of language redraws it.
  envView: { rows: null, failure: null },
  // The app info of the language it was asked in.
  appInfo: null,
  // The element that opened each open dialog: focus goes back to it on closing.
  modalOpeners: new Map(),
  // A scroll of the console to its end is due at the next frame.
  scrollPending: false,
};

export function findTool(id) {
  return store.tools.find((t) => t.id === id);
}

export function statusOf(id) {
  return store.installStatuses.get(id) ?? 'unknown';
}

export function binaryOf(id) {
  return findTool(id)?.cli_binary ?? id;
}

export function toolName(toolId) {
  return findTool(toolId)?.name ?? String(toolId ?? '');
}

// The tool's answer of the last check when it offers a version.
export function offerOf(id) {
  const info = store.updates.get(id);
  return info && info.update_available === true && typeof info.offered_version === 'string' ? info : undefined;
}

// The entry of the version list that the picker has chosen, if any.
export function chosenVersion() {
  const { versions, versionChoice } = store.detail;
  if (versionChoice === '' || !Array.isArray(versions)) return undefined;
  return versions.find((v) => v.version === versionChoice);
}

// The version to go back to that the last answered check names for the tool, if any.
export function rollbackOf(id) {
  const version = store.updates.get(id)?.rollback_version;
  return typeof version === 'string' && version !== '' ? version : undefined;
}

// The place of the method of this kind ("install" or "uninstall") that matches how the copy that
// runs was installed, as this opening's diagnosis names it, when it is one of the `count` methods.
export function matchingMethod(kind, count) {
  const index = store.detail.diagnosis?.matching_methods?.[kind];
  return Number.isInteger(index) && index >= 0 && index < count ? index : null;
}

// The copy a new terminal runs, as this opening's diagnosis found it, if any.
export function runningCopy() {
  return store.detail.diagnosis?.copies.find((copy) => copy.runs === true);
}

// A verification result as the back end sends it; anything else (null, or a member missing from
// an older back end) means that no check was made.
export function isCheck(result) {
  return !!result && typeof result === 'object' && typeof result.installed === 'boolean';
}

// A check whose `--version` did not answer in time says nothing about the tool: not "missing".
export function timedOut(result) {
  return isCheck(result) && result.installed !== true && result.timed_out === true;
}

export function noteCheck(id, result) {
  if (isCheck(result)) store.checks.set(id, result);
  else store.checks.delete(id);
}

// What happened, for whichever view cares: "open-tool" (a card was opened), "task-starting" (a
// task of the kind it carries is about to start: its confirmation closes), "task-ended" (a
// task of the tool whose id it carries), "language" (the page now speaks another language:
// redraw) and "catalog" (the catalog came again in that language). A view that loads later
// registers when it loads.
const listeners = new Map();

export function on(name, handler) {
  if (!listeners.has(name)) listeners.set(name, []);
  listeners.get(name).push(handler);
}

// Calls every handler in the order they came; their answers (a promise, where one waits).
export function emit(name, ...values) {
  return (listeners.get(name) ?? []).map((handler) => handler(...values));
}

export function reportFailure(what) {
  return (err) => console.error(`${what} failed`, err);
}

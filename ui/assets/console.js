// The output console. It shows the tool the detail view was last filled for. A task of another
// tool keeps its lines in a fragment of its own until its tool is opened again, or drops them
// when it ends. It keeps the newest CONSOLE_LINES lines, one element each; the task's log keeps
// every line, and a note at the top says how many earlier ones it holds and opens it.
import { store } from './store.js';
import { msg, say, lang } from './texts.js';
import { $, showMessage, span } from './dom.js';
import { renderConsole } from './activity.js';

// A task can write hundreds of thousands of lines: appending must not rescan the console, and
// the scroll (which forces a layout) happens once per frame.
function scrollToEnd(terminal) {
  if (store.scrollPending) return;
  store.scrollPending = true;
  requestAnimationFrame(() => {
    store.scrollPending = false;
    terminal.scrollTop = terminal.scrollHeight;
  });
}

export const CONSOLE_LINES = 5000;

// Lines each console (the shown one, or a task's kept fragment) holds, counted once when unknown:
// counting the elements at every line would rescan the console.
const lineCounts = new WeakMap();

function hiddenText(n) {
  return () => say(msg(n === 1 ? 'consoleHiddenOne' : 'consoleHiddenMany', { n: n.toLocaleString(lang.current === 'zh' ? 'zh-CN' : 'en-US') }));
}


// The note that leads a console whose earliest lines went: it travels with the lines (into a
// task's fragment and back), so it always counts what its own console dropped.
function trimNote(container, toolId) {
  const first = container.firstElementChild;
  if (first && first.classList.contains('terminal-trimmed')) return first;
  const note = document.createElement('div');
  note.className = 'terminal-trimmed';
  note.dataset.hidden = '0';
  note.dataset.toolId = String(toolId ?? '');
  const task = store.tasks.get(toolId);
  if (task && task.id !== null && task.id !== undefined) note.dataset.taskId = String(task.id);
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-sm btn-ghost terminal-open-log';
  showMessage(button, msg('consoleOpenLog'));
  note.append(span('terminal-trimmed-text', ''), button);
  container.prepend(note);
  return note;
}

// A line was added: a console past its size lets its earliest line go, and the note counts it.
function keepNewest(container, toolId) {
  const known = lineCounts.get(container);
  // A task's fragment has no :scope to select its children by.
  const count = known === undefined ? [...container.children].filter((e) => e.classList.contains('terminal-line')).length : known + 1;
  if (count <= CONSOLE_LINES) {
    lineCounts.set(container, count);
    return;
  }
  const note = trimNote(container, toolId);
  if (!note.dataset.taskId) {
    const task = store.tasks.get(toolId);
    if (task && task.id !== null && task.id !== undefined) note.dataset.taskId = String(task.id);
  }
  note.nextElementSibling?.remove();
  const hidden = Number(note.dataset.hidden) + 1;
  note.dataset.hidden = String(hidden);
  showMessage(note.firstElementChild, hiddenText(hidden));
  lineCounts.set(container, CONSOLE_LINES);
}

// `text` is the output of a tool as it came, a message of the page, or a message that leads a
// script ({lead, script}): the script is shown as it is, in the script's face.
export function addLine(container, kind, text) {
  const first = container.firstElementChild;
  if (first && first.classList.contains('terminal-empty')) first.remove();
  const line = document.createElement('span');
  line.className = `terminal-line ${kind}`;
  if (text && typeof text === 'object' && Object.hasOwn(text, 'lead') && Object.hasOwn(text, 'script')) {
    line.append(span('terminal-lead', text.lead), span('terminal-script', text.script), '\n');
  } else {
    showMessage(line, text, '\n');
  }
  container.appendChild(line);
}

export function appendTerminal(kind, text) {
  const terminal = $('terminal');
  if (!terminal) return;
  const first = !terminal.lastElementChild?.classList.contains('terminal-line');
  addLine(terminal, kind, text);
  keepNewest(terminal, store.detail.toolId);
  if (first) renderConsole();
  scrollToEnd(terminal);
}

// A line of a tool's task: into the console when it shows that tool, else into the task's own
// keeping; dropped when neither holds.
export function writeLine(toolId, kind, text) {
  if (toolId === store.detail.toolId) {
    appendTerminal(kind, text);
    return;
  }
  const kept = store.tasks.get(toolId)?.lines ?? store.endedLines.get(toolId);
  if (kept) {
    addLine(kept, kind, text);
    keepNewest(kept, toolId);
  }
}

export function clearTerminal() {
  const terminal = $('terminal');
  if (!terminal) return;
  terminal.replaceChildren();
  lineCounts.delete(terminal);
  showPlaceholder(terminal);
  renderConsole();
}

function showPlaceholder(terminal) {
  if (terminal.querySelector('.terminal-empty')) return;
  const placeholder = document.createElement('div');
  placeholder.className = 'terminal-empty';
  showMessage(placeholder, msg('placeholder'));
  terminal.appendChild(placeholder);
}

// Hands the console over to a tool being opened: a running task of the tool shown so far keeps
// its lines; the tool being opened gets back the lines of its running task, or a fresh console.
export function showConsoleOf(toolId) {
  const terminal = $('terminal');
  if (!terminal) return;
  const detail = store.detail;
  if (detail.toolId !== toolId) {
    const leaving = store.tasks.get(detail.toolId);
    if (leaving) leaving.lines = extractLines(terminal);
    else if (detail.unseenEnd) store.endedLines.set(detail.toolId, extractLines(terminal));
  } else if (detail.unseenEnd) {
    // The console already shows what this tool's task left.
    detail.unseenEnd = false;
    return;
  }
  detail.unseenEnd = false;
  const task = store.tasks.get(toolId);
  const kept = task ? task.lines : store.endedLines.get(toolId);
  store.endedLines.delete(toolId);
  if (kept) {
    terminal.replaceChildren(kept);
    lineCounts.delete(terminal);
    if (task) task.lines = null;
    renderConsole();
    scrollToEnd(terminal);
  } else if (!task) {
    clearTerminal();
  } else {
    renderConsole();
  }
  // Otherwise the console already shows this tool's running task.
}

function extractLines(terminal) {
  const range = document.createRange();
  range.selectNodeContents(terminal);
  lineCounts.delete(terminal);
  return range.extractContents();
}

// The output console. It shows the tool the detail view was last filled for. A task of another
// tool keeps its lines in a fragment of its own until its tool is opened again, or drops them
// when it ends.
import { store } from './store.js';
import { msg } from './texts.js';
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
  if (kept) addLine(kept, kind, text);
}

export function clearTerminal() {
  const terminal = $('terminal');
  if (!terminal) return;
  terminal.replaceChildren();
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
  return range.extractContents();
}

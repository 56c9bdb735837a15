// What closing the window does while tasks of this window run: the user is
// asked whether they go on without the window, are cancelled, or the window
// stays.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/catalog/language.hpp"
#include "core/tasks/task_events.hpp"

namespace orvanta::shell {

enum class CloseChoice { KeepRunning, CancelAndQuit, GoBack };

// A task that runs: its kind and its tool's name (empty when not known).
struct RunningTask {
  TaskKind kind;
  std::string name;
};

// The prompt's words: one task is named, several are counted and listed,
// and every sentence is singular or plural as they are.
struct ClosePromptTexts {
  std::string title, heading, detail, keep, cancel, back;
};
ClosePromptTexts close_prompt_texts(const std::vector<RunningTask>& running, Language language);

// Asks in a modal dialog over `parent`, in `language`; closing the dialog
// itself (Escape, its close button) goes back.
CloseChoice ask_about_running_tasks(GtkWindow* parent, const std::vector<RunningTask>& running, Language language);

}  // namespace orvanta::shell

// Desktop notifications of tasks that end while the user works elsewhere,
// through the desktop's org.freedesktop.Notifications service on the session
// bus (the window is not a GApplication, so GNotification is not ours to use).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "core/catalog/language.hpp"
#include "core/tasks/task_events.hpp"

namespace orvanta::shell {

struct Notice {
  std::string summary;  // which tool, and how its task ended
  std::string body;
  std::string tool_id;  // the tool whose task it tells of
};

// The noun of a task kind ("install", "安装"), as the notices and the
// window's title name a task.
std::string task_noun(TaskKind kind, Language language);

// What a task's end says, in `language`, or nothing for events that are not
// an end. Any thread.
std::optional<Notice> notice_of(const TaskEvent& event, Language language);

// A task's end worded from its verdict and kind alone (the tool named
// `name`); the version is the one of the copy that runs after it.
Notice ended_notice(const TaskEnded& ended, const std::string& name, Language language);

// The body as the notification service reads it: markup, so text from
// outside (a path, a version) is escaped.
std::string notice_markup(const std::string& text);

// Shows the notice unless `window` has the focus, where the console and the
// title say it already; on the main thread, or on any thread with no window
// and `wait`, which returns once the service has the notice (the process may
// end right after). Without a notification service nothing is shown. A
// notice shown for a window offers to open it at its tool (the service's
// "default" action, in `language`).
void notify_unless_focused(GtkWindow* window, const Notice& notice, Language language, bool wait = false);

// Main thread, once: `open` is called with the tool of a notice whose action
// the user chose. Only the notification service's own signals about notices
// this process showed count; the tool comes from what was shown, never from
// the signal.
void on_notice_action(std::function<void(const std::string& tool_id)> open);

}  // namespace orvanta::shell

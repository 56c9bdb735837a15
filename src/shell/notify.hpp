// Desktop notifications of tasks that end while the user works elsewhere,
// through the desktop's org.freedesktop.Notifications service on the session
// bus (the window is not a GApplication, so GNotification is not ours to use).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "core/catalog/language.hpp"
#include "core/tasks/task_events.hpp"

namespace orvanta::shell {

struct Notice {
  std::string summary;  // which tool, and how its task ended
  std::string body;
};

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
// end right after). Without a notification service nothing is shown.
void notify_unless_focused(GtkWindow* window, const Notice& notice, bool wait = false);

}  // namespace orvanta::shell

// What closing the window does while tasks of this window run: the user is
// asked whether they go on without the window, are cancelled, or the window
// stays.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

#include "core/catalog/language.hpp"

namespace orvanta::shell {

enum class CloseChoice { KeepRunning, CancelAndQuit, GoBack };

// Asks in a modal dialog over `parent`, in `language`; closing the dialog
// itself (Escape, its close button) goes back.
CloseChoice ask_about_running_tasks(GtkWindow* parent, std::size_t running, Language language);

}  // namespace orvanta::shell

// The window's own answer to `choose_file`: GTK's file chooser over the
// window, for a bundle (JSON files). The page gets the path the user chose,
// or nothing when the user cancelled; it never names a path itself.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace orvanta::shell {

// Main thread. `mode` is "save" or "open"; `done` is called once, on the
// main thread, with the path or none. In an automation build, with
// ORVANTA_TEST_CHOOSER set, the first line of the file it names stands in
// for the user (none for a cancel) and no dialog is shown.
using Chosen = std::function<void(std::optional<std::string>)>;
Status choose_file(GtkWindow* parent, const std::string& mode, bool automation, Chosen done);

}  // namespace orvanta::shell

// orvanta.exe: the Windows program a user starts from the Start menu or
// Explorer. The window needs a web view that Windows does not ship, so this
// serves the page to the user's own browser and opens it there; a second
// start opens the page of the one that runs. No console window: the GUI
// subsystem, and nothing written that anyone would see.
#include <windows.h>

#include "cli/serve.hpp"
#include "cli/texts.hpp"
#include "core/catalog/language.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  orvanta::cli::set_language(orvanta::system_language());
  return orvanta::cli::run_serve(orvanta::cli::ServeOptions{});
}

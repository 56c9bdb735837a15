// How the web view paints.
#pragma once

#include <webkit2/webkit2.h>

namespace orvanta::shell {

// The page's text families start with those of other systems (-apple-system,
// Segoe UI, PingFang SC, Microsoft YaHei), which a Linux desktop never has and
// which then fall to sans-serif. Under a system language other than Chinese,
// fontconfig searches every font for each of them before it gives up: a
// sixth of a second before the first frame. The page asks for sans-serif here
// directly, and gets the face it got before.
void add_desktop_fonts(WebKitUserContentManager* content);

// Before any web view exists. Without a GPU (no DRI render node: a virtual
// machine, a container, a remote session) GL is Mesa's software rasteriser,
// and WebKit's default of painting its tiles through GL runs every drawing
// of the page through that rasteriser and the shaders it compiles for them:
// the first frame comes about 90 ms later and the web process holds some
// 55 MiB more than when Skia paints the tiles on the CPU. There the
// tiles are painted on the CPU; a value the user set is left as it is, and
// the tasks never see the choice.
void choose_tile_painting(const char* render_nodes = "/dev/dri/renderD*");

// Before any web view exists. The web view runs this app's own page alone:
// short handlers over small data, where JavaScriptCore's compiling tiers (and
// its compiler of regular expressions) buy little (a very long output reaches
// the console about a third sooner) and cost the app about 10 MiB at start,
// and memory both writable and executable while it shows text from outside
// (tool output, the registry). The scripts are interpreted; a value the user
// set is left as it is.
void interpret_scripts();

}  // namespace orvanta::shell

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

}  // namespace orvanta::shell

/*
 * Tunes WebKit by two routes: a style sheet handed to one content manager, and variables set for
 * the process, one of them only when no render node matches.
 */
#include "shell/rendering.hpp"

#include <glob.h>

#include "platform/shell_env.hpp"

namespace orvanta::shell {

void add_desktop_fonts(WebKitUserContentManager* content) {
  const char* const app_pages[] = {"orvanta://app/*", nullptr};
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "body { font-family: sans-serif !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_STYLE_LEVEL_AUTHOR, app_pages, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
}

namespace {

bool any_file(const char* pattern) {
  glob_t found{};
  // Only existence counts, so sorting is skipped; a nonzero result, whether no match or a read
  // error, gives false.
  const bool any = ::glob(pattern, GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  ::globfree(&found);
  return any;
}

}  // namespace

void choose_tile_painting(const char* render_nodes) {
  if (!any_file(render_nodes)) platform::set_own_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
}

void interpret_scripts() { platform::set_own_variable("JSC_useJIT", "0"); }

}  // namespace orvanta::shell

#include "shell/rendering.hpp"

namespace orvanta::shell {

void add_desktop_fonts(WebKitUserContentManager* content) {
  const char* const app_pages[] = {"orvanta://app/*", nullptr};
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "body { font-family: sans-serif !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_STYLE_LEVEL_AUTHOR, app_pages, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace orvanta::shell

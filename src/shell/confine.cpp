/*
 * Narrows what a WebKit view can do outside its page. Two functions act on the web context
 * (network and downloads) and two on a single view (settings and context menu), so a new view of
 * the same context still needs the latter pair. OutsideLinks stands apart from them: it only
 * answers whether an address is a catalog homepage, and opens nothing itself.
 */
#include "shell/confine.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/catalog/catalog.hpp"
#include "shell/gobject_ptr.hpp"

namespace orvanta::shell {
namespace {

// Port 0 cannot be listened on, and 0.0.0.0 needs no lookup: a connection to
// the proxy never completes, so the request (and the host it names) is never
// sent. A proxy URI WebKit thinks invalid would silently mean "no proxy".
constexpr const char* kNowhere = "http://0.0.0.0:0";

// Page features that open connections on a hint alone, before any request
// the content security policy could refuse.
constexpr std::string_view kReachingFeatures[] = {"LinkPreconnect", "LinkPrefetch",
                                                 "LinkDNSPrefetch", "LinkPreconnectEarlyHints"};

using ProxySettings = Owned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free>;
using FeatureList = Owned<WebKitFeatureList, webkit_feature_list_unref>;
using Uri = Owned<GUri, g_uri_unref>;

// A list of what stays: custom items, separators and actions not named here all fall to the
// default and are removed.
bool kept_in_menu(WebKitContextMenuAction action, bool developer_tools) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return developer_tools;
    default:
      return false;
  }
}

// One per view, owned by the signal connection made in trim_context_menus. It holds its own copy
// of the path, so the caller's string need not outlive that call.
struct MenuPolicy {
  bool developer_tools;
  std::string report_path;
};

void report_menu(WebKitContextMenu* menu, const std::string& path) {
  std::string line;
  // The nicknames belong to the enum class, so the reference is held until the loop has copied
  // them into `line`.
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    const auto action = webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(it->data));
    const GEnumValue* value = g_enum_get_value(actions, action);
    if (!line.empty()) line += ' ';
    line += value != nullptr ? value->value_nick : "unknown";
  }
  g_type_class_unref(actions);
  // A report file that can't be opened is passed over, and the menu is shown as usual.
  if (FILE* out = std::fopen(path.c_str(), "a")) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  const auto* policy = static_cast<const MenuPolicy*>(data);
  // Walks a copy of the list, because webkit_context_menu_remove changes the menu's own list
  // during the loop. The copy is shallow: g_list_free frees its links and leaves the items alone.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    // Separators go too: what is left is a handful of editing actions.
    if (!kept_in_menu(webkit_context_menu_item_get_stock_action(item), policy->developer_tools)) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // Reported after the trimming, so the line names what the user gets. A menu with nothing left
  // adds an empty line.
  if (!policy->report_path.empty()) report_menu(menu, policy->report_path);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
}

// Brings equivalent spellings of an address to one text: an address without a path and the same
// one ending in a slash come out equal. Percent escapes stay encoded. Text that doesn't parse
// gives an empty string, which both callers in OutsideLinks have to reckon with.
std::string normalised(const char* uri) {
  const Uri parsed(g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_ENCODED), nullptr));
  if (!parsed) return {};
  char* text = g_uri_to_string(parsed.get());
  std::string s(text);
  g_free(text);
  return s;
}

}  // namespace

void cut_off_network(WebKitWebContext* context) {
  // The null second argument is the list of hosts to reach without the proxy: there are none, so
  // no host is exempt.
  const ProxySettings proxy(webkit_network_proxy_settings_new(kNowhere, nullptr));
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
      proxy.get());
}

void refuse_downloads(WebKitWebContext* context) {
  // Connected on the context, so it covers the downloads of every view that uses it.
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     // Cancelled before a destination is chosen, so no file is
                     // created, replaced or removed.
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

void restrict_settings(WebKitWebView* view, bool developer_tools) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, developer_tools);
  // Features are matched by identifier over the full list WebKit reports, so a name that the
  // installed WebKit doesn't know is simply never met.
  const FeatureList features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    for (std::string_view reaching : kReachingFeatures) {
      if (id == reaching) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
}

void trim_context_menus(WebKitWebView* view, bool developer_tools, const char* report_path) {
  // A null path becomes an empty one, which on_context_menu takes as "no report".
  auto* policy = new MenuPolicy{developer_tools, report_path != nullptr ? report_path : ""};
  // The destroy notify frees the policy when the handler goes, at the latest with the view.
  g_signal_connect_data(view, "context-menu", G_CALLBACK(on_context_menu), policy,
                        [](gpointer data, GClosure*) { delete static_cast<MenuPolicy*>(data); },
                        GConnectFlags{});
}

OutsideLinks::OutsideLinks() {
  for (const ToolInfo& tool : tool_catalog()) {
    // An unparsable homepage must stay out. Its normalised form is the empty string, and with that
    // in the set, allows() would accept every web address that fails to parse.
    std::string page = normalised(tool.homepage.c_str());
    if (!page.empty()) pages_.insert(std::move(page));
  }
}

bool OutsideLinks::allows(const char* uri) const {
  if (uri == nullptr) return false;
  if (std::strncmp(uri, "https://", 8) != 0 && std::strncmp(uri, "http://", 7) != 0) return false;
  // The whole address has to match: a page below a homepage, or the homepage with a query added,
  // is refused.
  return pages_.count(normalised(uri)) != 0;
}

}  // namespace orvanta::shell

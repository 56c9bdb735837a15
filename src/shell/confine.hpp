// What the web view may reach beyond the page: no network, no downloads, a
// context menu for editing only, and links out to the catalog's own pages.
#pragma once

#include <webkit2/webkit2.h>

#include <set>
#include <string>

namespace orvanta::shell {

// The page is compiled in and needs no network. Every request the web view
// would send, whatever started it, is routed to a proxy at 0.0.0.0 port 0, an
// address nothing can listen on, so no host name is looked up and no
// connection is made; link preconnect, prefetch and DNS prefetch are off too.
void cut_off_network(WebKitWebContext* context);

// Downloads are cancelled as they start, whatever started them.
void refuse_downloads(WebKitWebContext* context);

// Settings that keep the page to itself: no WebRTC, none of the link hints
// that reach out; the inspector only where `developer_tools` is set.
void restrict_settings(WebKitWebView* view, bool developer_tools);

// The context menu keeps cut, copy, paste and select all (and the
// inspector where `developer_tools` is set). When `report_path` is given
// (test builds), the stock actions of every menu shown are appended to it as
// one line of action names.
void trim_context_menus(WebKitWebView* view, bool developer_tools, const char* report_path);

// The addresses a click may open in the user's browser: the homepages of the
// catalog's tools, compared in their normalised form.
class OutsideLinks {
 public:
  OutsideLinks();
  bool allows(const char* uri) const;

 private:
  std::set<std::string> pages_;
};

}  // namespace orvanta::shell

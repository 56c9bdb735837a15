// The page's bridge to the back end: invokes come in from the page's isolated
// relay and go to the dispatcher; events go out to the page in batches.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "core/catalog/language.hpp"
#include "protocol/dispatch.hpp"
#include "shell/event_queue.hpp"

namespace orvanta::shell {

class Bridge {
 public:
  Bridge(Dispatcher& dispatcher, bool automation)
      : dispatcher_(dispatcher), automation_(automation) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A content manager with the page's bridge script and the relay installed,
  // and invokes routed here. The page is told `language` as its first guess.
  WebKitUserContentManager* create_content_manager(Language language);
  // Main thread: the language the page is told when it loads next.
  void set_language(Language language);
  // The view events are delivered to; set once, before the page loads.
  void attach(WebKitWebView* view) { view_ = view; }

  // From any thread. Waits while the page is behind by a full queue, so a
  // task's output is held back by its pipe rather than by our memory.
  void emit(const std::string& name, const std::string& payload);

  // The window has gone: from now on events are dropped and nobody waits.
  void close();

 private:
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
  void add_scripts(Language language);
  void schedule_flush();
  void flush_events();

  Dispatcher& dispatcher_;
  const bool automation_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;  // the view holds it
  EventQueue events_;
  std::atomic<bool> flush_scheduled_{false};
  int deliveries_in_flight_ = 0;  // main thread only
};

}  // namespace orvanta::shell

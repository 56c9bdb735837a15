/*
 * Hooks a view's load signal to time painting, fills a window with a fixed page, and echoes one
 * invoke. The timing finishes in later main-loop callbacks, so its hook must be connected before
 * the load ends, whereas the echo replies inside the call from on_invoke.
 */
#include "shell/bench_probes.hpp"

#include <time.h>

#include <cstdio>

#include "shell/gobject_ptr.hpp"

namespace orvanta::shell {

void report_first_paint(WebKitWebView* view, long long start_ns) {
  // Static because the callbacks below become plain C function pointers and cannot capture; a
  // later call replaces the value for every view.
  static long long start = 0;
  start = start_ns;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     // The first frame callback runs before that frame is painted, so the promise
                     // waits for a second one.
                     webkit_web_view_call_async_javascript_function(
                         v,
                         "await new Promise((r) => requestAnimationFrame(() => "
                         "requestAnimationFrame(r)));",
                         -1, nullptr, nullptr, nullptr, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer) {
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, nullptr);
                           if (value != nullptr) g_object_unref(value);
                           timespec now{};
                           clock_gettime(CLOCK_MONOTONIC, &now);
                           // In nanoseconds: a start of 2000000000 and a reading of 2350000000
                           // print "painted 350.000 at 2350.000".
                           const long long at = now.tv_sec * 1000000000LL + now.tv_nsec;
                           // Since start_ns, and on the monotonic clock: the bench
                           // times both the app and its floor from their exec.
                           std::printf("painted %.3f at %.3f\n", (at - start) / 1e6, at / 1e6);
                           // A piped stdout is block-buffered, so without this a reader could wait
                           // until exit.
                           std::fflush(stdout);
                         },
                         nullptr);
                   }),
                   nullptr);
}

WebKitWebView* show_bare_page(GtkWidget* window) {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  // The container takes over the view's floating reference, so the returned pointer is borrowed.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, "<!doctype html><title>Orvanta</title><p>static</p>", nullptr);
  return view;
}

bool answer_bench_echo(const std::string& name, const std::string& args_text, JSCValue* message,
                       WebKitScriptMessageReply* reply) {
  if (name != "__bench_echo") return false;
  // read_request has already refused text holding a NUL, so c_str() passes all of it.
  const auto value = adopt(jsc_value_new_string(jsc_value_get_context(message), args_text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return true;
}

}  // namespace orvanta::shell

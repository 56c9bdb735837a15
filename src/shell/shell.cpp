/*
 * Runs the application window: a GTK main loop around one web view that shows the built-in page
 * and exchanges messages with it. Calls from the page arrive in on_invoke and go to the
 * dispatcher, and their answers return through run_on_main. Events go the other way: emit queues
 * them, an idle callback runs flush_events, and that hands slices to the page with a cap on how
 * many are unfinished. Callbacks hold a raw pointer to the Shell, so run_app never frees it. The
 * dispatcher and the window have to exist before the web view, whose signal handlers use both.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "core/app_handle.hpp"
#include "core/dispatch.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_scripts.hpp"
#include "shell/event_queue.hpp"

namespace orvanta::shell {
namespace {

constexpr int kWidth = 900, kHeight = 820, kMinWidth = 850, kMinHeight = 650;
// WebKitGTK keeps memory for large evaluated payloads, so events go out in
// slices of about this size. A few slices in flight let the page handle
// several between two frames (each frame lays the console out again) while
// still holding back a burst the page cannot keep up with.
constexpr std::size_t kEventSliceBytes = 64 * 1024;
// At 64 KiB a slice, four in flight are about 256 KiB the page has not finished with. A burst of 1
// MiB, some 16 slices, sends four and then one more as each completes.
constexpr int kSlicesInFlight = 4;
// Without 'unsafe-inline', scripts and styles written into the page's markup are refused, so they
// have to be files of the page's own origin. Only images may also come from data: addresses.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Runs fn on the thread that owns the default main context, which is the one inside gtk_main. The
// copy on the heap outlives this call when a worker makes it, and the destroy notifier frees it
// after its single run. Called on the main thread, fn may run before this returns.
void run_on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool starts_with(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool is_app_uri(const char* uri) {
  return uri != nullptr && (std::strcmp(uri, kAppOrigin) == 0 || starts_with(uri, kAppUrl));
}

// The schemes on_decide_policy may hand to the user's browser; file:, mailto: and a null address
// give false.
bool is_web_uri(const char* uri) {
  return starts_with(uri, "https://") || starts_with(uri, "http://");
}

// Our own icon, drawn rather than shipped: a rounded tile with a prompt.
GdkPixbuf* draw_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // Every measure is a fraction of the size, so one drawing serves all icon sizes: at 64 pixels
  // the corner radius is 14.08 and the stroke below 5.12 wide.
  const double s = size, r = s * 0.22;
  cairo_new_sub_path(cr);
  // Cairo's y axis points down, so -M_PI / 2 is the top of a circle and the arcs run clockwise
  // from the top right corner. Cairo joins each arc to the one before with a straight line, which
  // draws the tile's edges.
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, s, s);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.16, 0.44, 0.96);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.45, 0.20, 0.85);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.08);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, s * 0.28, s * 0.32);
  cairo_line_to(cr, s * 0.46, s * 0.50);
  cairo_line_to(cr, s * 0.28, s * 0.68);
  cairo_move_to(cr, s * 0.54, s * 0.70);
  cairo_line_to(cr, s * 0.74, s * 0.70);
  cairo_stroke(cr);
  cairo_pattern_destroy(fill);
  cairo_destroy(cr);
  // The pixbuf gets its own copy of the pixels, so the surface can go; the caller owns the pixbuf.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

// Ties the window, the web view and the dispatcher together. Signal handlers, idle callbacks and
// pending JavaScript calls keep this object's bare address, so it must neither move nor be
// destroyed while any of them can still run.
class Shell {
 public:
  explicit Shell(const Options& options) : options_(options) {}

  int run();

 private:
  int run_bare();
  void report_first_paint();
  void create_window();
  void create_web_view();
  void emit(const std::string& name, const std::string& payload);
  void schedule_flush();
  void flush_events();

  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // window.open creates nothing
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  Options options_;
  GtkWidget* window_ = nullptr;
  // Borrowed: the view starts with a floating reference, which the window takes over in
  // gtk_container_add.
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  EventQueue events_;
  // True from the moment a flush is queued until it starts, so a burst of events costs one idle
  // callback.
  std::atomic<bool> flush_scheduled_{false};
  int deliveries_in_flight_ = 0;  // main thread only
};

// Looks the request's path up among the assets and finishes the request before returning, with the
// asset or with a not-found error.
void Shell::serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset = lookup_asset(path != nullptr ? path : "");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->bytes.size();
  // The bytes move to a heap string that the GBytes uses in place and deletes with its last
  // reference. The size had to be read before the move.
  auto* owned = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size,
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  // Once headers are set WebKit ignores the separate content-type call, so
  // the type travels in the headers too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  // The response takes the headers over, which is why they are not released below with the local
  // references to the response, stream and bytes.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Receives one call from the page, as an object whose cmd and args are both strings, args being
// JSON text. TRUE tells WebKit the message is handled, even when the answer comes later.
gboolean Shell::on_invoke(WebKitUserContentManager*, JSCValue* message,
                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  // Both stay empty unless the message has the expected shape. Empty text does not parse, and
  // parsing without exceptions yields a discarded value, so a misshapen message ends at the
  // "invalid request" reply.
  std::string name, args_text;
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_string(cmd) && jsc_value_is_string(args)) {
      char* c = jsc_value_to_string(cmd);
      char* a = jsc_value_to_string(args);
      name = c;
      args_text = a;
      g_free(c);
      g_free(a);
    }
    g_object_unref(cmd);
    g_object_unref(args);
  }
  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
  // Test builds measure the bridge itself against this: answered at once,
  // on the main thread, without the dispatcher.
  if (self->options_.automation && name == "__bench_echo") {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), args_text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
  }
  if (name.empty() && args.is_discarded()) {
    webkit_script_message_reply_return_error_message(reply, "invalid request");
    return TRUE;
  }
  if (args.is_discarded()) args = nlohmann::json::object();

  // The answer can come after this handler has returned, so the reply and the context each need a
  // reference of their own until then.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(message);
  g_object_ref(context);
  // The references are dropped inside the callback, so it has to be called exactly once: without a
  // call they leak, and a second call would release them twice.
  self->dispatcher_->dispatch(name, std::move(args), [reply, context](Reply r) {
    // Workers only hand the answer over; WebKit is touched on the main thread.
    run_on_main([reply, context, r = std::move(r)] {
      if (r) {
        JSCValue* value = jsc_value_new_string(context, r.value().c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, r.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  return TRUE;
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
  // FALSE leaves responses to WebKit's default. It also has to come first, because only the two
  // remaining kinds, navigation and new window, are navigation decisions that the cast below
  // accepts.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<Shell*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only a navigation of the view itself may go to the app's address. The same address asked for
  // as a new window falls through and is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link the user clicked to a web page opens in the user's browser; the
  // window itself only ever shows the app.
  if (is_web_uri(uri) && webkit_navigation_action_is_user_gesture(action)) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(self->window_), uri, GDK_CURRENT_TIME, &error)) {
      g_clear_error(&error);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Describes the app to the automation session, then answers its request for a web view with the
// existing one, so a driver works on the real window.
void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Orvanta");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<Shell*>(self)->view_;
                   }),
                   data);
}

// The event is queued before the flush is scheduled, so the flush that follows is sure to find it.
void Shell::emit(const std::string& name, const std::string& payload) {
  events_.push(name, payload);
  schedule_flush();
}

void Shell::schedule_flush() {
  // Only the caller that turns the flag from false to true adds the idle callback; the others rely
  // on the one already pending. Both the exchange and g_idle_add work from any thread.
  if (!flush_scheduled_.exchange(true)) {
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<Shell*>(self)->flush_events();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void Shell::flush_events() {
  // Cleared before the queue is read: an event pushed after the read then schedules a new flush.
  // Cleared afterwards, it could leave that event waiting until another one came.
  flush_scheduled_ = false;
  // A delivery that completes flushes again, so at the limit there is nothing to do.
  if (deliveries_in_flight_ >= kSlicesInFlight) return;
  std::string batch;
  if (!events_.take_batch(batch, kEventSliceBytes)) return;
  ++deliveries_in_flight_;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "batch", "s", batch.c_str());
  // The batch travels as an argument rather than inside the script text, so it needs no escaping.
  // The -1 says the script is null-terminated, and the callback runs once the function's result,
  // or its failure, is known.
  webkit_web_view_call_async_javascript_function(
      view_, kDeliverCall, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Shell*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        g_clear_error(&error);  // a page that is not ready simply misses these events
        --self->deliveries_in_flight_;
        if (!self->events_.empty()) self->schedule_flush();
      },
      this);
  // One flush sends one slice and leaves the rest to a new idle callback, so other main loop work
  // gets its turn. At the limit this chain stops, and a completed delivery starts it again.
  if (!events_.empty()) schedule_flush();
}

void Shell::create_web_view() {
  WebKitWebContext* context = webkit_web_context_get_default();
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // The scheme has to be known to the context before run loads the page from it.
  webkit_web_context_register_uri_scheme(context, "orvanta", serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvanta");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvanta");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Both scripts are injected only into pages of the app's own address, and only in the top frame.
  const char* const allow[] = {"orvanta://app/*", nullptr};
  WebKitUserScript* page = webkit_user_script_new(
      kPageBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  // The relay runs in a separate script world, the one the message handler is registered for. The
  // page's own scripts do not see that handler and have to go through the relay.
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(page);
  webkit_user_script_unref(relay);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         kBridgeWorld);
  // The part after :: is the handler's name, so it has to agree with kHandlerName or no message
  // arrives.
  g_signal_connect(content, "script-message-with-reply-received::orvanta", G_CALLBACK(on_invoke),
                   this);

  // These properties can only be given at construction, which is why the view is made with
  // g_object_new. Automation needs the flag on the view that create-web-view returns.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", options_.automation,
                                       nullptr));
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  // Swapped, so the handler receives window_ as its argument: window.close() in the page destroys
  // the whole window. The pointer is read here, so create_window has to run first.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  // Files dropped on the window neither navigate nor reach the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
}

void Shell::create_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Orvanta");
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  GList* icons = nullptr;
  // The window takes its own references to the icons, so the list and its pixbufs are released
  // afterwards.
  for (int size : {16, 32, 48, 64, 128, 256}) icons = g_list_append(icons, draw_icon(size));
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  g_list_free_full(icons, g_object_unref);
  // Destroying the window ends gtk_main, and with it run.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

// Prints the time from start_ns to the first frames after a finished load. It is connected before
// loading starts, and a later load prints another line.
void Shell::report_first_paint() {
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     // The first animation callback runs before its frame is painted. Waiting for
                     // a second one means a frame has been through rendering in between.
                     webkit_web_view_call_async_javascript_function(
                         view,
                         "await new Promise((r) => requestAnimationFrame(() => "
                         "requestAnimationFrame(r)));",
                         -1, nullptr, nullptr, nullptr, nullptr,
                         [](GObject* v, GAsyncResult* result, gpointer self) {
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(v), result, nullptr);
                           if (value != nullptr) g_object_unref(value);
                           timespec now{};
                           clock_gettime(CLOCK_MONOTONIC, &now);
                           // start_ns has to come from the same monotonic clock. With now at 12.5
                           // s and a start at 12,380,000,000 ns the difference is 120,000,000 ns,
                           // printed as "painted 120.000".
                           const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec -
                                                static_cast<Shell*>(self)->options_.start_ns;
                           std::printf("painted %.3f\n", ns / 1e6);
                           // Output to a pipe is buffered, so without the flush a reader would
                           // wait for the line.
                           std::fflush(stdout);
                         },
                         data);
                   }),
                   this);
}

// Shows a fixed page in the same window without the app handle, dispatcher, scheme or bridge,
// which gives a first paint time to compare the full app with.
int Shell::run_bare() {
  create_window();
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  report_first_paint();
  webkit_web_view_load_html(view_, "<!doctype html><title>Orvanta</title><p>static</p>", nullptr);
  gtk_widget_show_all(window_);
  gtk_main();
  return 0;
}

int Shell::run() {
  if (options_.bare_page) return run_bare();
  // Events emitted before the view exists only wait in the queue: the idle callback that touches
  // view_ cannot run until gtk_main does.
  app_ = std::make_shared<AppHandle>(
      [this](const std::string& name, const std::string& payload) { emit(name, payload); });
  dispatcher_ = std::make_unique<Dispatcher>(app_);
  create_window();
  create_web_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  if (options_.report_first_paint) report_first_paint();
  webkit_web_view_load_uri(view_, kAppUrl);
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  gtk_main();
  return 0;
}

}  // namespace

int run_app(const Options& options) {
  // Unlike gtk_init, this returns false without a display instead of ending the process, so the
  // caller gets a message and a status.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("error while running application: cannot open display\n", stderr);
    return 101;
  }
  // Lives until the process ends: tasks that are still running keep using it.
  static Shell* shell = new Shell(options);
  return shell->run();
}

}  // namespace orvanta::shell

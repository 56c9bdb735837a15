// The desktop window: GTK 3 with a WebKitGTK web view showing the page
// compiled into the executable, connected to the back end's dispatcher.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/app_handle.hpp"
#include "core/dispatch.hpp"
#include "shell/bridge.hpp"
#include "shell/confine.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/scheme.hpp"
#include "shell/shell.hpp"
#ifdef ORVANTA_AUTOMATION
#include "shell/bench_probes.hpp"
#endif

namespace orvanta::shell {
namespace {

constexpr int kWidth = 900, kHeight = 820, kMinWidth = 850, kMinHeight = 650;

#ifdef ORVANTA_AUTOMATION
constexpr bool kDeveloperTools = true;
#else
constexpr bool kDeveloperTools = false;
#endif

// Our own icon, drawn rather than shipped: a rounded tile with a prompt.
GdkPixbuf* draw_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size, r = s * 0.22;
  cairo_new_sub_path(cr);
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
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

class Window {
 public:
  explicit Window(const Options& options)
      : options_(options),
        app_(std::make_shared<AppHandle>([this](const std::string& name,
                                                const std::string& payload) {
          bridge_.emit(name, payload);
        })),
        dispatcher_(app_),
        bridge_(dispatcher_, options.automation) {}

  int run();

 private:
  void create_window();
  void create_web_view();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // window.open creates nothing
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  Options options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<AppHandle> app_;
  Dispatcher dispatcher_;
  Bridge bridge_;
  const OutsideLinks outside_links_;
};

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<Window*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link the user clicked to one of the catalog's pages opens in the user's
  // browser; any other address is refused, so page script cannot turn the
  // user's next click into a request that carries data. The window itself
  // only ever shows the app.
  if (self->outside_links_.allows(uri) && webkit_navigation_action_is_user_gesture(action)) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(self->window_), uri, GDK_CURRENT_TIME, &error)) {
      g_clear_error(&error);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void Window::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Orvanta");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<Window*>(self)->view_;
                   }),
                   data);
}

void Window::create_web_view() {
  WebKitWebContext* context = webkit_web_context_get_default();
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  register_app_scheme(context);
  cut_off_network(context);
  refuse_downloads(context);
  const auto content = adopt(bridge_.create_content_manager());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content.get(),
                                       "is-controlled-by-automation", options_.automation,
                                       nullptr));
  bridge_.attach(view_);
  restrict_settings(view_, kDeveloperTools);
  const char* menu_report = nullptr;
#ifdef ORVANTA_AUTOMATION
  menu_report = std::getenv("ORVANTA_PROBE_CONTEXT_MENU");
#endif
  trim_context_menus(view_, kDeveloperTools, menu_report);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  // Files dropped on the window neither navigate nor reach the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
}

void Window::create_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Orvanta");
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) icons = g_list_append(icons, draw_icon(size));
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  g_list_free_full(icons, g_object_unref);
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

int Window::run() {
  app_->refresh_user_environment_in_background();
  create_window();
#ifdef ORVANTA_AUTOMATION
  if (options_.bare_page) {
    view_ = show_bare_page(window_);
    report_first_paint(view_, options_.start_ns);
    gtk_widget_show_all(window_);
    gtk_main();
    return 0;
  }
#endif
  create_web_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
#ifdef ORVANTA_AUTOMATION
  if (options_.report_first_paint) report_first_paint(view_, options_.start_ns);
#endif
  webkit_web_view_load_uri(view_, kAppUrl);
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  gtk_main();
  // The window has gone, and with it whoever read the events. Tasks that are
  // still running are not cut off: their output is read to its end (and
  // dropped), and the process stays until each has ended.
  bridge_.close();
  gdk_display_flush(gdk_display_get_default());
  app_->tasks().wait_all();
  return 0;
}

}  // namespace

int run_app(const Options& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("error while running application: cannot open display\n", stderr);
    return 101;
  }
  // Lives until the process ends: the dispatcher's workers may still answer.
  static Window* window = new Window(options);
  return window->run();
}

}  // namespace orvanta::shell

// The desktop window: GTK 3 with a WebKitGTK web view showing the page
// compiled into the executable, connected to the back end's dispatcher.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app/app_handle.hpp"
#include "core/catalog/catalog.hpp"
#include "platform/shell_env.hpp"
#include "protocol/dispatch.hpp"
#include "protocol/events.hpp"
#include "core/records/settings.hpp"
#include "shell/app_icon_png.inc"
#include "shell/bridge.hpp"
#include "shell/close_prompt.hpp"
#include "shell/confine.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/history_watch.hpp"
#include "shell/notify.hpp"
#include "shell/rendering.hpp"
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

// The languages the web view asks for and reports to the page
// (Accept-Language, navigator.language); they follow the page's language, not
// setlocale, which may lack the locale the user asked for.
void set_web_languages(Language language) {
  const char* tags[] = {language == Language::Zh ? "zh-CN" : "en-US", nullptr};
  webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), tags);
}

// From any thread: the language the settings now choose, applied on the main
// thread to the web view and to what the page is told when it loads.
void follow_language_of(const Settings& settings, Bridge* bridge) {
  struct Change {
    Bridge* bridge;
    Language language;
  };
  g_idle_add(+[](gpointer data) -> gboolean {
    const std::unique_ptr<Change> change(static_cast<Change*>(data));
    set_web_languages(change->language);
    change->bridge->set_language(change->language);
    return G_SOURCE_REMOVE;
  }, new Change{bridge, settings.language.value_or(settings.system_language)});
}

// The application icon from its one source (tools/icons/app_icon.py), or
// nullptr should an image not decode.
GdkPixbuf* load_icon(const AppIconPng& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data, png.length, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

class Window {
 public:
  explicit Window(const Options& options)
      : options_(options),
        app_(make_app([this](const std::string& name,
                                                const std::string& payload) {
          bridge_.emit(name, payload);
        })),
        dispatcher_(app_),
        bridge_(dispatcher_, options.automation) {
    // The web view speaks the language the settings choose, told as a value.
    app_->set_settings_observer(
        [this](const Settings& settings) { follow_language_of(settings, &bridge_); });
    // The page hears of every task as ever; the desktop hears of a task that
    // ends while the window is not in front.
    app_->set_task_observer([wire = wire_events(*app_), this](const TaskEvent& event) {
      wire(event);
      keep_track(event);
      const Language language = effective_language();
      if (auto notice = notice_of(event, language)) {
        // Kept running without the window: the main loop has gone, this thread tells.
        if (window_gone_) {
          notify_unless_focused(nullptr, *notice, language, true);
          return;
        }
        auto* call = new std::pair<Window*, Notice>(this, std::move(*notice));
        g_idle_add(+[](gpointer data) -> gboolean {
          const std::unique_ptr<std::pair<Window*, Notice>> call(static_cast<std::pair<Window*, Notice>*>(data));
          if (!call->first->window_gone_) {
            notify_unless_focused(GTK_WINDOW(call->first->window_), call->second, effective_language());
          }
          return G_SOURCE_REMOVE;
        }, call);
      }
    });
  }

  int run();

 private:
  // Any thread: what each running task is, for the question on closing.
  void keep_track(const TaskEvent& event) {
    const std::lock_guard<std::mutex> lock(running_mutex_);
    if (const auto* started = std::get_if<TaskStarted>(&event)) {
      running_[started->task_id] = {started->kind, started->tool_id};
    } else if (const auto* ended = std::get_if<TaskEnded>(&event)) {
      running_.erase(ended->task_id);
    } else if (const auto* failed = std::get_if<TaskFailed>(&event)) {
      running_.erase(failed->task_id);
    }
  }
  std::vector<RunningTask> running_tasks(const std::vector<TaskId>& ids);
  // A notice's action: the window comes to the front at the tool.
  void show_tool(const std::string& tool_id);

  void create_window();
  void create_web_view();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // window.open creates nothing
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  Options options_;
  GtkWidget* window_ = nullptr;
  std::atomic<bool> window_gone_{false};
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<AppHandle> app_;
  Dispatcher dispatcher_;
  Bridge bridge_;
  const OutsideLinks outside_links_;
  std::mutex running_mutex_;
  std::map<TaskId, std::pair<TaskKind, std::string>> running_;  // guarded by running_mutex_
  std::unique_ptr<HistoryWatch> history_watch_;
};

std::vector<RunningTask> Window::running_tasks(const std::vector<TaskId>& ids) {
  const Language language = effective_language();
  const ToolCatalog& catalog = tool_catalog(language);
  const std::lock_guard<std::mutex> lock(running_mutex_);
  std::vector<RunningTask> tasks;
  for (const TaskId id : ids) {
    const auto it = running_.find(id);
    if (it == running_.end()) {
      tasks.push_back({TaskKind::Install, ""});
      continue;
    }
    const ToolInfo* tool = find_tool(catalog, it->second.second);
    tasks.push_back({it->second.first, tool != nullptr ? tool->name : it->second.second});
  }
  return tasks;
}

void Window::show_tool(const std::string& tool_id) {
  if (window_gone_) return;
  gtk_window_present(GTK_WINDOW(window_));
  app_->emit_text(kShowTool, show_tool_payload(tool_id));
}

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
    // The browser starts with the user's environment, without what this
    // process chose for its own web view.
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(self->window_));
    gdk_app_launch_context_set_timestamp(launch, GDK_CURRENT_TIME);
    for (const std::string& name : platform::own_variable_names()) {
      g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(launch), name.c_str());
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch), &error)) g_clear_error(&error);
    g_object_unref(launch);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void Window::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Orvanta");
  webkit_application_info_set_version(info, ORVANTA_VERSION_MAJOR, ORVANTA_VERSION_MINOR,
                                      ORVANTA_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<Window*>(self)->view_;
                   }),
                   data);
}

// The user closes the window (not the page, nor the automation's Close
// Window): while tasks run they choose what becomes of them. Kept running,
// the process stays until they end, as it always has.
gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  InstallState& state = self->app_->install_state();
  const std::vector<TaskId> running = state.running_ids();
  if (running.empty()) return FALSE;
  switch (ask_about_running_tasks(GTK_WINDOW(self->window_), self->running_tasks(running), effective_language())) {
    case CloseChoice::KeepRunning:
      return FALSE;
    case CloseChoice::CancelAndQuit:
      // A task that ended meanwhile has left the table; its cancel finds nothing.
      for (const TaskId id : running) (void)state.cancel_task(id);
      return FALSE;
    case CloseChoice::GoBack:
      break;
  }
  return TRUE;
}

void Window::create_web_view() {
  WebKitWebContext* context = webkit_web_context_get_default();
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  register_app_scheme(context);
  const Language language = effective_language();
  set_web_languages(language);
  cut_off_network(context);
  refuse_downloads(context);
  const auto content = adopt(bridge_.create_content_manager(language));
  add_desktop_fonts(content.get());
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
  // The window's title is the page's, which speaks the page's language.
  g_signal_connect(view_, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*,
                                                          gpointer window) {
                     const char* title = webkit_web_view_get_title(view);
                     gtk_window_set_title(GTK_WINDOW(window),
                                          title != nullptr && *title != '\0' ? title : "Orvanta");
                   }),
                   window_);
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
  for (const AppIconPng& png : kAppIconPngs) {
    if (GdkPixbuf* icon = load_icon(png)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  g_list_free_full(icons, g_object_unref);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Window*>(self)->window_gone_ = true;
                     gtk_main_quit();
                   }), this);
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
  on_notice_action([this](const std::string& tool_id) { show_tool(tool_id); });
  history_watch_ = std::make_unique<HistoryWatch>(app_->history(), [this](const std::vector<std::string>& tools) {
    app_->emit_text(kHistoryChanged, history_changed_payload(tools));
  });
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
  choose_tile_painting();
  interpret_scripts();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("error while running application: cannot open display\n", stderr);
    return 101;
  }
  // Lives until the process ends: the dispatcher's workers may still answer.
  static Window* window = new Window(options);
  return window->run();
}

}  // namespace orvanta::shell

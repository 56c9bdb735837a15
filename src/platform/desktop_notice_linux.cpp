/*
 * Sends a notice over D-Bus through GLib and waits for the user's answer to it. Connecting finds
 * the session bus, gives the connection a main context of its own, has the service started and
 * records its owner's unique name. Showing a notice returns the id against which the wait matches
 * the service's signals. The signal callbacks fill an Answer on the waiting call's stack while
 * that call iterates the context. The context is the thread's default from connecting until
 * destruction, so the object must be used and destroyed on the thread that connected.
 */
#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/desktop_notice.hpp"

namespace orvanta::platform {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// In milliseconds, and for each call: connecting makes two such calls, which can together take ten
// seconds.
constexpr int kCallLimitMs = 5000;

// Takes ownership of the error and frees it, so the caller must not use it afterwards. The message
// is copied first.
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The address of the session's bus, where the session has one.
std::optional<std::string> session_address() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return std::string(address);
  // The fallback is the socket named "bus" in the runtime directory: /run/user/1000 gives
  // unix:path=/run/user/1000/bus. It counts only if it exists, so a session without a bus is
  // reported at once.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return std::nullopt;
  gchar* socket = g_build_filename(runtime, "bus", nullptr);
  const bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
  std::string found = std::string("unix:path=") + socket;
  g_free(socket);
  if (!there) return std::nullopt;
  return found;
}

// Shared between the wait and its signal callbacks: decided ends the wait, and chosen tells
// whether the default action was the reason.
struct Answer {
  std::uint32_t id = 0;
  bool decided = false;
  bool chosen = false;
};

class GioNoticeService final : public NoticeService {
 public:
  GioNoticeService(GMainContext* context, GDBusConnection* bus, std::string owner)
      : context_(context), bus_(bus), owner_(std::move(owner)) {}
  // The connection goes before the context that serves it. The pop must run on the thread that
  // pushed the context, with that context on top of its stack.
  ~GioNoticeService() override {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  Result<std::uint32_t> show(const DesktopNotice& notice) override {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions travel as pairs of key and label. The key "default" is the one on_invoked compares
    // with; an empty label leaves the array empty.
    if (!notice.action_label.empty()) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", notice.action_label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("orvanta"));
    // A service that reads markup would take a "<" in a version or a name as a tag.
    std::string body = notice.body;
    if (has_capability("body-markup")) {
      gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
      body = escaped;
      g_free(escaped);
    }
    GError* error = nullptr;
    // The 0 replaces no earlier notice and the -1 leaves the display time to the service.
    // g_variant_new consumes both builders, so they need no clearing. The expected type "(u)"
    // turns a reply of another shape into an error, before it is unpacked.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kName, kPath, kName, "Notify",
        g_variant_new("(susssasa{sv}i)", "Orvanta", 0u, "orvanta", notice.summary.c_str(),
                      body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &error);
    if (reply == nullptr) {
      return Err{ErrorCode::NotifyFailed,
                 "The notification service did not answer: " + error_text(error)};
    }
    std::uint32_t id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
  }

  bool offers_actions() override { return has_capability("actions"); }

  bool wait_for_default_action(std::uint32_t id, std::chrono::milliseconds limit,
                               const std::function<bool()>& stop) override {
    // Both subscriptions hold this object's address, so they must be removed before the function
    // returns.
    Answer answer;
    answer.id = id;
    // The service's own unique name: a well-known name can be claimed by
    // anyone once it is free, a unique name cannot.
    const guint invoked = g_dbus_connection_signal_subscribe(
        bus_, owner_.c_str(), kName, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_invoked, &answer, nullptr);
    const guint closed = g_dbus_connection_signal_subscribe(
        bus_, owner_.c_str(), kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_closed, &answer, nullptr);
    bool timed_out = false;
    GSource* timer =
        g_timeout_source_new(static_cast<guint>(std::min<std::int64_t>(limit.count(), G_MAXUINT)));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    // Attached to the private context because the loop below runs that one; on the global default
    // context the timer would not fire here.
    g_source_attach(timer, context_);
    // Wakes the loop to ask `stop`.
    GSource* tick = g_timeout_source_new(250);
    // The callback has no work of its own. The iteration blocks until some source is ready, so
    // without this one `stop` would be asked only when a signal or the time limit came.
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    // A closed connection also ends the wait, since no answer can come through it any more; chosen
    // is then still false.
    while (!answer.decided && !timed_out && !g_dbus_connection_is_closed(bus_) && !stop()) {
      g_main_context_iteration(context_, TRUE);
    }
    // Destroying the timer after it fired is harmless, as it only detaches the source. The unref
    // then drops the reference held since its creation.
    for (GSource* source : {timer, tick}) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    g_dbus_connection_signal_unsubscribe(bus_, invoked);
    g_dbus_connection_signal_unsubscribe(bus_, closed);
    return answer.chosen;
  }

 private:
  static void on_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    // Unpacking with a format that does not fit the value is a programming error in GLib, so the
    // shape is checked first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    // The service also announces answers to other programs' notices, which must not end this wait.
    if (id != answer->id) return;
    answer->decided = true;
    // Another key still decides the notice, but as not chosen. The key is borrowed from parameters
    // and must not be freed.
    answer->chosen = std::strcmp(key, "default") == 0;
  }

  static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // Leaves chosen alone: a service may close the notice right after a click, and that click must
    // still count.
    if (id == answer->id) answer->decided = true;
  }

  bool has_capability(const char* name) {
    if (!capabilities_) {
      // The list is created before the call, so a failed call leaves it empty and is not repeated.
      // Otherwise a silent service could cost five seconds at each question.
      capabilities_.emplace();
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, kName, kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
          G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
      if (reply != nullptr) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(as)", &iter);
        const gchar* cap = nullptr;
        while (g_variant_iter_next(iter, "&s", &cap)) capabilities_->emplace_back(cap);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
      }
    }
    for (const std::string& c : *capabilities_) {
      if (c == name) return true;
    }
    return false;
  }

  GMainContext* context_;
  GDBusConnection* bus_;
  // The unique name the bus gave the service, of the form ":1.42". A service restarted later has
  // another one, and its signals do not reach the subscriptions.
  std::string owner_;
  std::optional<std::vector<std::string>> capabilities_;
};

}  // namespace

Result<std::unique_ptr<NoticeService>> NoticeService::connect() {
  const std::optional<std::string> address = session_address();
  if (!address)
    return Err{ErrorCode::NotifyFailed, "No session bus: the desktop cannot be notified"};
  // A context of this connection's own, so that its signals are read here
  // and nowhere else.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // Undoes the push and the creation of the context. Failures from here on must return through it,
  // or the thread keeps a default context nobody runs.
  const auto give_up = [context](const std::string& why) -> Result<std::unique_ptr<NoticeService>> {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return Err{ErrorCode::NotifyFailed, why};
  };
  GError* error = nullptr;
  // The second flag makes GLib introduce itself to the bus with Hello, without which the bus would
  // not route its calls.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr)
    return give_up("No session bus: the desktop cannot be notified (" + error_text(error) + ")");
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // A service the bus starts on demand (most daemons outside a full
  // desktop) has no owner until it is asked to start.
  GVariant* started = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", g_variant_new("(su)", kName, 0u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
  // The outcome is not examined: a service already running and one that cannot start are told
  // apart by the owner query that follows.
  if (started != nullptr) g_variant_unref(started);
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs,
      nullptr, &error);
  if (owner == nullptr) {
    g_object_unref(bus);
    return give_up("The notification service did not answer: " + error_text(error));
  }
  const gchar* unique = nullptr;
  g_variant_get(owner, "(&s)", &unique);
  // Copied before the reply is released, because unique points into it.
  std::string owner_name = unique;
  g_variant_unref(owner);
  return std::unique_ptr<NoticeService>(new GioNoticeService(context, bus, std::move(owner_name)));
}

}  // namespace orvanta::platform

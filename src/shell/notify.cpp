/*
 * Turns the end of a task into a desktop notice and shows it over the session bus when the window
 * isn't active. notice_of picks the events worth a notice and words them in the user's language;
 * notify_unless_focused sends the result to the notification service. For a notice with a window
 * and a tool, the id in the service's reply is stored against the tool, so that a later click can
 * be led back to it through the function set with on_notice_action. That table and function live
 * in one Shown object, used without a lock from the main thread.
 */
#include "shell/notify.hpp"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <utility>
#include <variant>

#include "core/catalog/catalog.hpp"

namespace orvanta::shell {
namespace {

// The noun of a task kind, as the window's title and console use it.
const char* noun_of(TaskKind kind, bool zh) {
  switch (kind) {
    case TaskKind::Install: return zh ? "安装" : "install";
    case TaskKind::Uninstall: return zh ? "卸载" : "uninstall";
    case TaskKind::Update: return zh ? "更新" : "update";
    case TaskKind::Downgrade: return zh ? "降级" : "downgrade";
    case TaskKind::Reinstall: return zh ? "重新安装" : "reinstall";
    case TaskKind::Rollback: return zh ? "回滚" : "roll-back";
  }
  // Reached only by a value outside the enumerators, which is then worded as an install.
  return zh ? "安装" : "install";
}

}  // namespace

std::string task_noun(TaskKind kind, Language language) { return noun_of(kind, language == Language::Zh); }

namespace {

// A tool that the catalog doesn't list goes by its id, so a notice always has something to call
// it.
std::string name_of(const std::string& tool_id, Language language) {
  const ToolCatalog& catalog = tool_catalog(language);
  const ToolInfo* tool = find_tool(catalog, tool_id);
  return tool != nullptr ? tool->name : tool_id;
}

// A success's words: the tool, what the verdict says happened to it and, when
// the copy that runs now answers with one, its version.
std::string success_summary(Outcome outcome, const std::string& name, const std::string& version, bool zh) {
  // The space is part of `v`, so a missing version leaves no gap: with "1.2" the text is "X 1.2
  // installed" or "X updated to 1.2", without it "X installed" or "X updated".
  const std::string v = version.empty() ? "" : " " + version;
  switch (outcome) {
    case Outcome::Installed: return zh ? name + v + " 安装完成" : name + v + " installed";
    case Outcome::Reinstalled: return zh ? name + v + " 重新安装完成" : name + v + " reinstalled";
    case Outcome::Updated:
      return zh ? name + " 已更新" + (v.empty() ? "" : "到" + v) : name + " updated" + (v.empty() ? "" : " to" + v);
    case Outcome::Downgraded:
      return zh ? name + " 已降级" + (v.empty() ? "" : "到" + v) : name + " downgraded" + (v.empty() ? "" : " to" + v);
    case Outcome::RolledBack:
      return zh ? name + " 已回滚" + (v.empty() ? "" : "到" + v) : name + " rolled back" + (v.empty() ? "" : " to" + v);
    case Outcome::Uninstalled: return zh ? name + " 卸载完成" : name + " uninstalled";
    default: break;
  }
  return name;
}

}  // namespace

namespace {

// Words each outcome as a summary and a body, and leaves tool_id for ended_notice to fill in.
// Outcomes that need explaining return from the switch; the rest fall through to the success
// wording below it.
Notice words_of(const TaskEnded& e, const std::string& name, Language language) {
  const bool zh = language == Language::Zh;
  const std::string kind = noun_of(e.kind, zh);
  // Null when no copy runs after the task; the version is then empty, just as when the copy
  // reports none.
  const ToolCopy* now = running_copy(e.copies_after);
  const std::string version = now != nullptr ? now->version.value_or("") : "";
  const std::string doctor = zh ? "详情见 Orvanta 中此工具的诊断。" : "See the tool's diagnosis in Orvanta.";
  switch (e.outcome) {
    case Outcome::Cancelled:
      return {zh ? name + " " + kind + "已取消" : name + " " + kind + " cancelled", ""};
    case Outcome::Failed: {
      // A failure without an exit code is shown as "exit ?".
      const std::string code = e.exit_code ? std::to_string(*e.exit_code) : "?";
      return {zh ? name + " " + kind + "失败（exit " + code + "）" : name + " " + kind + " failed (exit " + code + ")",
              zh ? "详情见 Orvanta 的输出。" : "See Orvanta's output for why."};
    }
    case Outcome::Unchanged:
      return {zh ? name + " " + kind + "未改变任何副本" : name + " " + kind + " changed nothing",
              (zh ? "运行的仍是原来的副本。" : "The copy that runs is the one that ran before. ") + doctor};
    case Outcome::Hidden:
      return {zh ? name + " " + kind + "未生效：另一个副本先运行" : name + " " + kind + " did not take effect: another copy runs first",
              doctor};
    case Outcome::NotFound:
      return {zh ? name + " " + kind + "后找不到命令" : name + " " + kind + " ended, but its command is not found",
              doctor};
    // For an update that expected 2.0 while 1.9 still answers, the summary is "X update: 1.9 runs
    // instead of 2.0". Either side becomes "?" when it isn't known.
    case Outcome::WrongVersion: {
      const std::string expected = e.expected_version.value_or("?");
      const std::string found = version.empty() ? "?" : version;
      return {zh ? name + " " + kind + "后运行的是 " + found + "，而不是 " + expected
                 : name + " " + kind + ": " + found + " runs instead of " + expected,
              doctor};
    }
    default: break;
  }
  std::string body;
  if (now != nullptr) body = (zh ? "运行的副本：" : "The copy that runs: ") + now->path;
  // After an uninstall the summary gives no version, but a copy that still runs is named in the
  // body by its path.
  return {success_summary(e.outcome, name, e.outcome == Outcome::Uninstalled ? "" : version, zh), body};
}

}  // namespace

// The id is set here once, for every return path of words_of. Without it notify_unless_focused
// would offer no action on the notice.
Notice ended_notice(const TaskEnded& e, const std::string& name, Language language) {
  Notice notice = words_of(e, name, language);
  notice.tool_id = e.tool_id;
  return notice;
}

// For the notice's body, which the service may read as markup: ampersands and angle brackets in a
// path or an error message have to arrive as plain characters. The summary is sent unescaped.
std::string notice_markup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

// Gives nothing for events that don't end a task, so a caller can pass in every event it gets.
std::optional<Notice> notice_of(const TaskEvent& event, Language language) {
  if (const auto* ended = std::get_if<TaskEnded>(&event)) {
    return ended_notice(*ended, name_of(ended->tool_id, language), language);
  }
  // The rfind from position 0 matches only at the start of the message, so the same words further
  // on don't count.
  if (const auto* failed = std::get_if<TaskFailed>(&event)) {
    // A start that failed is answered in the window at once; only a task
    // that ran can end while the user is away.
    if (failed->message.rfind("Wait failed", 0) != 0) return std::nullopt;
    const bool zh = language == Language::Zh;
    const std::string name = name_of(failed->tool_id, language);
    const std::string kind = noun_of(failed->kind, zh);
    // The body is the failure's own message, in whatever language it was written.
    return Notice{zh ? name + " " + kind + "失败" : name + " " + kind + " failed", failed->message, failed->tool_id};
  }
  return std::nullopt;
}

namespace {

// The session bus, when the session has one. Without one GIO would launch a
// bus of its own for the display, which would outlive the app.
GDBusConnection* session_bus() {
  // An empty address counts as unset. The socket named "bus" in the runtime directory is then the
  // only other sign of a bus, and without it the result is null.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return nullptr;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (!there) return nullptr;
  }
  // Also null when the connection fails; the error itself is not kept.
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

}  // namespace

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Main thread only: the tool of each notice this process showed for its
// window, by the service's id of it, until the service closes it.
struct Shown {
  std::map<std::uint32_t, std::string> tools;
  std::function<void(const std::string&)> open;
  bool subscribed = false;
};

// Created on first use and never deleted, so no destructor at exit can take it away from a bus
// callback.
Shown& shown() {
  static Shown* s = new Shown;
  return *s;
}

// The service's signals about our notices. The bus delivers them only from
// the name's owner, so another client of the session bus cannot pose as it.
void subscribe_once(GDBusConnection* bus) {
  Shown& s = shown();
  if (s.subscribed) return;
  // Subscribing twice would run each handler twice, and one click would call `open` two times.
  s.subscribed = true;
  g_dbus_connection_signal_subscribe(
      bus, kService, kService, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer) {
        // The type is checked before unpacking, because g_variant_get requires a format that fits
        // the value.
        if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const gchar* action = nullptr;
        // "&s" borrows the string from `args`, so `action` is valid only within this callback.
        g_variant_get(args, "(u&s)", &id, &action);
        Shown& s = shown();
        const auto it = s.tools.find(id);
        // An id that isn't in the table belongs to another program's notice, or to one of ours
        // that isn't recorded.
        if (it == s.tools.end() || g_strcmp0(action, "default") != 0) return;
        // Copied, so the name stays valid even if `open` leads to the entry being changed or
        // erased.
        const std::string tool = it->second;
        if (s.open) s.open(tool);
      },
      nullptr, nullptr);
  g_dbus_connection_signal_subscribe(
      bus, kService, kService, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer) {
        if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0, reason = 0;
        g_variant_get(args, "(uu)", &id, &reason);
        // Forgetting closed notices keeps the table small, and keeps an id that the service uses
        // again from leading to the old tool.
        shown().tools.erase(id);
      },
      nullptr, nullptr);
}

}  // namespace

// Replaces the function set before. It is looked up at the time of the click, so it also serves
// notices already on the screen.
void on_notice_action(std::function<void(const std::string& tool_id)> open) { shown().open = std::move(open); }

void notify_unless_focused(GtkWindow* window, const Notice& notice, Language language, bool wait) {
  if (window != nullptr && gtk_window_is_active(window)) return;
  // Looked up once per process, at the first notice that has to be shown. A null result is kept
  // too, so a bus that appears later isn't used.
  static GDBusConnection* bus = session_bus();
  if (bus == nullptr) return;
  // Without a window there is nothing to open.
  const bool action = window != nullptr && !notice.tool_id.empty();
  // Subscribed before the notice is sent, so that no click on it can come too early.
  if (action) subscribe_once(bus);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (action) {
    // Actions go in pairs of key and label. "default" is the key the service reports for a click
    // on the notice itself, and the one the ActionInvoked handler accepts.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", language == Language::Zh ? "在 Orvanta 中查看" : "Show in Orvanta");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("orvanta"));
  // The 0 asks for a new notice instead of replacing one, and -1 leaves the time on screen to the
  // service. Building the value uses up both builders.
  GVariant* args = g_variant_new("(susssasa{sv}i)", "Orvanta", 0u, "orvanta", notice.summary.c_str(),
                                 notice_markup(notice.body).c_str(), &actions, &hints, -1);
  if (wait) {
    // Blocks for up to five seconds, so the service has answered or the call has failed before
    // this returns. The id in the reply isn't recorded, so a click on such a notice opens nothing
    // here.
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "Notify", args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    return;
  }
  // Handed to the callback below, which takes ownership first thing and so frees it on failure as
  // well. Null means that no click has to be followed.
  auto* tool = action ? new std::string(notice.tool_id) : nullptr;
  g_dbus_connection_call(
      bus, kService, kPath, kService, "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::string> tool(static_cast<std::string*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply == nullptr) return;
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        // The service chooses the id, so the entry can be made only once its reply is in.
        if (tool) shown().tools[id] = *tool;
      },
      tool);
}

}  // namespace orvanta::shell

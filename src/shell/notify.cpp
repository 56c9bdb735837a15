#include "shell/notify.hpp"

#include <gio/gio.h>

#include <variant>

#include "core/catalog/catalog.hpp"

namespace orvanta::shell {
namespace {

// The words of a task kind: the noun, and what it did when it succeeded.
struct KindWords {
  const char* noun;
  const char* done;
};

KindWords words_of(TaskKind kind, Language language) {
  const bool zh = language == Language::Zh;
  switch (kind) {
    case TaskKind::Uninstall:
      return zh ? KindWords{"卸载", "卸载完成"} : KindWords{"uninstall", "uninstalled"};
    case TaskKind::Update:
      return zh ? KindWords{"更新", "更新完成"} : KindWords{"update", "updated"};
    case TaskKind::Install:
      break;
  }
  return zh ? KindWords{"安装", "安装完成"} : KindWords{"install", "installed"};
}

std::string name_of(const std::string& tool_id, Language language) {
  const ToolCatalog catalog = build_catalog(language);
  const ToolInfo* tool = find_tool(catalog, tool_id);
  return tool != nullptr ? tool->name : tool_id;
}

// An end that the check after it confirms: the program is there after an
// install or an update (in the version asked for), and gone after an uninstall.
bool succeeded(const TaskEnded& e) {
  if (!e.exit_code || *e.exit_code != 0) return false;
  if (!e.verified) return true;
  if (e.kind == TaskKind::Uninstall) return !e.verified->installed;
  if (!e.verified->installed) return false;
  return !e.expected_version ||
         e.verified->version.value_or("").find(*e.expected_version) != std::string::npos;
}

Notice ended_notice(const TaskEnded& e, Language language) {
  const bool zh = language == Language::Zh;
  const std::string name = name_of(e.tool_id, language);
  const std::string kind = words_of(e.kind, language).noun;
  if (!e.exit_code) return {zh ? name + " " + kind + "已取消" : name + " " + kind + " cancelled", ""};
  if (succeeded(e)) {
    std::string body;
    if (e.verified) body = e.verified->version.value_or("");
    return {name + " " + words_of(e.kind, language).done, body};
  }
  const std::string code = std::to_string(*e.exit_code);
  return {zh ? name + " " + kind + "失败（exit " + code + "）" : name + " " + kind + " failed (exit " + code + ")",
          zh ? "详情见 Orvanta 的输出。" : "See Orvanta's output for why."};
}

}  // namespace

std::optional<Notice> notice_of(const TaskEvent& event, Language language) {
  if (const auto* ended = std::get_if<TaskEnded>(&event)) return ended_notice(*ended, language);
  if (const auto* failed = std::get_if<TaskFailed>(&event)) {
    // A start that failed is answered in the window at once; only a task
    // that ran can end while the user is away.
    if (failed->message.rfind("Wait failed", 0) != 0) return std::nullopt;
    const bool zh = language == Language::Zh;
    const std::string name = name_of(failed->tool_id, language);
    const std::string kind = words_of(failed->kind, language).noun;
    return Notice{zh ? name + " " + kind + "失败" : name + " " + kind + " failed", failed->message};
  }
  return std::nullopt;
}

namespace {

// The session bus, when the session has one. Without one GIO would launch a
// bus of its own for the display, which would outlive the app.
GDBusConnection* session_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return nullptr;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (!there) return nullptr;
  }
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

}  // namespace

void notify_unless_focused(GtkWindow* window, const Notice& notice, bool wait) {
  if (window != nullptr && gtk_window_is_active(window)) return;
  static GDBusConnection* bus = session_bus();
  if (bus == nullptr) return;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("orvanta"));
  GVariant* args = g_variant_new("(susssasa{sv}i)", "Orvanta", 0u, "orvanta", notice.summary.c_str(),
                                 notice.body.c_str(), nullptr, &hints, -1);
  if (wait) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    return;
  }
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, nullptr, nullptr);
}

}  // namespace orvanta::shell

/*
 * Shows GTK's native file chooser for a JSON bundle and passes the chosen path to a callback.
 * choose_file checks the mode, builds the dialog, shows it and returns at once; on_response later
 * delivers the answer and lets the dialog go. The callback travels in a Pending that belongs to
 * the signal connection.
 */
#include "shell/file_chooser.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/catalog/language.hpp"
#include "core/records/settings.hpp"

namespace orvanta::shell {
namespace {

// Owned by the signal's closure: freed with the chooser, answered or not.
struct Pending {
  Chosen done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> path;
  // The path stays empty on a cancel, and also when the choice has no local file name.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  // Moved to a local first, because `pending` is freed along with the chooser's signal connection.
  const Chosen done = std::move(pending->done);
  g_object_unref(dialog);  // the emission holds its own reference until it returns
  if (done) done(std::move(path));
}

}  // namespace

Status choose_file(GtkWindow* parent, const std::string& mode, bool automation, Chosen done) {
  const bool save = mode == "save";
  // Refused before any dialog exists; `done` is not called when an error is returned.
  if (!save && mode != "open") {
    return Err{ErrorCode::InvalidArgs,
               "invalid args `mode` for command `choose_file`: unknown variant \"" + mode +
                   "\", expected `save` or `open`"};
  }
#ifdef ORVANTA_AUTOMATION
  if (automation) {
    if (const char* stand_in = std::getenv("ORVANTA_TEST_CHOOSER")) {
      std::ifstream in(stand_in);
      std::string chosen;
      std::getline(in, chosen);
      // Here `done` runs before choose_file returns, while with a dialog it runs after. A file
      // that is empty or can't be read counts as a cancel.
      done(chosen.empty() ? std::nullopt : std::optional<std::string>(chosen));
      return ok_status();
    }
  }
#else
  static_cast<void>(automation);
#endif
  const bool zh = get_settings().language.value_or(system_language()) == Language::Zh;
  const char* title = save ? (zh ? "导出工具清单" : "Export the tools")
                           : (zh ? "导入工具清单" : "Import a tool bundle");
  // The new chooser's reference is ours, and it is what keeps the dialog alive after this function
  // returns; on_response drops it.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? (zh ? "保存" : "_Save") : (zh ? "打开" : "_Open"), zh ? "取消" : "_Cancel");
  GtkFileFilter* json = gtk_file_filter_new();
  gtk_file_filter_set_name(json, zh ? "工具清单 (JSON)" : "Tool bundles (JSON)");
  gtk_file_filter_add_pattern(json, "*.json");
  gtk_file_filter_add_mime_type(json, "application/json");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), json);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "orvanta-tools.json");
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto pending = std::make_unique<Pending>(Pending{std::move(done)});
  // From here the connection owns `pending`, and the second lambda deletes it when the handler is
  // destroyed.
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(on_response), pending.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Pending>(static_cast<Pending*>(data)); },
      GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return ok_status();
}

}  // namespace orvanta::shell

#include "shell/close_prompt.hpp"

#include <string>

namespace orvanta::shell {
namespace {

enum Response { kKeep = 1, kCancel = 2 };

struct Texts {
  const char* title;
  std::string heading;
  const char* detail;
  const char* keep;
  const char* cancel;
  const char* back;
};

Texts texts_of(Language language, std::size_t running) {
  const std::string n = std::to_string(running);
  if (language == Language::Zh) {
    return {"任务仍在运行 — Orvanta", n + " 个任务仍在运行",
            "可以让任务在关闭窗口后继续运行直到结束，也可以现在取消它们并退出。",
            "保持运行并关闭窗口(_K)", "取消任务并退出(_C)", "返回(_B)"};
  }
  return {"Tasks still running — Orvanta",
          running == 1 ? std::string("1 task is still running") : n + " tasks are still running",
          "They can go on without the window until they end, or be cancelled now.",
          "_Keep running without the window", "_Cancel them and quit", "Go _back"};
}

}  // namespace

CloseChoice ask_about_running_tasks(GtkWindow* parent, std::size_t running, Language language) {
  const Texts texts = texts_of(language, running);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texts.heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail);
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.back, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel, kCancel);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.keep, kKeep);
  // Enter keeps the window: nothing is lost by a key pressed in haste.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
    case kKeep:
      return CloseChoice::KeepRunning;
    case kCancel:
      return CloseChoice::CancelAndQuit;
    default:
      return CloseChoice::GoBack;
  }
}

}  // namespace orvanta::shell

/*
 * Words the question put to the user when a window closes over running tasks, and asks it in a
 * modal dialog. ask_about_running_tasks takes every string from close_prompt_texts, blocks until
 * there is a response, and maps that response to a CloseChoice. The wording turns on two facts,
 * whether there is exactly one task and whether that task has a name.
 */
#include "shell/close_prompt.hpp"

#include <string>

#include "shell/notify.hpp"

namespace orvanta::shell {
namespace {

// Positive, because GTK's own response codes are negative: closing the dialog can't be mistaken
// for either of these buttons.
enum Response { kKeep = 1, kCancel = 2 };

// "Claude Code install", as the notices name a task; the tool alone when its
// kind is all that is missing.
std::string task_words(const RunningTask& task, Language language) {
  const std::string noun = task_noun(task.kind, language);
  return task.name.empty() ? noun : task.name + " " + noun;
}

// The separator goes in before each entry but the first. Testing `out` for that works because
// task_words gives at least the noun, so `out` is empty only at the start.
std::string listed(const std::vector<RunningTask>& running, Language language) {
  std::string out;
  for (const RunningTask& task : running) {
    if (!out.empty()) out += language == Language::Zh ? "、" : ", ";
    out += task_words(task, language);
  }
  return out;
}

}  // namespace

ClosePromptTexts close_prompt_texts(const std::vector<RunningTask>& running, Language language) {
  const std::size_t n = running.size();
  const bool one = n == 1;
  // `one` is tested first, so running[0] is read only when it exists. A single task without a name
  // is counted instead: "1 task is still running".
  const bool named = one && !running[0].name.empty();
  const std::string count = std::to_string(n);
  if (language == Language::Zh) {
    return {"任务仍在运行 — Orvanta",
            named ? task_words(running[0], language) + "仍在运行" : count + " 个任务仍在运行",
            (one ? std::string() : "正在运行：" + listed(running, language) + "。\n") +
                (one ? "可以让它在关闭窗口后继续运行直到结束，也可以现在取消它并退出。"
                     : "可以让它们在关闭窗口后继续运行直到结束，也可以现在取消它们并退出。"),
            "保持运行并关闭窗口(_K)", one ? "取消任务并退出(_C)" : "取消全部任务并退出(_C)", "返回(_B)"};
  }
  return {one ? "Task still running — Orvanta" : "Tasks still running — Orvanta",
          named ? "The " + task_words(running[0], language) + " is still running"
                : one ? std::string("1 task is still running") : count + " tasks are still running",
          (one ? std::string() : "Running: " + listed(running, language) + ".\n") +
              (one ? "It can go on without the window until it ends, or be cancelled now."
                   : "They can go on without the window until they end, or be cancelled now."),
          one ? "_Keep it running without the window" : "_Keep them running without the window",
          one ? "_Cancel it and quit" : "_Cancel them and quit", "Go _back"};
}

CloseChoice ask_about_running_tasks(GtkWindow* parent, const std::vector<RunningTask>& running, Language language) {
  const ClosePromptTexts texts = close_prompt_texts(running, language);
  // Tool names reach GTK as arguments of "%s", so a percent sign in one is shown and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texts.heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.back.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel.c_str(), kCancel);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.keep.c_str(), kKeep);
  // Enter keeps the window: nothing is lost by a key pressed in haste.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
    case kKeep:
      return CloseChoice::KeepRunning;
    case kCancel:
      return CloseChoice::CancelAndQuit;
    // The back button, Escape and the close button all end here, so only an explicit choice lets
    // the window close.
    default:
      return CloseChoice::GoBack;
  }
}

}  // namespace orvanta::shell

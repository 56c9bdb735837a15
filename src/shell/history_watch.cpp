#include "shell/history_watch.hpp"

#include <memory>
#include <utility>

#include "core/records/history_changes.hpp"
#include "platform/files.hpp"

namespace orvanta::shell {
namespace {

// A task's end is a few appends and, now and then, a rewrite when the history
// is pruned: one look once they have settled.
constexpr guint kSettleMs = 300;
// More records than a burst of other processes' tasks can end between two
// looks.
constexpr std::size_t kLookLimit = 50;

}  // namespace

struct HistoryWatch::Look {
  History* history;
  std::vector<HistoryRecord> records;
  bool read = false;  // a history that could not be read says nothing
};

HistoryWatch::HistoryWatch(History& history, Changed changed) : history_(history), changed_(std::move(changed)) {
  if (history_.folder().empty()) return;
  cancellable_ = g_cancellable_new();
  GFile* file = g_file_new_for_path((history_.folder() / "history.jsonl").c_str());
  // A file that is not there yet is watched all the same: GIO watches its
  // folder, and the folder's own parents until it is made.
  monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (monitor_ != nullptr) g_signal_connect(monitor_, "changed", G_CALLBACK(on_file_changed), this);
  look();
}

HistoryWatch::~HistoryWatch() {
  if (timer_ != 0) g_source_remove(timer_);
  if (monitor_ != nullptr) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
}

void HistoryWatch::on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_RENAMED:
      static_cast<HistoryWatch*>(self)->schedule();
      break;
    default:
      break;
  }
}

// Each change puts the look off again, so a burst of appends is read once.
void HistoryWatch::schedule() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = g_timeout_add(kSettleMs, +[](gpointer self) -> gboolean {
    auto* watch = static_cast<HistoryWatch*>(self);
    watch->timer_ = 0;
    watch->look();
    return G_SOURCE_REMOVE;
  }, this);
}

// The history is read on a worker: its lock may be held by another process
// for a while, and the window never waits for it.
void HistoryWatch::look() {
  if (looking_) {
    again_ = true;
    return;
  }
  looking_ = true;
  GTask* task = g_task_new(nullptr, cancellable_, +[](GObject*, GAsyncResult* result, gpointer self) {
    GTask* done = G_TASK(result);
    if (g_task_had_error(done) || g_cancellable_is_cancelled(g_task_get_cancellable(done))) return;
    std::unique_ptr<Look> look(static_cast<Look*>(g_task_propagate_pointer(done, nullptr)));
    if (look) static_cast<HistoryWatch*>(self)->looked(std::move(look->records), look->read);
  }, this);
  g_task_set_task_data(task, new Look{&history_, {}}, nullptr);
  g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* look = static_cast<Look*>(data);
    auto records = look->history->list(kLookLimit);
    if (records) {
      look->records = std::move(records.value());
      look->read = true;
    }
    g_task_return_pointer(t, look, [](gpointer p) { delete static_cast<Look*>(p); });
  });
  g_object_unref(task);
}

void HistoryWatch::looked(std::vector<HistoryRecord> now, bool read) {
  looking_ = false;
  if (!read) {
    if (again_) {
      again_ = false;
      look();
    }
    return;
  }
  const std::vector<std::string> tools =
      baseline_ ? tools_changed(last_, now, platform::current_process_id()) : std::vector<std::string>{};
  baseline_ = true;
  last_ = std::move(now);
  if (!tools.empty()) changed_(tools);
  if (again_) {
    again_ = false;
    look();
  }
}

}  // namespace orvanta::shell

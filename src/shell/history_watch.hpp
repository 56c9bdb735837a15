// Watches the task history for what other processes (orvanta-cli, Ansible,
// another window) append, so the page can check the tools they touched
// without a press of 刷新.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "core/records/history.hpp"

namespace orvanta::shell {

class HistoryWatch {
 public:
  // Called on the main thread with the tools whose tasks of another process
  // have ended since the last look.
  using Changed = std::function<void(const std::vector<std::string>& tool_ids)>;

  // Main thread. The history outlives the watch.
  HistoryWatch(History& history, Changed changed);
  ~HistoryWatch();
  HistoryWatch(const HistoryWatch&) = delete;
  HistoryWatch& operator=(const HistoryWatch&) = delete;

 private:
  struct Look;
  static void on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
  void schedule();
  void look();
  void looked(std::vector<HistoryRecord> now, bool read);

  History& history_;
  Changed changed_;
  GFileMonitor* monitor_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  guint timer_ = 0;
  bool looking_ = false;  // a read of the history runs on a worker
  bool again_ = false;    // the file changed while it ran
  bool baseline_ = false; // the first look only learns what is there
  std::vector<HistoryRecord> last_;
};

}  // namespace orvanta::shell

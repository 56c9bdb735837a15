#include "cli/session.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/text.hpp"
#include "cli/texts.hpp"
#include "platform/console.hpp"
#include "platform/shell_env.hpp"

namespace orvanta::cli {
namespace {

constexpr std::chrono::milliseconds kTick{100};
// How long a task may take to end once a signal came before orvanta-cli
// ends anyway: its processes are ended at once, but its record may wait on a
// lock another process holds, and whoever sent the signal wants it gone.
constexpr std::chrono::milliseconds kEndAfterSignal{1500};

}  // namespace

std::string output_line(const Terminal& terminal, const std::string& stream,
                        const std::string& line) {
  // A task's own colours may show where colours are shown; nothing else of it
  // reaches the terminal as a control sequence.
  const std::string shown = visible(line, terminal.colour);
  if (stream != "stderr") return shown + "\n";
  return terminal.paint(say(Text::StderrMark) + ": ", Colour::Yellow) + shown + "\n";
}

Session::Session(bool json, Terminal terminal)
    : json_(json), terminal_(terminal), progress_(terminal_) {
  // The back end's threads start with the interrupts blocked, so only this
  // thread takes them and nothing of the back end is ever cut short by one;
  // the handler only notes it, and the waits below look every tick.
  platform::block_interrupts();
  // --json prints every event as orvanta-headless writes it; the terminal
  // follows the same events typed.
  app_ = std::make_shared<AppHandle>([this](const std::string& name, const std::string& payload) {
    if (json_) post(Item{0, event_line(name, payload), std::nullopt});
  });
  app_->set_task_observer([this, wire = wire_events(*app_)](const TaskEvent& event) {
    if (json_) wire(event);
    post(Item{0, std::string(), event});
  });
  backend_ = Backend(app_);
  workers_ = std::make_unique<WorkQueue>(4);
  platform::install_interrupt_handler();
  // Over SSH or from configuration management the terminal's environment may
  // lack what the user's login shell sets (PATH entries, keys): read it before
  // the first command, as the window does at start.
  platform::refresh_user_environment();
}

void Session::post(Item item) {
  {
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(item));
  }
  arrived_.notify_one();
}

std::uint64_t Session::send(std::function<std::string(std::uint64_t id)> job) {
  const std::uint64_t id = ++next_id_;
  workers_->post([this, id, job = std::move(job)] { post(Item{id, job(id), std::nullopt}); });
  return id;
}

Session::~Session() {
  progress_.stop();
  workers_.reset();
  app_->tasks().wait_all();
}

std::optional<Session::Item> Session::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (inbox_.empty()) arrived_.wait_for(lock, timeout, [this] { return !inbox_.empty(); });
  if (inbox_.empty()) return std::nullopt;
  Item item = std::move(inbox_.front());
  inbox_.pop_front();
  lock.unlock();
  if (!item.line.empty()) write_out(item.line + "\n");
  return item;
}

void Session::exit_interrupted() {
  progress_.stop();
  say_error(say(Text::Interrupted));
  std::_Exit(kExitInterrupted);
}

void Session::wait_for(std::uint64_t first, std::uint64_t last) {
  std::size_t left = last - first + 1;
  while (left > 0) {
    if (platform::interrupt_pending()) exit_interrupted();
    const std::optional<Item> item = next(kTick);
    progress_.redraw();
    if (item && item->reply_to >= first && item->reply_to <= last) --left;
  }
}

TaskEnd Session::run_task(std::function<Result<TaskId>(Backend&)> start,
                          const std::string& tool_id, const std::string& label) {
  TaskEnd end;
  std::optional<Result<TaskId>> started;
  const std::uint64_t start_id = send(answer_into(started, std::move(start)));
  say_line(label, Colour::Bold);
  progress_.start(label);

  std::optional<TaskId> task_id;
  bool replied = false, ended = false, cancel_sent = false;
  int signals_seen = 0;
  // Only this task's events: the tool's, and once its id is known, its own.
  const auto ours = [&](const std::string& tool, TaskId id) {
    return tool == tool_id && (!task_id || *task_id == id);
  };

  bool output_lost = false;
  std::optional<std::chrono::steady_clock::time_point> give_up;
  // The task's start may still be waiting (on the history's lock, say) with
  // its processes already running: they are ended by the table's ids, which
  // this session's one task is all of.
  const auto cancel_running = [this] {
    bool any = false;
    for (const TaskId id : app_->install_state().running_ids())
      any = backend_.cancel_task(id) || any;
    return any;
  };
  while (!(replied && ended)) {
    // Nobody can read what the task says any more: it ends as an interrupt
    // would end it, and the caller learns why from the exit status.
    if (!output_lost && output_failed()) {
      output_lost = true;
      end.interrupted = true;
    }
    if (platform::take_interrupt()) {
      signalled_ = true;
      if (++signals_seen > 1) exit_interrupted();  // a second one: stop waiting
      end.interrupted = true;
      progress_.clear();
      say_error(say(Text::Cancelling));
      if (!give_up) give_up = std::chrono::steady_clock::now() + kEndAfterSignal;
    }
    if (end.interrupted && !cancel_sent && task_id) {
      cancel_sent = true;
      // Answered into the session's own slot: nothing waits for it here.
      send(answer_into(cancel_answer_, [id = *task_id](Backend& b) { return b.cancel_task(id); }));
    } else if (give_up && !cancel_sent && !task_id) {
      cancel_sent = cancel_running();
    }
    if (give_up && std::chrono::steady_clock::now() >= *give_up) {
      (void)cancel_running();
      exit_interrupted();
    }
    std::optional<Item> item = next(kTick);
    if (!item) {
      progress_.redraw();
      continue;
    }
    if (item->reply_to == start_id) {
      replied = true;
      if (!*started) {
        end.error = started->error();
        end.refused = started->code();
        ended = true;  // no task was started, or it failed at once
      } else {
        task_id = started->value();
      }
      continue;
    }
    if (!item->event) continue;
    if (const auto* e = std::get_if<TaskStarted>(&*item->event); e && ours(e->tool_id, e->task_id)) {
      task_id = e->task_id;
    } else if (const auto* l = std::get_if<TaskLines>(&*item->event); l && ours(l->tool_id, l->task_id)) {
      if (json_) continue;  // scripts read the output events
      std::string out;
      l->for_each_line([&](std::string_view literal) {
        out += output_line(terminal_, l->stream, json_literal_text(literal));
      });
      progress_.clear();
      write_out(out);
      progress_.redraw();
    } else if (const auto* d = std::get_if<TaskEnded>(&*item->event); d && ours(d->tool_id, d->task_id)) {
      end.completed = true;
      end.ended = *d;
      ended = true;
    } else if (const auto* f = std::get_if<TaskFailed>(&*item->event); f && ours(f->tool_id, f->task_id)) {
      end.error = f->message;
      ended = true;
    }
  }
  progress_.stop();
  return end;
}

void Session::say_line(const std::string& text, Colour colour) {
  if (json_) return;  // scripts read the JSON lines; errors still reach stderr
  progress_.clear();
  write_out(terminal_.paint(text, colour) + "\n");
  progress_.redraw();
}

void Session::say_error(const std::string& text) {
  progress_.clear();
  // Messages carry outside words (npm's, a tool's): never as control sequences.
  write_err(visible(text, false, true) + "\n");
  progress_.redraw();
}

}  // namespace orvanta::cli

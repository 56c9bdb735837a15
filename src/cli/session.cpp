#include "cli/session.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "base/text.hpp"
#include "cli/texts.hpp"
#include "platform/shell_env.hpp"

namespace orvanta::cli {
namespace {

using nlohmann::json;

volatile sig_atomic_t g_signal = 0;

void on_signal(int number) { g_signal = number; }

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // An SSH connection that drops hangs the terminal up: the task is cancelled as
  // for Ctrl-C, so no installer is left running with nobody to record its end.
  sigaddset(&set, SIGHUP);
  return set;
}

constexpr std::chrono::milliseconds kTick{100};

json parse_payload(const std::string& text) { return json::parse(text, nullptr, false); }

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
  // The back end's threads start with the interrupt signals blocked, so only
  // this thread takes them and nothing of the back end is ever cut short by
  // one; the handler only notes it, and the waits below look every tick.
  const sigset_t set = interrupt_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  app_ = make_app([this](const std::string& name, const std::string& payload) {
    Item item;
    item.name = name;
    item.payload = payload;
    post(std::move(item));
  });
  dispatcher_ = std::make_unique<Dispatcher>(app_);
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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

std::uint64_t Session::send(const std::string& command, json args) {
  const std::uint64_t id = ++next_id_;
  dispatcher_->dispatch(command, std::move(args), [this, id](Reply reply) {
    Item item;
    item.is_reply = true;
    item.id = id;
    item.reply = std::move(reply);
    post(std::move(item));
  });
  return id;
}

Session::~Session() {
  progress_.stop();
  dispatcher_.reset();
  app_->tasks().wait_all();
}

std::optional<Session::Item> Session::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (inbox_.empty()) arrived_.wait_for(lock, timeout, [this] { return !inbox_.empty(); });
  if (inbox_.empty()) return std::nullopt;
  Item item = std::move(inbox_.front());
  inbox_.pop_front();
  lock.unlock();
  if (json_) print_json(item, std::to_string(item.id));
  return item;
}

void Session::print_json(const Item& item, const std::string& id_text) {
  std::string line;
  if (item.is_reply) {
    line = "{\"id\":" + id_text +
           (item.reply ? ",\"ok\":" + item.reply.value()
                       : ",\"err\":" + to_text(json(item.reply.error())) + ",\"code\":\"" +
                             std::string(code_name(item.reply.code())) + "\"") +
           "}";
  } else {
    line = "{\"event\":";
    append_json_string(line, item.name);
    line += ",\"payload\":" + item.payload + "}";
  }
  write_out(line + "\n");
}

void Session::exit_interrupted() {
  progress_.stop();
  say_error(say(Text::Interrupted));
  std::_Exit(kExitInterrupted);
}

std::vector<Reply> Session::call_all(const std::vector<std::pair<std::string, json>>& calls) {
  const std::uint64_t first = next_id_ + 1;
  for (const auto& [command, args] : calls) send(command, args);
  std::vector<std::optional<Reply>> replies(calls.size());
  std::size_t left = calls.size();
  while (left > 0) {
    if (g_signal != 0) exit_interrupted();
    std::optional<Item> item = next(kTick);
    progress_.redraw();
    if (!item || !item->is_reply || item->id < first || item->id >= first + calls.size()) continue;
    replies[item->id - first] = std::move(item->reply);
    --left;
  }
  std::vector<Reply> out;
  for (auto& r : replies) out.push_back(std::move(*r));
  return out;
}

Reply Session::call(const std::string& command, json args) {
  return std::move(call_all({{command, std::move(args)}}).front());
}

TaskEnd Session::run_task(const std::string& command, json args, const std::string& prefix,
                          const std::string& tool_id, const std::string& label) {
  TaskEnd end;
  const std::uint64_t start_id = send(command, std::move(args));
  say_line(label, Colour::Bold);
  progress_.start(label);

  const std::string output_event = prefix + ":output:" + tool_id;
  const std::string complete_event = prefix + ":complete:" + tool_id;
  const std::string error_event = prefix + ":error:" + tool_id;
  const std::string start_event = prefix + ":start:" + tool_id;
  std::optional<std::uint64_t> task_id;
  bool replied = false, ended = false, cancel_sent = false;
  int signals_seen = 0;

  bool output_lost = false;
  while (!(replied && ended)) {
    // Nobody can read what the task says any more: it ends as an interrupt
    // would end it, and the caller learns why from the exit status.
    if (!output_lost && output_failed()) {
      output_lost = true;
      end.interrupted = true;
    }
    if (g_signal != 0) {
      g_signal = 0;
      signalled_ = true;
      if (++signals_seen > 1) exit_interrupted();  // a second one: stop waiting
      end.interrupted = true;
      progress_.clear();
      say_error(say(Text::Cancelling));
    }
    if (end.interrupted && !cancel_sent && task_id) {
      cancel_sent = true;
      send("cancel_install", json{{"taskId", *task_id}});
    }
    std::optional<Item> item = next(kTick);
    if (!item) {
      progress_.redraw();
      continue;
    }
    if (item->is_reply) {
      if (item->id != start_id) continue;
      replied = true;
      if (!item->reply) {
        end.error = item->reply.error();
        ended = true;  // no task was started, or it failed at once
      } else if (const json id = parse_payload(item->reply.value()); id.is_number_unsigned()) {
        task_id = id.get<std::uint64_t>();
      }
      continue;
    }
    if (item->name == start_event) {
      const json payload = parse_payload(item->payload);
      if (payload.is_object() && payload.value("taskId", json()).is_number_unsigned()) {
        task_id = payload["taskId"].get<std::uint64_t>();
      }
    } else if (item->name == output_event) {
      if (json_) continue;  // the hint is for people; scripts read npm's own lines
      const json payload = parse_payload(item->payload);
      if (!payload.is_object() || !payload["line"].is_string()) continue;
      if (payload["line"].get_ref<const std::string&>().find("EACCES") != std::string::npos) {
        end.eacces = true;
      }
      progress_.clear();
      write_out(output_line(terminal_, payload.value("stream", ""), payload["line"].get<std::string>()));
      progress_.redraw();
    } else if (item->name == complete_event) {
      const json payload = parse_payload(item->payload);
      end.completed = true;
      end.success = payload.value("success", false);
      if (payload["exit_code"].is_number_integer()) end.exit_code = payload["exit_code"].get<int>();
      end.verified = payload.value("verified", json());
      if (payload.contains("expected_version") && payload["expected_version"].is_string()) {
        end.expected_version = payload["expected_version"].get<std::string>();
      }
      ended = true;
    } else if (item->name == error_event) {
      const json payload = parse_payload(item->payload);
      end.error = payload.value("message", std::string());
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

#include "cli/serve.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/session.hpp"
#include "cli/terminal.hpp"
#include "cli/texts.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "protocol/dispatch.hpp"
#include "protocol/events.hpp"
#include "serve/guard.hpp"
#include "serve/running.hpp"
#include "serve/served_page.hpp"
#include "serve/server.hpp"

namespace orvanta::cli {
namespace {

// 256 bits: far past the 128 that no one guesses.
constexpr std::size_t kTokenBytes = 32;

void say_err(const std::string& text) { write_err(text + "\n"); }

// The address goes first and alone on standard output, so a script can read it.
void print_address(const std::string& address) { write_out(address + "\n"); }

void open_browser(const std::string& address) {
  if (const Status opened = platform::open_in_browser(address); !opened) {
    say_err(say(Text::ServeCannotOpenBrowser, {opened.error()}));
  }
}

}  // namespace

int run_serve(const ServeOptions& options) {
  const std::filesystem::path file = serve::running_file();
  if (!file.empty()) {
    const auto running = serve::read_running(file);
    if (const auto address = running ? serve::fresh_address(*running) : std::nullopt) {
      print_address(*address);
      say_err(say(Text::ServeRunningAlready, {std::to_string(running->pid)}));
      if (options.open) open_browser(*address);
      return kExitOk;
    }
  }

  const auto random = platform::random_bytes(kTokenBytes);
  if (!random) {
    say_err(say(Text::ServeNoToken, {random.error()}));
    return kExitFailed;
  }
  auto opened = serve::PageServer::open(options.port, serve::to_hex(random.value()));
  if (!opened) {
    say_err(say(Text::ServeCannotListen, {std::to_string(options.port), opened.error()}));
    return kExitFailed;
  }
  std::unique_ptr<serve::PageServer> server = std::move(opened.value());
  const auto address = server->fresh_address();
  if (!address) {
    say_err(say(Text::ServeNoToken, {address.error()}));
    return kExitFailed;
  }
  serve::PageServer* const to = server.get();
  std::shared_ptr<AppHandle> app =
      make_app([to](const std::string& name, const std::string& payload) { to->emit(name, payload); });
  app->refresh_user_environment_in_background();
  auto dispatcher = std::make_unique<Dispatcher>(app);
  server->set_dispatcher(dispatcher.get());

  const serve::RunningServer record{server->port(), server->token(), platform::current_process_id()};
  if (!file.empty()) {
    if (const Status written = serve::write_running(file, record); !written) {
      say_err(say(Text::ServeCannotRecord, {file.string(), written.error()}));
    }
  }
  print_address(address.value());
  if (options.open) open_browser(address.value());

  // The first signal ends the serving, as closing the window does: tasks
  // that run go on to their end, and then the process exits. A second one
  // cancels them, as the window's close question can.
  int signals = 0;
  bool cancelled = false;
  std::thread waiter;
  server->run([&] {
    ++signals;
    InstallState& state = app->install_state();
    if (signals == 1) {
      server->close();
      if (!file.empty()) serve::forget_running(file, record);
      const std::vector<TaskId> running = state.running_ids();
      if (running.empty()) {
        say_err(say(Text::ServeStopped));
        server->stop();
        return;
      }
      say_err(say(Text::ServeWaiting, {say_count(running.size(), Text::CountTaskOne, Text::CountTasks)}));
      waiter = std::thread([&app, to] {
        app->tasks().wait_all();
        to->stop();
      });
      return;
    }
    if (!cancelled) {
      cancelled = true;
      say_err(say(Text::ServeCancelling));
      // A task that ended meanwhile has left the table; its cancel finds nothing.
      for (const TaskId id : state.running_ids()) (void)state.cancel_task(id);
    }
  });
  if (waiter.joinable()) waiter.join();
  if (!file.empty()) serve::forget_running(file, record);
  dispatcher.reset();
  app->tasks().wait_all();
  return cancelled ? kExitInterrupted : kExitOk;
}

}  // namespace orvanta::cli

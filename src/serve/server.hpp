// The page served to the user's own browser on 127.0.0.1: the compiled-in
// page, the command table through one POST, and the events as one stream,
// with every request checked by the Guard first. Boost.Beast over
// Boost.Asio does the HTTP; none of it shows in this header.
//
// Bounds: a request's header at most 16 KiB and its body 1 MiB; at most 64
// connections, 32 commands in flight and an average of 200 requests a second
// with the token (bursts of 400), 20 a second without it; a connection idle
// for 60 s is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "protocol/dispatch.hpp"

namespace orvanta::serve {

class PageServer {
 public:
  // Listens on 127.0.0.1:`port` (0: any free port), the only address it ever
  // listens on. The error is the system's text.
  static Result<std::unique_ptr<PageServer>> open(std::uint16_t port, std::string token);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // A new address to open, good once (see page_address). The error is the
  // random source's.
  Result<std::string> fresh_address();

  // Where commands go; set before run().
  void set_dispatcher(Dispatcher* dispatcher);

  // From any thread: an event for every page that listens. Waits while a page
  // is behind by a full queue (a few megabytes), so a task's output is held
  // back by its pipe, as in the window; a page that stays behind for seconds
  // loses its stream (its EventSource comes back) rather than holding tasks.
  void emit(const std::string& name, const std::string& payload);

  // Serves on the calling thread until stop(). SIGINT and SIGTERM (Ctrl-C
  // and Ctrl-Break on Windows) call `on_signal` on that thread, each time.
  void run(std::function<void()> on_signal);
  // Any thread: stops listening and ends every connection; run() goes on
  // taking signals until stop().
  void close();
  // Any thread: run() returns.
  void stop();

  struct Core;  // the server's insides, in server.cpp only

 private:
  explicit PageServer(std::unique_ptr<Core> core);
  std::unique_ptr<Core> core_;
};

}  // namespace orvanta::serve

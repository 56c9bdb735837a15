// One JSON-lines request in, through argument reading and dispatch of the
// nine commands that start no task. Every request must get exactly one
// reply, and a reply is either JSON text or a plain message.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app/app_handle.hpp"
#include "protocol/dispatch.hpp"

namespace {

using nlohmann::json;

orvanta::Dispatcher& dispatcher() {
  static auto* d = [] {
    // No program can be found: the inspection commands answer at once.
    ::setenv("PATH", "/nonexistent", 1);
    ::setenv("HOME", "/nonexistent", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    return new orvanta::Dispatcher(orvanta::make_app(nullptr));
  }();
  return *d;
}

// Commands that start tasks, or write files where the request says
// (export_bundle's `path`), are left out: a request must not reach the
// machine's own files.
bool starts_task(const std::string& cmd) {
  return cmd == "start_install" || cmd == "start_uninstall" || cmd == "cancel_install" ||
         cmd == "export_bundle" || cmd == "apply_bundle_tool";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
      !request["cmd"].is_string()) {
    return 0;
  }
  const std::string cmd = request["cmd"];
  if (starts_task(cmd)) return 0;
  json args = request.contains("args") ? request["args"] : json::object();

  auto replies = std::make_shared<std::atomic<int>>(0);
  std::promise<orvanta::Reply> first;
  auto answered = first.get_future();
  dispatcher().dispatch(cmd, std::move(args), [replies, &first](orvanta::Reply r) {
    if (replies->fetch_add(1) == 0) first.set_value(std::move(r));
  });
  const orvanta::Reply reply = answered.get();
  if (reply.ok()) {
    if (!json::accept(reply.value())) __builtin_trap();  // an answer must be JSON text
  } else if (reply.error().empty()) {
    __builtin_trap();  // a rejection carries its message
  }
  // A second answer would arrive on the serial worker right after the first.
  std::promise<void> barrier;
  dispatcher().dispatch("get_os_type", json::object(), [&barrier](orvanta::Reply) { barrier.set_value(); });
  barrier.get_future().get();
  if (replies->load() != 1) __builtin_trap();
  return 0;
}

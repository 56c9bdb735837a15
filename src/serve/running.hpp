// The page server that is already running for this user: its port and token
// in a file of the state folder that only the user can read, so that a
// second `orvanta-cli serve` opens that one's page instead of starting
// another server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace orvanta::serve {

struct RunningServer {
  std::uint16_t port = 0;
  std::string token;
  std::int64_t pid = 0;
};

// <state folder>/serve.json; empty when there is no state folder.
std::filesystem::path running_file();

// What the file says, when it is there and well formed.
std::optional<RunningServer> read_running(const std::filesystem::path& file);
// Written whole (a temporary file renamed over it), readable by this user alone.
Status write_running(const std::filesystem::path& file, const RunningServer& server);
// Removes the file when it still names `server` (a later server may have
// written its own meanwhile).
void forget_running(const std::filesystem::path& file, const RunningServer& server);

// A fresh address of the page server of ours that answers on 127.0.0.1 at
// that port with that token, within a second or two; none when none does.
std::optional<std::string> fresh_address(const RunningServer& server);

}  // namespace orvanta::serve

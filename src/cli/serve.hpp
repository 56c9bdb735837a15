// orvanta-cli serve: the page in the user's own browser, with the window's
// back end behind it, until SIGINT or SIGTERM.
#pragma once

#include <cstdint>

namespace orvanta::cli {

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  bool open = true;        // open the default browser at the address
};

// Prints the page's address as the first line of standard output and serves
// until a signal; with tasks running, it stops serving and exits once they
// have ended (a second signal cancels them). When a server of this user is
// already running, prints and opens its address instead and returns at once.
int run_serve(const ServeOptions& options);

}  // namespace orvanta::cli

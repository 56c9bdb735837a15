// The desktop window: GTK 3 with a WebKitGTK web view showing the page
// compiled into the executable, connected to the back end's dispatcher.
#pragma once

namespace orvanta::shell {

struct Options {
  // Lets WebKitWebDriver drive the window (test builds only).
  bool automation = false;

  // Benchmarks only (test builds): print "painted <ms since start>" once the
  // page has painted; `bare_page` shows a static page in a plain web view
  // instead of the app, as the floor to compare with.
  bool report_first_paint = false;
  bool bare_page = false;
  long long start_ns = 0;  // CLOCK_MONOTONIC at process start
};

// Runs until the window is closed; returns the process exit status. A failure
// to start writes "error while running application: ..." to stderr and gives 101.
int run_app(const Options& options);

}  // namespace orvanta::shell

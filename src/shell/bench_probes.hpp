// Measuring points for the window benchmarks, built only into builds with
// the automation option: a report of the first painted frame, a bare web view
// to compare with, and an invoke answered without the dispatcher.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace orvanta::shell {

// Prints "painted <ms since start_ns> at <ms on the monotonic clock>" once the
// loaded page has painted.
void report_first_paint(WebKitWebView* view, long long start_ns);

// Shows a static page in a plain web view inside `window`.
WebKitWebView* show_bare_page(GtkWidget* window);

// Answers "__bench_echo" at once, on the main thread, with its arguments;
// false for every other name.
bool answer_bench_echo(const std::string& name, const std::string& args_text, JSCValue* message,
                       WebKitScriptMessageReply* reply);

}  // namespace orvanta::shell

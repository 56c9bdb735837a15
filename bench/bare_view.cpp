// The window benchmarks' floor: a bare WebKitGTK view showing a static page,
// with the app's settings (tile painting, interpreted scripts, the network cut
// off, downloads refused, the web view's features restricted) and the app
// window's size, and nothing else: no bridge, no dispatcher, no start-up
// checks. It prints "painted <ms> at <ms>" as the app does, the second figure
// on the monotonic clock, so that both are timed from the same exec.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/bench_probes.hpp"
#include "shell/confine.hpp"
#include "shell/rendering.hpp"

int main() {
  orvanta::shell::choose_tile_painting();
  orvanta::shell::interpret_scripts();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("cannot open display\n", stderr);
    return 101;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  orvanta::shell::cut_off_network(context);
  orvanta::shell::refuse_downloads(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  orvanta::shell::restrict_settings(view, false);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  orvanta::shell::report_first_paint(view, 0);
  webkit_web_view_load_html(view, "<!doctype html><title>Orvanta</title><p>static</p>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

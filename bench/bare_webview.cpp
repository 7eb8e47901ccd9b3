// The floor of the host's start-up benchmark: a bare WebKitGTK window with one web view on WebKit's
// defaults, loading the address it is given. No page store, no custom scheme, no bridge, no
// settings of its own: what any WebKitGTK program pays to show a page.
//
//   bare-webview URI
//
// Writes "bare-webview: page loaded" to stderr once the first page has finished loading (after its
// load event), as the host does with TARVELO_REPORT_START, so both are timed the same way.
#include "app_config.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr char kTitle[] = "Bare web view";

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer reported) {
  bool& done = *static_cast<bool*>(reported);
  if (event != WEBKIT_LOAD_FINISHED || done)
    return;
  done = true;
  std::fprintf(stderr, "bare-webview: page loaded\n");
}

} // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare-webview: cannot open the display\n");
    return 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare-webview URI\n");
    return 2;
  }
  // The same window size as the host's main window, so both lay out and paint the same area.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), tarvelo::kMainWindow.width,
                              tarvelo::kMainWindow.height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  bool reported = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), &reported);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}

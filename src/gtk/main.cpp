// The Tarvelo Pro host: one window with the application's pages in a web view.
//
// Users start it without arguments. Tests start it with --automation so WebKitWebDriver can
// drive it; the switch does nothing else.
#include "app_config.h"
#include "host.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s\n", tarvelo::kStartFailureMessage.data());
    return 1;
  }
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      automation = true;
    } else {
      std::fprintf(stderr, "tarvelo: unknown argument %s (the application takes none)\n", argv[i]);
      return 2;
    }
  }
  // The icon that the package installs in the hicolor theme, named like the desktop entry's; a
  // build run from its folder finds none and keeps GTK's default.
  gtk_window_set_default_icon_name("tarvelo");
  tarvelo::gtk::Host host(automation);
  return host.run();
}

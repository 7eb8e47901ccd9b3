// The host's fixed configuration. There is no configuration file and no command line for users:
// everything here is decided at build time.
#pragma once

#include <string_view>

namespace tarvelo {

inline constexpr std::string_view kProductName = "Tarvelo";
inline constexpr std::string_view kVersion = TARVELO_VERSION;

// The pages' origin is kScheme + "://" + kHost. The web view keys IndexedDB, local storage and
// session storage by origin, so every school's records live under this exact origin. Changing the
// scheme or the host, even in spelling or case, makes the application start on an empty database
// and strands all existing data. Never change either value.
inline constexpr std::string_view kScheme = "tarvelo";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kOrigin = "tarvelo://app";

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  std::string_view start_page;
};

inline constexpr WindowConfig kMainWindow{
    "main", "Tarvelo School Management", 1280, 800, 1024, 650, "index.html"};

inline constexpr std::string_view kPrintWindowTitle = "Print — Tarvelo Pro";
inline constexpr int kPrintWindowWidth = 860;
inline constexpr int kPrintWindowHeight = 1050;

inline constexpr std::string_view kStartFailureMessage =
    "error while running Tarvelo Pro application";

// The maker's web service, the only network peer of the pages.
std::string_view service_base_url();

} // namespace tarvelo

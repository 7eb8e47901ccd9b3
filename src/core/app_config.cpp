/*
 * Returns the service address fixed at build time; compilation stops without one.
 */
#include "app_config.h"

#ifndef TARVELO_SERVICE_URL
#error "TARVELO_SERVICE_URL must be set by the build"
#endif

namespace tarvelo {

std::string_view service_base_url() {
  return TARVELO_SERVICE_URL;
}

} // namespace tarvelo

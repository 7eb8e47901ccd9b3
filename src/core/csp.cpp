/*
 * Builds the Content-Security-Policy text from the page origin and the service base address; the
 * service is the only other origin that connect-src allows.
 */
#include "csp.h"

namespace tarvelo {

std::string content_security_policy(std::string_view self_origin, std::string_view service_base) {
  std::string self(self_origin);
  std::string service(service_base);
  while (!service.empty() && service.back() == '/')
    service.pop_back();
  return "default-src " + self + " 'self'; script-src " + self + " 'self'; style-src " + self +
         " 'self' 'unsafe-inline'; img-src " + self + " 'self' data: blob:; font-src " + self +
         " 'self' data:; connect-src " + self + " 'self' data: blob: " + service +
         "; object-src 'none'; base-uri 'none'; frame-src 'self' blob: data:; form-action 'none'";
}

} // namespace tarvelo

#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// The Content-Security-Policy of application pages. Scripts come only from the page store (plus
// the inline scripts the pages carry), network requests only to the app itself and the maker's
// service; pictures may be data: and blob: URLs, which is how photos and logos are kept.
std::string content_security_policy(std::string_view self_origin, std::string_view service_base);

} // namespace tarvelo

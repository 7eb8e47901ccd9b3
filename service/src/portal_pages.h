// The parents' web pages, served by the service itself from a store compiled into it: the pages
// under /portal/ ("/" and "/portal" lead there, keeping the query that carries the school's
// number), and the shared page modules they import under /web/lib/. Every file is answered with a
// strict content security policy and headers that keep it out of frames and other sites'
// referrers; a path that names no stored file, however written, gets 404.
#pragma once

#include <string>
#include <string_view>

namespace httplib {
class Server;
} // namespace httplib

namespace tarvelo::service {

inline constexpr const char* portal_content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

// The store key that serves a decoded request path, or empty when none does. Only exact keys
// are served: no fallback page, and no segment that is empty, "." or ".." (so no spelling of a
// path reaches a file by another name).
std::string portal_key(std::string_view path);

void install_portal_pages(httplib::Server& server);

} // namespace tarvelo::service

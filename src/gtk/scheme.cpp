// Answers tarvelo://app/... from the page store compiled into the executable.
#include "app_config.h"
#include "csp.h"
#include "host.h"
#include "page_store.h"

#include <libsoup/soup.h>

#include <memory>

namespace tarvelo::gtk {
namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

using SharedBytes = std::shared_ptr<const std::string>;

void release_body_cb(gpointer owner) {
  std::unique_ptr<SharedBytes> owned(static_cast<SharedBytes*>(owner));
}

// Sends `body` with the status, the type and the headers every answer carries. The stream reads
// the shared bytes in place, without a copy; its GBytes holds one reference to them until WebKit
// has read them.
void respond(WebKitURISchemeRequest* request, int status, const char* reason,
             const std::string& mime, std::string_view body, SharedBytes storage) {
  auto owner = std::make_unique<SharedBytes>(std::move(storage));
  GBytesPtr bytes(
      g_bytes_new_with_free_func(body.data(), body.size(), release_body_cb, owner.release()));
  const std::size_t size = body.size();
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (mime.starts_with("text/html")) {
    static const std::string policy = content_security_policy(kOrigin, service_base_url());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void Host::serve_page(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GErrorOut parse_error;
  GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, parse_error.out()));
  // One host only: anything else is not an address of the application.
  if (!parsed || g_strcmp0(g_uri_get_host(parsed.get()), std::string(kHost).c_str()) != 0) {
    finish_not_found(request, std::string("not an address of this application: ") + uri);
    return;
  }
  // The automatic backups are files of the host's own folder, by their exact names only.
  if (serve_auto_backup(request, g_uri_get_path(parsed.get())))
    return;
  // The path stays percent-encoded here; the store's lookup decodes it once.
  auto page = compiled_page_store().load(g_uri_get_path(parsed.get()));
  if (!page) {
    // A missing script, font or image is a 404 the page can see (fetch() reads the status), not
    // a network failure.
    auto message = std::make_shared<const std::string>(page.error());
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", *message, message);
    return;
  }
  // WebKit does not decode Brotli on custom schemes, so the body goes out decompressed.
  const Page& served = page.value();
  respond(request, 200, "OK", served.mime, served.body, served.storage);
}

} // namespace tarvelo::gtk

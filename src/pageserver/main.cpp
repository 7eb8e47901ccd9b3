// Serves the compiled page store over HTTP on loopback, with the host's resolution rules, so the
// pages can be opened in an ordinary browser and tested end to end.
//
//   tarvelo-pages [--port N]      (N = 0 picks a free port)
//
// Prints "listening on http://127.0.0.1:PORT/" once it accepts requests.

#include "app_config.h"
#include "csp.h"
#include "page_store.h"

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

httplib::Server* g_server = nullptr;

void stop_cb(int) {
  if (g_server)
    g_server->stop();
}

} // namespace

int main(int argc, char** argv) {
  int port = 8765;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::cerr << "usage: tarvelo-pages [--port N]\n";
      return 2;
    }
  }

  const tarvelo::PageStore& store = tarvelo::compiled_page_store();
  httplib::Server server;
  std::string policy;

  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    auto page = store.load(request.path);
    if (!page) {
      response.status = 404;
      response.set_content(page.error(), "text/plain; charset=utf-8");
      return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    if (page.value().mime.starts_with("text/html"))
      response.set_header("Content-Security-Policy", policy);
    // Served through a content provider so the HTTP library sends the store's shared bytes as
    // they are, without a copy: it would otherwise compress every text response anew for each
    // request, which costs far more than the request itself on loopback.
    const tarvelo::Page& served = page.value();
    response.set_content_provider(
        served.body.size(), served.mime,
        [body = served.body, storage = served.storage](std::size_t offset, std::size_t length,
                                                       httplib::DataSink& sink) {
          return sink.write(body.data() + offset, length);
        });
  });

  if (port == 0)
    port = server.bind_to_any_port("127.0.0.1");
  else if (!server.bind_to_port("127.0.0.1", port))
    port = -1;
  if (port < 0) {
    std::cerr << "tarvelo-pages: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  policy = tarvelo::content_security_policy(origin, tarvelo::service_base_url());

  g_server = &server;
  std::signal(SIGINT, stop_cb);
  std::signal(SIGTERM, stop_cb);
  std::cout << "listening on " << origin << "/" << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

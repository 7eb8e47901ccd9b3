// tarvelo-service: the maker's web service that the application's portal pages talk to.
// See README.md, "Maker's web service", for how to run it.

#include "front.h"
#include "options.h"
#include "service.h"
#include "storage.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>

namespace {

// Read by the signal handler. It stays null until the listener is bound, so a signal that arrives
// earlier does nothing.
tarvelo::service::FrontServer* g_server = nullptr;

// Handles SIGINT and SIGTERM by asking the server to stop; run() then returns and main exits.
void stop_cb(int) {
  if (g_server)
    g_server->stop();
}

} // namespace

int main(int argc, char** argv) {
  using namespace tarvelo::service;
  Options options;
  try {
    // argv[0] is the program's own name, so parsing starts at the next argument.
    options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << "tarvelo-service: " << e.what() << "\n" << usage;
    // Exit code 2 marks a bad command line; start-up failures below exit with 1.
    return 2;
  }

  std::unique_ptr<Storage> storage;
  try {
    // The tables are brought up to date before any other use of storage, including the operator's
    // command.
    storage = open_storage(options.db);
    storage->migrate();
  } catch (const std::exception& e) {
    std::cerr << "tarvelo-service: cannot open the database: " << e.what() << "\n";
    return 1;
  }

  if (options.allow_reactivation > 0) {
    // The time is taken in Unix seconds. The window is 24 * 3600 = 86400 s, so the school stays
    // open until this moment tomorrow, and the same value is printed.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // Returns false when no school has that id.
    if (!storage->open_reactivation(options.allow_reactivation, now + 24 * 3600)) {
      std::cerr << "tarvelo-service: there is no school " << options.allow_reactivation << "\n";
      return 1;
    }
    std::cout << "School " << options.allow_reactivation
              << " may be re-activated once without its sync token until "
              << ist_text(now + 24 * 3600) << " IST.\n";
    return 0;
  }

  // Stays null without --tls-cert, and the server then speaks plain HTTP.
  std::shared_ptr<SSL_CTX> tls;
  if (!options.tls_cert.empty()) {
    tls = make_tls_context(options.tls_cert, options.tls_key);
    if (!tls) {
      std::cerr << "tarvelo-service: cannot load the TLS certificate or key\n";
      return 1;
    }
  }
  FrontLimits limits;
  limits.threads = options.threads;
  limits.max_waiting_per_address = static_cast<std::size_t>(options.waiting_per_address);
  limits.small_body_bytes = options.config.small_body_limit;
  auto server = std::make_unique<FrontServer>(limits, tls);
  server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
    // Only the method, the path and the status: headers and bodies carry tokens and passwords.
    std::cerr << log_safe(request.method) << " " << log_safe(request.path) << " " << response.status
              << "\n";
  });

  Service service(*storage, options.config);
  service.install(*server);

  // Returns the port actually bound, or a negative value on failure. With port 0 this is the port
  // the system picked, which is why the printed URL uses it rather than options.port.
  int port = bind_listener(*server, options.host, options.port);
  if (port < 0) {
    std::cerr << "tarvelo-service: cannot listen on " << options.host << ":" << options.port
              << "\n";
    return 1;
  }
  std::string host =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  g_server = server.get();
  std::signal(SIGINT, stop_cb);
  std::signal(SIGTERM, stop_cb);
  std::cout << "listening on " << (options.tls_cert.empty() ? "http://" : "https://") << host << ":"
            << port << std::endl;
  // Blocks until stop_cb stops the server; the exit code is 0 only when run reports success.
  return server->run() ? 0 : 1;
}

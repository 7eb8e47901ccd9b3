// tarvelo-service: the maker's web service that the application's portal pages talk to.
// See README.md, "Maker's web service", for how to run it.

#include "options.h"
#include "service.h"
#include "storage.h"

#include <httplib.h>

#include <csignal>
#include <iostream>
#include <memory>

namespace {

httplib::Server* g_server = nullptr;

void stop_cb(int) {
  if (g_server)
    g_server->stop();
}

} // namespace

int main(int argc, char** argv) {
  using namespace tarvelo::service;
  Options options;
  try {
    options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << "tarvelo-service: " << e.what() << "\n" << usage;
    return 2;
  }

  std::unique_ptr<Storage> storage;
  try {
    storage = open_storage(options.db);
    storage->migrate();
  } catch (const std::exception& e) {
    std::cerr << "tarvelo-service: cannot open the database: " << e.what() << "\n";
    return 1;
  }

  std::unique_ptr<httplib::Server> server;
  if (!options.tls_cert.empty())
    server =
        std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
  else
    server = std::make_unique<httplib::Server>();
  if (!server->is_valid()) {
    std::cerr << "tarvelo-service: cannot load the TLS certificate or key\n";
    return 1;
  }
  int threads = options.threads;
  // httplib owns the queue it is given and deletes it when the server stops.
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
    // Only the method, the path and the status: headers and bodies carry tokens and passwords.
    std::cerr << request.method << " " << request.path << " " << response.status << "\n";
  });

  Service service(*storage, options.config);
  service.install(*server);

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
  return server->listen_after_bind() ? 0 : 1;
}

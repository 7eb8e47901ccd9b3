// The service's own front door in place of httplib's accept loop, which gives every connection
// a worker thread from its first byte: a handful of clients sending one header line every few
// seconds would then hold every worker. Here one thread waits for all connections at once and
// hands a connection to a worker only when its request head (and a small body: every route but
// the sync takes small bodies only) has arrived in full; a request that does not arrive within
// head_seconds is dropped. A worker then only waits on the network for a sync's large body, which
// the service reads only after checking the school's token. Keep-alive connections go back to
// the waiting thread between requests.
//
// A request refused before its body was read answers with "Connection: close"; the connection
// then lingers a little, its remaining input discarded, so that a client that sends its whole
// body before reading still gets the answer.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo::service {

struct FrontLimits {
  int threads = 16;
  // Time for a request head and a small body to arrive in full, and for a kept-alive
  // connection to start its next request.
  int head_seconds = 10;
  // Connections waiting for their request at once; more are closed as they come.
  std::size_t max_waiting = 1024;
  // Of those, from one client address: one address holding slow connections must not take
  // the places of everyone else. 0 for no limit per address (behind a reverse proxy, whose
  // one address carries every client's request).
  std::size_t max_waiting_per_address = 64;
  std::size_t max_head_bytes = 16 * 1024;
  // Bodies up to this size are waited for with the head.
  std::size_t small_body_bytes = 64 * 1024;
  // Per read or write of a worker, once a request is being served.
  int io_seconds = 30;
  int linger_seconds = 3;
};

class Connection;

class FrontServer : public httplib::Server {
public:
  // With a TLS context (certificate and key loaded) the server speaks HTTPS only.
  explicit FrontServer(FrontLimits limits, std::shared_ptr<SSL_CTX> tls = nullptr);
  FrontServer(const FrontServer&) = delete;
  FrontServer& operator=(const FrontServer&) = delete;
  ~FrontServer() override;

  // Serves on the socket bound by bind_listener() until stop(); false when it could not run.
  bool run();
  // Safe to call from a signal handler.
  void stop();
  bool running() const { return running_; }

  // Serves one request of a connection; called by a worker.
  void serve(std::unique_ptr<Connection> connection);

private:
  void loop();
  void work();
  void hand_back(std::unique_ptr<Connection> connection);
  void dispatch(std::unique_ptr<Connection> connection);

  FrontLimits limits_;
  std::shared_ptr<SSL_CTX> tls_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
  int wake_[2] = {-1, -1};

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Connection>> jobs_;
  std::vector<std::unique_ptr<Connection>> returned_;
  std::vector<std::thread> workers_;
};

// A TLS context with the certificate chain and key of the files, or null when they cannot be
// loaded.
std::shared_ptr<SSL_CTX> make_tls_context(const std::string& cert_file,
                                          const std::string& key_file);

} // namespace tarvelo::service

// Shared helpers of the service tests: a fresh database per test on either backend, the real
// server on a free loopback port, and JSON requests whose failures print the answer.
#pragma once

#include "front.h"
#include "service.h"
#include "storage.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tarvelo::service::test {

using nlohmann::json;

// A throwaway database: a file in a temporary folder, or a schema of its own in the test
// cluster of PostgreSQL (whose address the ctest fixture writes to TARVELO_TEST_PG_URL_FILE).
class TestDatabase {
public:
  explicit TestDatabase(const std::string& backend);
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  ~TestDatabase();

  const std::string& db() const { return db_; }
  const std::string& backend() const { return backend_; }
  // Runs SQL directly on the database, outside the service (to stage a fault).
  void execute(const std::string& sql);

private:
  std::string backend_;
  std::string db_;
  std::string folder_;
  std::string schema_;
  std::string admin_address_;
};

struct Reply {
  int status = 0;
  json body;
  std::string text;
  httplib::Headers headers;
};

std::string describe(const Reply& reply);

class TestServer {
public:
  TestServer(Storage& storage, ServiceConfig config, FrontLimits limits = {});
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();

  Reply get(const std::string& path, const httplib::Headers& headers = {});
  Reply post(const std::string& path, const std::string& body,
             const httplib::Headers& headers = {});
  Reply post(const std::string& path, const json& body, const httplib::Headers& headers = {}) {
    return post(path, body.dump(), headers);
  }
  Reply options(const std::string& path, const httplib::Headers& headers);
  int port() const { return port_; }

private:
  Service service_;
  FrontServer server_;
  int port_ = 0;
  std::thread thread_;
};

// A test config: a pinned clock, quick password hashing, a small body limit.
struct Clock {
  std::atomic<std::int64_t> now{1781000000}; // 2026-06-09 in UTC
};
ServiceConfig test_config(Clock& clock);

Reply sync(TestServer& server, const std::string& token, const json& body);
// Activates a school and returns its sync token (and its setup key and id, when asked). A
// re-activation presents the school's current token.
std::string activate(TestServer& server, const std::string& device_id,
                     const std::string& name = "Test School", std::string* setup_key = nullptr,
                     std::int64_t* school_id = nullptr, const std::string& current_token = "");
// Sends raw bytes to the server and returns what comes back until the server closes the
// connection or the timeout passes (for requests that no well-behaved client would make).
std::string raw_exchange(int port, const std::string& request, int timeout_ms = 5000);
// The status of a raw HTTP answer, or -1.
int raw_status(const std::string& answer);

json student(const std::string& portal_id, const std::string& name,
             const std::string& class_id = "1", const std::string& father_mobile = "9876543210",
             const std::string& mother_mobile = "");

} // namespace tarvelo::service::test

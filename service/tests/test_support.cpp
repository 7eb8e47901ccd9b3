/*
 * Builds the fixtures shared by the service tests. TestDatabase creates a throwaway SQLite folder
 * or PostgreSQL schema and removes it when destroyed. TestServer runs a Service behind a
 * FrontServer on a loopback port in a thread of its own, and its request methods turn httplib
 * results into Reply values. activate and sync wrap the portal's registration and sync calls.
 * raw_exchange and raw_status speak HTTP over a bare socket, for requests an ordinary client would
 * refuse to send.
 */
#include "test_support.h"

#include <pqxx/pqxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sqlite3.h>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvelo::service::test {

namespace {

// Draws 64 random bits and prints them as 16 lowercase hex digits, so concurrent tests get
// distinct folder and schema names. The hex part may begin with a digit, which is why callers
// always pass a prefix.
std::string random_name(const std::string& prefix) {
  std::random_device device;
  std::uniform_int_distribution<unsigned long long> pick;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%016llx", pick(device));
  return prefix + buffer;
}

// Fails fast with a hint instead of connecting anywhere. This happens when the variable is unset
// or the file's first line is missing or empty. Only that first line is used as the address.
std::string postgres_address() {
  const char* file = std::getenv("TARVELO_TEST_PG_URL_FILE");
  if (!file)
    throw std::runtime_error("TARVELO_TEST_PG_URL_FILE is not set: the PostgreSQL suite runs "
                             "under ctest, which starts the test cluster first");
  std::ifstream in(file);
  std::string address;
  if (!std::getline(in, address) || address.empty())
    throw std::runtime_error(std::string("no PostgreSQL address in ") + file +
                             ": did the cluster start?");
  return address;
}

} // namespace

// For SQLite, db_ becomes "sqlite:" plus the new temporary folder plus "/service.db". For
// PostgreSQL, a fresh schema is created over the admin address. db_ then gets a libpq options
// parameter that sets search_path ("%3D" is an escaped '='), so every connection opened from db_
// works inside that schema.
TestDatabase::TestDatabase(const std::string& backend) : backend_(backend) {
  if (backend == "sqlite") {
    folder_ =
        (std::filesystem::temp_directory_path() / random_name("tarvelo-service-test-")).string();
    std::filesystem::create_directories(folder_);
    db_ = "sqlite:" + folder_ + "/service.db";
  } else if (backend == "postgresql") {
    admin_address_ = postgres_address();
    schema_ = random_name("t_");
    pqxx::connection connection(admin_address_);
    pqxx::work work(connection);
    work.exec("CREATE SCHEMA " + schema_);
    work.commit();
    db_ = admin_address_ + "?options=-csearch_path%3D" + schema_;
  } else {
    throw std::invalid_argument("unknown backend " + backend);
  }
}

// Only the resource the constructor actually made is non-empty, so only that one is removed;
// CASCADE drops every table in the schema with it. Exceptions are caught and printed because a
// destructor that throws during unwinding would end the whole test run.
TestDatabase::~TestDatabase() {
  try {
    if (!folder_.empty())
      std::filesystem::remove_all(folder_);
    if (!schema_.empty()) {
      pqxx::connection connection(admin_address_);
      pqxx::work work(connection);
      work.exec("DROP SCHEMA " + schema_ + " CASCADE");
      work.commit();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot remove the test database: %s\n", e.what());
  }
}

void TestDatabase::execute(const std::string& sql) {
  if (backend_ == "sqlite") {
    sqlite3* db = nullptr;
    // Drops the 7 characters of "sqlite:" to get the file path.
    std::string path = db_.substr(7);
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text, separated by semicolons. The error message is
    // copied before sqlite3_free releases it, and the handle is closed before any throw.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
      throw std::runtime_error(message);
  } else {
    pqxx::connection connection(db_);
    pqxx::work work(connection);
    // On PostgreSQL the whole text runs in one transaction, committed only if exec succeeds.
    work.exec(sql);
    work.commit();
  }
}

std::string describe(const Reply& reply) {
  // The body is cut to 500 characters so a failing assertion stays readable.
  return "HTTP " + std::to_string(reply.status) + ": " + reply.text.substr(0, 500);
}

ServiceConfig test_config(Clock& clock) {
  ServiceConfig config;
  // Captures the Clock by reference, so it must outlive every server built from this config; tests
  // move time by storing into clock.now.
  config.clock = [&clock] { return clock.now.load(); };
  config.password_iterations = 1000;
  // 1000 hashing iterations and 1000 attempts a minute keep tests fast and clear of the rate
  // limit. The body limit is 2 MiB, 2097152 bytes.
  config.attempts_per_minute = 1000;
  config.body_limit = 2 * 1024 * 1024;
  return config;
}

TestServer::TestServer(Storage& storage, ServiceConfig config, FrontLimits limits)
    : service_(storage, config),
      server_((limits.small_body_bytes = config.small_body_limit, limits)) {
  service_.install(server_);
  // Port 0 lets the system choose a free port, which bind_listener returns.
  port_ = bind_listener(server_, "127.0.0.1", 0);
  if (port_ <= 0)
    throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_.run(); });
  // Polls every millisecond so that no request is sent before the server loop is running.
  while (!server_.running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // stop comes before join so that server_.run() can return and the join can finish.
  server_.stop();
  thread_.join();
}

namespace {

Reply to_reply(const httplib::Result& result) {
  Reply reply;
  if (!result) {
    // Status -1 marks a transport failure, such as a refused connection or a timeout, as distinct
    // from any HTTP status.
    reply.status = -1;
    reply.text = "request failed: " + httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  reply.text = result->body;
  reply.headers = result->headers;
  // With allow_exceptions false, a body that is not JSON gives a discarded value instead of
  // throwing, and text still holds the raw answer.
  reply.body = json::parse(result->body, nullptr, false);
  return reply;
}

} // namespace

Reply TestServer::get(const std::string& path, const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port_);
  // Each call uses a new client; 120-second timeouts leave room for slow requests such as large
  // uploads.
  client.set_read_timeout(120);
  return to_reply(client.Get(path, headers));
}

Reply TestServer::post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(120);
  client.set_write_timeout(120);
  return to_reply(client.Post(path, headers, body, "application/json"));
}

Reply TestServer::options(const std::string& path, const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port_);
  // Unlike get and post, this keeps httplib's default timeouts.
  return to_reply(client.Options(path, headers));
}

Reply sync(TestServer& server, const std::string& token, const json& body) {
  return server.post("/api/portal/sync.php", body, {{"X-Sync-Token", token}});
}

std::string activate(TestServer& server, const std::string& device_id, const std::string& name,
                     std::string* setup_key, std::int64_t* school_id,
                     const std::string& current_token) {
  httplib::Headers headers;
  // The token header is sent only when one is given, which is the re-activation case.
  if (!current_token.empty())
    headers.emplace("X-Sync-Token", current_token);
  auto reply = server.post(
      "/api/portal/auto_register.php",
      json{{"school_name", name}, {"portal_prefix", "SCH"}, {"device_id", device_id}}, headers);
  // The call counts as success only when status is 200 and the body is an object whose success
  // field is true. Anything else throws with the answer attached.
  if (reply.status != 200 || !reply.body.is_object() || reply.body["success"] != true)
    throw std::runtime_error("activation failed: " + describe(reply));
  if (setup_key)
    *setup_key = reply.body["data"]["setup_key"];
  if (school_id)
    *school_id = reply.body["data"]["school_id"];
  // Converting a field that is missing or of another type throws a json error.
  return reply.body["data"]["sync_token"];
}

std::string raw_exchange(int port, const std::string& request, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising SIGPIPE
    // and killing the test process.
    auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break; // The server may close before it has all: what it answered is still read below.
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The wait is at least 1 ms, so a remainder under a millisecond does not become a zero-time
    // poll. The loop ends on timeout, a poll error, the server closing (recv returns 0) or a
    // receive error.
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0)
      break;
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

int raw_status(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12)
    return -1;
  // "HTTP/1.1 404 Not Found" gives substr(9, 3) = "404". The size check guarantees three
  // characters, but std::stoi still throws if they are not digits.
  return std::stoi(answer.substr(9, 3));
}

json student(const std::string& portal_id, const std::string& name, const std::string& class_id,
             const std::string& father_mobile, const std::string& mother_mobile) {
  // Every student gets section A, roll 1, fixed fee figures and a father's name built from the
  // student's name.
  return {{"portal_id", portal_id},
          {"name", name},
          {"class_id", class_id},
          {"section", "A"},
          {"roll_no", "1"},
          {"father_name", "Father of " + name},
          {"father_mobile", father_mobile},
          {"mother_mobile", mother_mobile},
          {"fee_total", 10800},
          {"fee_discount", 1200},
          {"fee_paid", 2900},
          {"fee_due", 7900},
          {"fee_due_date", nullptr},
          {"is_active", 1}};
}

} // namespace tarvelo::service::test

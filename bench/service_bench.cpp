// Benchmarks of tarvelo-service, end to end over loopback HTTP, on one storage backend:
//
//  1. "sync_students" of 3,000 students and "sync_attendance" of 180,000 records (60 days of
//     3,000 students), each against the floor: a raw bulk insert of the same rows in one
//     transaction on the same database, without HTTP, JSON or upsert logic.
//  2. 50 schools syncing at once: each school runs 5 rounds of "sync_students" (300 students)
//     and "sync_attendance" (the day's 300 records); throughput and 95th-percentile latency.
//  3. Memory: the real tarvelo-service executable, with its default body limit and threads,
//     while 16 schools each send the largest sync it accepts ("sync_attendance" just under
//     64 MB) at once: its peak RSS against the sum of the 16 bodies, and how each sync was
//     answered (a refusal is counted, not hidden). Measured once, after the runs, on a fresh
//     database.
//
// Every figure is the median of --runs runs, each on a fresh database. Prints the table and
// writes service-BACKEND.md and service-BACKEND.json to --out (default bench/results).
//
//   tarvelo-service-bench --backend sqlite [--runs 5] [--out DIR]
//   tarvelo-service-bench --backend postgresql --pg postgresql://user@host:port/db [--runs 5]
//   (--service-bin PATH names the executable for the memory figure; the build's by default.
//   --memory-clients N sends the largest sync from N schools instead of 16; 0 leaves the
//   memory figure out; --runs 0 gives the memory figure alone.)
//
// bench/service.sh runs both backends, with a throwaway PostgreSQL cluster.

#include "json_input.h"
#include "service.h"
#include "storage.h"
#include "sync_items.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is passed to posix_spawn, so the service process inherits this process's environment.
extern char** environ;

using nlohmann::json;
using namespace tarvelo::service;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy and sorts it. An even count averages the two middle values, so {1, 2, 3, 4} gives
// 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest rank with rounding: the index is p·(n−1) rounded to the nearest integer and clamped to
// the last element. For 500 latencies at 0.95, 474.05 + 0.5 truncates to 474.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Eight hex digits from std::random_device name each run's folder or schema. Runs and leftovers
// from earlier runs then do not share a database.
std::string random_suffix() {
  std::random_device device;
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%08x", device());
  return buffer;
}

// One fresh database per run: a new SQLite file, or a new PostgreSQL schema.
class Database {
public:
  // SQLite gets a new temporary folder holding service.db, and db_ carries a "sqlite:" prefix that
  // main strips with substr(7). PostgreSQL gets a new schema. Its address adds
  // options=-csearch_path=SCHEMA, with the equals sign URL-encoded, so every connection made from
  // db_ works inside that schema.
  Database(const std::string& backend, const std::string& pg) : backend_(backend), pg_(pg) {
    if (backend == "sqlite") {
      folder_ =
          (std::filesystem::temp_directory_path() / ("tarvelo-bench-" + random_suffix())).string();
      std::filesystem::create_directories(folder_);
      db_ = "sqlite:" + folder_ + "/service.db";
    } else {
      schema_ = "bench_" + random_suffix();
      pqxx::connection connection(pg);
      pqxx::work work(connection);
      work.exec("CREATE SCHEMA " + schema_);
      work.commit();
      db_ = pg + "?options=-csearch_path%3D" + schema_;
    }
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Removes the folder or drops the schema with everything in it. Errors are printed rather than
  // thrown, because this destructor runs during the unwinding from a failed run as well.
  ~Database() {
    try {
      if (!folder_.empty())
        std::filesystem::remove_all(folder_);
      if (!schema_.empty()) {
        pqxx::connection connection(pg_);
        pqxx::work work(connection);
        work.exec("DROP SCHEMA " + schema_ + " CASCADE");
        work.commit();
      }
    } catch (const std::exception& e) {
      std::cerr << "cannot remove the bench database: " << e.what() << "\n";
    }
  }
  const std::string& db() const { return db_; }

private:
  std::string backend_, pg_, db_, folder_, schema_;
};

// Posts a JSON body to the service on loopback; anything but 200 is an error with its cause.
std::string post_or_throw(int port, const std::string& path, const std::string& body,
                          const std::string& token) {
  // A new client per call, with ten-minute read and write timeouts so a long sync is not cut off.
  // The token header is left out when the token is empty, as it is for activation.
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600);
  client.set_write_timeout(600);
  httplib::Headers headers;
  if (!token.empty())
    headers.emplace("X-Sync-Token", token);
  auto result = client.Post(path, headers, body, "application/json");
  // A missing result, such as a connection error, reports httplib's error text. A non-200 answer
  // reports its status and body.
  if (!result || result->status != 200)
    throw std::runtime_error("request failed: " +
                             (result ? std::to_string(result->status) + " " + result->body
                                     : httplib::to_string(result.error())));
  return result->body;
}

// Runs the Service in this process on a loopback port, with its own listening thread, over the
// given storage.
class Server {
public:
  // service_ is declared before server_ and so is built first, ready for install. Requests are
  // handled by a pool of 16 threads.
  explicit Server(Storage& storage) : service_(storage, config()) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    service_.install(server_);
    // Port 0 lets the system choose a free port, which bind_listener returns for post_or_throw.
    port_ = bind_listener(server_, "127.0.0.1", 0);
    // listen_after_bind blocks, so it runs on its own thread. The constructor waits until the
    // server is running, so the first post never races the start.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // stop must come before join: the listening thread only returns once the server is stopped.
  ~Server() {
    server_.stop();
    thread_.join();
  }

  json post(const std::string& path, const std::string& body, const std::string& token = "") {
    return json::parse(post_or_throw(port_, path, body, token));
  }

  // Registers a school through the activation endpoint under the given device id. Returns the sync
  // token that later syncs send, and the school id that direct writes use.
  std::pair<std::string, std::int64_t> activate(const std::string& device) {
    auto reply =
        post("/api/portal/auto_register.php",
             json{{"school_name", "Bench School " + device}, {"device_id", device}}.dump());
    return {reply["data"]["sync_token"], reply["data"]["school_id"]};
  }

private:
  // The bench activates many schools from one address.
  static ServiceConfig config() {
    // The attempt limit is raised so that activating 50-odd schools from one address in each run
    // is not throttled.
    ServiceConfig config;
    config.attempts_per_minute = 1000000;
    return config;
  }

  Service service_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Deterministic rows. For a given prefix, i from 0 to 2999 gives portal ids prefix-2026-1000 to
// prefix-2026-3999, classes 1 to 12, rolls 1 to 40 and the same fee figures for everyone.
StudentRow make_student(int i, const std::string& prefix) {
  StudentRow s;
  s.portal_id = prefix + "-2026-" + std::to_string(1000 + i);
  s.name = "Student Name " + std::to_string(i);
  s.class_id = std::to_string(1 + i % 12);
  s.section = "A";
  s.roll_no = std::to_string(1 + i % 40);
  s.father_name = "Father Name " + std::to_string(i);
  s.father_mobile = "98" + std::to_string(10000000 + i);
  s.mother_mobile = "97" + std::to_string(10000000 + i);
  s.fee_total = 12000;
  s.fee_discount = 1200;
  s.fee_paid = 4000;
  s.fee_due = 6800;
  return s;
}

// Walks through April (30), May (31) and June (30). For example, d = 45 passes April, leaving 15
// in May, which gives 2026-05-16; d = 0 gives 2026-04-01.
std::string day(int d) {
  // 60 school days from 2026-04-01 onward, as dates.
  static const int month_days[] = {30, 31, 30};
  int month = 4;
  for (int m = 0; m < 3 && d >= month_days[m]; ++m) {
    d -= month_days[m];
    ++month;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "2026-%02d-%02d", month, d + 1);
  return buffer;
}

// The class map names classes 1 to 12, the same range make_student gives class_id.
json students_json(const std::vector<StudentRow>& students) {
  json list = json::array();
  for (const auto& s : students)
    list.push_back({{"portal_id", s.portal_id},
                    {"name", s.name},
                    {"class_id", s.class_id},
                    {"section", s.section},
                    {"roll_no", s.roll_no},
                    {"father_name", s.father_name},
                    {"father_mobile", s.father_mobile},
                    {"mother_mobile", s.mother_mobile},
                    {"fee_total", s.fee_total},
                    {"fee_discount", s.fee_discount},
                    {"fee_paid", s.fee_paid},
                    {"fee_due", s.fee_due},
                    {"fee_due_date", nullptr},
                    {"is_active", 1}});
  json class_map = json::object();
  for (int c = 1; c <= 12; ++c)
    class_map[std::to_string(c)] = "Class " + std::to_string(c);
  return {{"action", "sync_students"},
          {"school_name", "Bench School"},
          {"students", list},
          {"class_map", class_map}};
}

json attendance_json(const std::vector<AttendanceRow>& records) {
  json list = json::array();
  for (const auto& r : records)
    list.push_back({{"portal_id", r.portal_id}, {"date", r.date}, {"status", r.status}});
  return {{"action", "sync_attendance"}, {"records", list}};
}

// Cycles through six statuses, three of them "present"; the index is always non-negative here.
const char* status_of(int i) {
  static const char* statuses[] = {"present", "present", "present", "absent", "late", "leave"};
  return statuses[i % 6];
}

// The floor: the same rows, inserted raw in one transaction.
void sqlite_floor(const std::string& path, std::int64_t school,
                  const std::vector<StudentRow>* students,
                  const std::vector<AttendanceRow>* records) {
  // Opens the same SQLite file the service writes and sets the journal and sync mode on this
  // connection. BEGIN IMMEDIATE takes the write lock at the start, so all rows go in as one
  // transaction.
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open " + path);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, sqlite3_close);
  auto exec = [db](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  };
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec("BEGIN IMMEDIATE");
  sqlite3_stmt* raw = nullptr;
  // Positional INSERTs follow the table's column order: school id first, then the row's fields, 15
  // columns for students and 4 for attendance. A non-null students pointer chooses the students
  // table.
  const char* sql = students ? "INSERT INTO students VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                               "?10, ?11, ?12, ?13, ?14, ?15)"
                             : "INSERT INTO attendance VALUES(?1, ?2, ?3, ?4)";
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
  // SQLITE_STATIC makes SQLite use the bytes without copying them. The strings belong to rows in
  // the caller's vectors, which outlive each step.
  auto text = [raw](int i, const std::string& value) {
    sqlite3_bind_text(raw, i, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  };
  // Each row must finish with SQLITE_DONE. The reset lets the same statement take the next row's
  // bindings, and every row binds all its parameters again.
  auto step = [db, raw] {
    if (sqlite3_step(raw) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(raw);
  };
  if (students) {
    for (const auto& s : *students) {
      sqlite3_bind_int64(raw, 1, school);
      text(2, s.portal_id);
      text(3, s.name);
      text(4, s.class_id);
      text(5, s.section);
      text(6, s.roll_no);
      text(7, s.father_name);
      text(8, s.father_mobile);
      text(9, s.mother_mobile);
      sqlite3_bind_double(raw, 10, s.fee_total);
      sqlite3_bind_double(raw, 11, s.fee_discount);
      sqlite3_bind_double(raw, 12, s.fee_paid);
      sqlite3_bind_double(raw, 13, s.fee_due);
      text(14, s.fee_due_date);
      sqlite3_bind_int(raw, 15, s.is_active);
      step();
    }
  } else {
    for (const auto& r : *records) {
      sqlite3_bind_int64(raw, 1, school);
      text(2, r.portal_id);
      text(3, r.date);
      text(4, r.status);
      step();
    }
  }
  // The statement is finalized before COMMIT, so nothing is left prepared on the connection when
  // the transaction ends. The guard then closes the connection.
  statement.reset();
  exec("COMMIT");
}

// Both forms write in one transaction that commits only at the end; an exception before commit
// leaves the transaction uncommitted. copy streams the rows with COPY, and otherwise a prepared
// INSERT runs once per row.
void postgres_floor(const std::string& address, std::int64_t school,
                    const std::vector<StudentRow>* students,
                    const std::vector<AttendanceRow>* records, bool copy) {
  pqxx::connection connection(address);
  pqxx::work work(connection);
  if (copy) {
    if (students) {
      pqxx::stream_to stream(work, "students");
      for (const auto& s : *students)
        stream << std::make_tuple(school, s.portal_id, s.name, s.class_id, s.section, s.roll_no,
                                  s.father_name, s.father_mobile, s.mother_mobile, s.fee_total,
                                  s.fee_discount, s.fee_paid, s.fee_due, s.fee_due_date,
                                  s.is_active);
      // complete ends the COPY stream, and it must be called before the transaction commits.
      stream.complete();
    } else {
      pqxx::stream_to stream(work, "attendance");
      for (const auto& r : *records)
        stream << std::make_tuple(school, r.portal_id, r.date, r.status);
      stream.complete();
    }
  } else if (students) {
    // The name "floor" is prepared on a connection opened in this call, so repeated calls do not
    // clash over it.
    connection.prepare("floor", "INSERT INTO students VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                                "$10, $11, $12, $13, $14, $15)");
    for (const auto& s : *students)
      work.exec_prepared("floor", school, s.portal_id, s.name, s.class_id, s.section, s.roll_no,
                         s.father_name, s.father_mobile, s.mother_mobile, s.fee_total,
                         s.fee_discount, s.fee_paid, s.fee_due, s.fee_due_date, s.is_active);
  } else {
    connection.prepare("floor", "INSERT INTO attendance VALUES($1, $2, $3, $4)");
    for (const auto& r : *records)
      work.exec_prepared("floor", school, r.portal_id, r.date, r.status);
  }
  work.commit();
}

// The real executable on a database of its own, stopped when this goes out of scope.
class ServiceProcess {
public:
  // The child's stdout becomes the write end of a pipe, and the child closes the read end. Port 0
  // lets the service pick its own port, which it reports on stdout.
  ServiceProcess(const std::string& bin, const std::string& db) {
    int out[2];
    if (::pipe(out) != 0)
      throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {
        bin, "--db", db, "--listen", "127.0.0.1:0", "--attempts-per-minute", "1000000"};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns its error code instead of setting errno. The parent closes its copy of
    // the write end, so a child that exits early gives end of file.
    int error = posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start " + bin);
    }
    // It prints "listening on http://127.0.0.1:PORT" once it accepts requests.
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the first newline or end of file, so nothing past the first
    // line is taken from the pipe.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    ::close(out[0]);
    auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos)
      throw std::runtime_error("the service did not start: " + line);
    port_ = std::stoi(line.substr(colon + 1));
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  // SIGTERM stops the service, and waitpid reaps it so no zombie is left behind.
  ~ServiceProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  int port() const { return port_; }
  // A line of /proc/PID/status in KB, e.g. "VmHWM" (the peak RSS) or "VmRSS".
  double status_kb(const std::string& field) const {
    // The file is read again on every call. stod parses the number after the colon and stops at "
    // kB", so "VmHWM:   123456 kB" gives 123456. A missing field throws.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field + ":", 0) == 0)
        return std::stod(line.substr(field.size() + 1));
    throw std::runtime_error("no " + field + " for the service");
  }

private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// A "sync_attendance" body as large as the limit allows: days of a year for students enough.
std::string largest_attendance_body(std::size_t limit) {
  // Adds records until the next record plus the closing "]}" would pass the limit, or the month
  // would pass 12, so the body never exceeds the limit. Students cycle through 5,000 ids, and the
  // day moves on every 5,000 records across 28-day months. For example, n = 12345 gives
  // SCH-2026-12345 on 2026-01-03.
  std::string body = R"({"action":"sync_attendance","records":[)";
  const std::string end = "]}";
  char record[128];
  for (int n = 0;; ++n) {
    int student = n % 5000, day_of_year = n / 5000;
    int month = 1 + day_of_year / 28, date = 1 + day_of_year % 28;
    // snprintf returns the record's length, with a leading comma for every record but the first;
    // one record fits easily in 128 bytes.
    int size = std::snprintf(record, sizeof record,
                             R"(%s{"portal_id":"SCH-2026-%05d","date":"2026-%02d-%02d",)"
                             R"("status":"%s"})",
                             n ? "," : "", 10000 + student, month, date, status_of(n));
    if (body.size() + static_cast<std::size_t>(size) + end.size() > limit || month > 12)
      break;
    body.append(record, static_cast<std::size_t>(size));
  }
  return body + end;
}

// The whole of a sync request, head and body, made before connecting: the service gives a
// connection head_seconds (10 s) to send its request head, and a client that copies a 64 MB
// body after connecting (httplib's does) can take longer than that on a loaded machine, which
// the service rightly treats as a slow client and drops.
std::string sync_request(const std::string& body, const std::string& token) {
  // Content-Length is the body's size in bytes, and the token goes in the header the service
  // checks for syncs.
  return "POST /api/portal/sync.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Content-Type: application/json\r\nX-Sync-Token: " +
         token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends a prepared request on a new connection and returns the status of the answer: "200",
// "413" and so on, or what happened when no answer came ("closed while sending", ...).
std::string send_raw(int port, const std::string& request) {
  // The guard closes the socket on every return path below.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return "no socket";
  std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return "not connected";
  // A sync of a million rows under a heavy load of the machine can take many minutes.
  timeval timeout{3600, 0};
  // The hour-long timeouts apply to every send and recv on this socket.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string outcome;
  // send may write only part of the request, so the loop continues from where it stopped.
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
  // bench.
  for (std::size_t sent = 0; sent < request.size();) {
    auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      // The service may have answered a refusal before it stopped reading: read it below.
      outcome = "closed while sending";
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  // Reads only until the status line is complete. "HTTP/1.1 413 Payload Too Large" gives "413",
  // and only an HTTP/1.1 answer of at least 12 characters counts.
  while (answer.find("\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<std::size_t>(n));
  if (answer.rfind("HTTP/1.1 ", 0) == 0 && answer.size() >= 12)
    return answer.substr(9, 3);
  // A recv that timed out through SO_RCVTIMEO fails with EAGAIN or EWOULDBLOCK.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return "no answer within the hour";
  return outcome.empty() ? "closed without an answer" : outcome;
}

struct MemoryFigures {
  int clients = 16;
  double body_mb = 0, bodies_mb = 0, idle_rss_mb = 0, peak_rss_mb = 0;
  // How the large syncs ended, e.g. {"200": 16}; every answer but 200 is a refusal.
  std::map<std::string, int> outcomes;
};

// Registers one school per client and builds every full request before any is sent, so neither is
// measured. Idle RSS is read before the sends. VmHWM is read after every thread has joined,
// because it keeps the process's peak RSS. The bench itself holds one copy of the body per client,
// which does not count toward the service's figures.
MemoryFigures measure_memory(const std::string& bin, const std::string& backend,
                             const std::string& pg, int clients) {
  MemoryFigures m;
  m.clients = clients;
  Database database(backend, pg);
  ServiceProcess service(bin, database.db());
  // The default limit is 64 MB; the body stays just under it.
  const std::string body = largest_attendance_body(64u * 1024 * 1024);
  std::vector<std::string> requests;
  for (int c = 0; c < m.clients; ++c) {
    auto reply = json::parse(post_or_throw(
        service.port(), "/api/portal/auto_register.php",
        json{{"school_name", "Memory School"}, {"device_id", "memory-" + std::to_string(c)}}.dump(),
        ""));
    requests.push_back(sync_request(body, reply["data"]["sync_token"]));
  }
  // Sizes are reported in MiB, and the sum assumes every client sent the whole body.
  m.body_mb = static_cast<double>(body.size()) / (1024 * 1024);
  m.bodies_mb = m.body_mb * m.clients;
  m.idle_rss_mb = service.status_kb("VmRSS") / 1024;
  std::vector<std::string> outcomes(static_cast<std::size_t>(m.clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < m.clients; ++c)
    threads.emplace_back([&, c] { outcomes[c] = send_raw(service.port(), requests[c]); });
  for (auto& t : threads)
    t.join();
  // Tallies identical answers together, for example 16 answers of "200" become {"200": 16}.
  for (const auto& outcome : outcomes)
    ++m.outcomes[outcome];
  m.peak_rss_mb = service.status_kb("VmHWM") / 1024;
  return m;
}

// The parts of a sync's time, each alone: reading the body into rows (the service's JSON
// reader and item parsers, no HTTP, no database), and writing rows already made (the
// storage's chunked upsert in one transaction, no HTTP, no JSON).
template <class Row, class Parse>
double parse_seconds(const std::string& body, const std::string& list, Parse parse) {
  // Rows are collected inside the timed region, so the vector's growth counts as part of parsing.
  std::vector<Row> rows;
  auto start = Clock::now();
  stream_object(body, list, {}, [&](std::size_t, json& item) { rows.push_back(parse(item)); });
  return seconds_since(start);
}

template <class Row>
double write_seconds(Storage& storage, std::int64_t school, const std::vector<Row>& rows,
                     UpsertCounts (SchoolSync::*write)(const std::vector<Row>&)) {
  // Takes rows in slices of sync_chunk_rows, with the last slice holding what remains, and copies
  // each slice into a new vector for the write. Everything happens inside one begin_sync and
  // commit.
  auto start = Clock::now();
  auto sync = storage.begin_sync(school);
  for (std::size_t at = 0; at < rows.size(); at += sync_chunk_rows) {
    auto end = std::min(rows.size(), at + sync_chunk_rows);
    ((*sync).*write)(std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                      rows.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  sync->commit();
  return seconds_since(start);
}

// Each vector gets one value per run, and the report takes its median.
struct Figures {
  std::vector<double> students, attendance, students_floor, attendance_floor;
  std::vector<double> students_copy, attendance_copy;
  std::vector<double> students_parse, attendance_parse, students_write, attendance_write;
  std::vector<double> many_seconds, many_p95, many_requests;
};

} // namespace

int main(int argc, char** argv) {
  // TARVELO_SERVICE_BIN comes from the build and is overridden by --service-bin.
  std::string backend = "sqlite", pg, out = "bench/results", service_bin = TARVELO_SERVICE_BIN;
  int runs = 5, memory_clients = 16;
  // Any unknown argument, or a flag without its value, prints the usage and exits with 2. Negative
  // or non-numeric counts become 0.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--backend" && i + 1 < argc)
      backend = argv[++i];
    else if (arg == "--pg" && i + 1 < argc)
      pg = argv[++i];
    else if (arg == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (arg == "--service-bin" && i + 1 < argc)
      service_bin = argv[++i];
    else if (arg == "--runs" && i + 1 < argc)
      runs = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--memory-clients" && i + 1 < argc)
      memory_clients = std::max(0, std::atoi(argv[++i]));
    else {
      std::cerr << "usage: tarvelo-service-bench --backend sqlite|postgresql [--pg URL] "
                   "[--runs N] [--out DIR] [--service-bin PATH] [--memory-clients N]\n";
      return 2;
    }
  }
  // Any backend other than sqlite must be postgresql with a --pg address.
  if (backend != "sqlite" && !(backend == "postgresql" && !pg.empty())) {
    std::cerr << "--backend postgresql needs --pg URL\n";
    return 2;
  }

  // The data and both bodies are built once, before any timing. There are 60 days of 3,000
  // records, 180,000 in all, and each day shifts the statuses by one.
  std::vector<StudentRow> students;
  std::vector<AttendanceRow> records;
  for (int i = 0; i < 3000; ++i)
    students.push_back(make_student(i, "SCH"));
  for (int d = 0; d < 60; ++d)
    for (int i = 0; i < 3000; ++i)
      records.push_back({students[i].portal_id, day(d), status_of(i + d)});
  const std::string students_body = students_json(students).dump();
  const std::string attendance_body = attendance_json(records).dump();

  Figures f;
  MemoryFigures memory;
  try {
    // Each run has its own database, storage and server. They are destroyed in reverse order of
    // declaration, so the server stops before the storage closes and the database is removed last.
    for (int run = 0; run < runs; ++run) {
      Database database(backend, pg);
      auto storage = open_storage(database.db());
      storage->migrate();
      Server server(*storage);
      // Separate schools for the HTTP syncs, the floors, COPY and the direct writes mean each
      // measured write starts on a school with no rows of its own.
      auto [token, school] = server.activate("bench-main");
      auto floor_school = server.activate("bench-floor").second;
      auto copy_school = server.activate("bench-copy").second;
      auto rows_school = server.activate("bench-rows").second;

      auto start = Clock::now();
      auto reply = server.post("/api/portal/sync.php", students_body, token);
      f.students.push_back(seconds_since(start));
      // Checking the inserted counts makes sure the timed request did all the work.
      if (reply["data"]["inserted"] != 3000)
        throw std::runtime_error("sync_students did not insert 3000: " + reply.dump());
      start = Clock::now();
      reply = server.post("/api/portal/sync.php", attendance_body, token);
      f.attendance.push_back(seconds_since(start));
      if (reply["data"]["inserted"] != 180000)
        throw std::runtime_error("sync_attendance did not insert 180000: " + reply.dump());

      // For SQLite, substr(7) strips the "sqlite:" prefix to leave the file path.
      auto floor = [&](std::int64_t id, const std::vector<StudentRow>* s,
                       const std::vector<AttendanceRow>* r, bool copy) {
        auto begin = Clock::now();
        if (backend == "sqlite")
          sqlite_floor(database.db().substr(7), id, s, r);
        else
          postgres_floor(database.db(), id, s, r, copy);
        return seconds_since(begin);
      };
      // Parsing reads the same bodies the HTTP syncs sent, and writing uses the same rows, so the
      // parts compare directly with the whole.
      f.students_parse.push_back(
          parse_seconds<StudentRow>(students_body, "students", parse_student));
      f.attendance_parse.push_back(
          parse_seconds<AttendanceRow>(attendance_body, "records", parse_attendance));
      f.students_write.push_back(
          write_seconds(*storage, rows_school, students, &SchoolSync::students));
      f.attendance_write.push_back(
          write_seconds(*storage, rows_school, records, &SchoolSync::attendance));
      f.students_floor.push_back(floor(floor_school, &students, nullptr, false));
      f.attendance_floor.push_back(floor(floor_school, nullptr, &records, false));
      if (backend == "postgresql") {
        f.students_copy.push_back(floor(copy_school, &students, nullptr, true));
        f.attendance_copy.push_back(floor(copy_school, nullptr, &records, true));
      }

      // 50 schools at once.
      constexpr int schools = 50, rounds = 5, size = 300;
      // Each school gets 300 students whose ids carry its own prefix, "S" plus its number, and
      // every body is serialized before the clock starts.
      std::vector<std::pair<std::string, std::string>> bodies;
      std::vector<std::string> tokens;
      for (int s = 0; s < schools; ++s) {
        tokens.push_back(server.activate("bench-many-" + std::to_string(s)).first);
        std::vector<StudentRow> own;
        for (int i = 0; i < size; ++i)
          own.push_back(make_student(i, "S" + std::to_string(s)));
        bodies.emplace_back(students_json(own).dump(), "");
      }
      // One slot per school for latencies and failures, each written only by that school's thread.
      std::vector<std::vector<double>> latencies(schools);
      std::vector<std::string> failures(schools);
      start = Clock::now();
      std::vector<std::thread> threads;
      for (int s = 0; s < schools; ++s)
        threads.emplace_back([&, s] {
          try {
            for (int round = 0; round < rounds; ++round) {
              std::vector<AttendanceRow> today;
              for (int i = 0; i < size; ++i)
                today.push_back({"S" + std::to_string(s) + "-2026-" + std::to_string(1000 + i),
                                 day(round), status_of(i + round)});
              auto day_body = attendance_json(today).dump();
              for (const auto* body : {&bodies[s].first, &day_body}) {
                auto begin = Clock::now();
                server.post("/api/portal/sync.php", *body, tokens[s]);
                latencies[s].push_back(seconds_since(begin));
              }
            }
          } catch (const std::exception& e) {
            failures[s] = e.what();
          }
        });
      for (auto& t : threads)
        t.join();
      for (const auto& failure : failures)
        if (!failure.empty())
          throw std::runtime_error("a school's sync failed: " + failure);
      f.many_seconds.push_back(seconds_since(start));
      std::vector<double> all;
      for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
      // The 95th percentile is taken over every request of the run, from all schools together.
      f.many_p95.push_back(percentile(all, 0.95));
      f.many_requests.push_back(static_cast<double>(all.size()));
      std::cerr << "run " << run + 1 << "/" << runs << " done\n";
    }
    // Measured once, after all runs, with its own fresh database and process.
    if (memory_clients > 0)
      memory = measure_memory(service_bin, backend, pg, memory_clients);
  } catch (const std::exception& e) {
    std::cerr << "benchmark failed: " << e.what() << "\n";
    return 1;
  }

  auto ms = [](double s) { return s * 1000; };
  std::ostringstream md;
  json results = {{"backend", backend}, {"runs", runs}};
  md << "Backend " << backend << ", median of " << runs << " runs.\n";
  if (runs > 0)
    md << "\n| sync | service ms | floor | floor ms | ratio |\n|---|---|---|---|---|\n";
  // Ratio is service time over floor time, each the median of its runs. The first push_back makes
  // "syncs" an array.
  auto line = [&](const char* name, const char* floor_name, const std::vector<double>& a,
                  const std::vector<double>& b) {
    char row[256];
    std::snprintf(row, sizeof row, "| %s | %.0f | %s | %.0f | %.1fx |\n", name, ms(median(a)),
                  floor_name, ms(median(b)), median(a) / median(b));
    md << row;
    results["syncs"].push_back({{"sync", name},
                                {"floor", floor_name},
                                {"service_ms", ms(median(a))},
                                {"floor_ms", ms(median(b))},
                                {"ratio", median(a) / median(b)}});
  };
  if (runs > 0) {
    const char* insert_floor = backend == "sqlite" ? "prepared INSERT" : "prepared INSERT per row";
    line("sync_students, 3,000 students", insert_floor, f.students, f.students_floor);
    line("sync_attendance, 180,000 records", insert_floor, f.attendance, f.attendance_floor);
    if (backend == "postgresql") {
      line("sync_students, 3,000 students", "COPY", f.students, f.students_copy);
      line("sync_attendance, 180,000 records", "COPY", f.attendance, f.attendance_copy);
    }
    char parts[512];
    std::snprintf(parts, sizeof parts,
                  "\nWhere a sync's time goes (each part alone): reading the JSON body into rows "
                  "%.0f ms (students) and %.0f ms (attendance); writing the rows through the "
                  "storage %.0f ms and %.0f ms; the rest of the service's time is HTTP.\n",
                  ms(median(f.students_parse)), ms(median(f.attendance_parse)),
                  ms(median(f.students_write)), ms(median(f.attendance_write)));
    md << parts;
    results["parts_ms"] = {{"students_parse", ms(median(f.students_parse))},
                           {"attendance_parse", ms(median(f.attendance_parse))},
                           {"students_write", ms(median(f.students_write))},
                           {"attendance_write", ms(median(f.attendance_write))}};
    // Every successful run sends the same number of requests, so the first run's count stands for
    // all of them. For example, 500 requests of 300 rows each make 150,000 rows.
    double seconds = median(f.many_seconds);
    double requests = f.many_requests.front();
    results["many_schools"] = {{"schools", 50},
                               {"requests", requests},
                               {"rows", requests * 300},
                               {"seconds", seconds},
                               {"requests_per_second", requests / seconds},
                               {"rows_per_second", requests * 300 / seconds},
                               {"p95_ms", ms(median(f.many_p95))}};
    char many[256];
    std::snprintf(many, sizeof many,
                  "\n50 schools at once: %.0f requests (%.0f rows) in %.2f s: %.1f requests/s, "
                  "%.0f rows/s, 95th-percentile latency %.0f ms.\n",
                  requests, requests * 300, seconds, requests / seconds, requests * 300 / seconds,
                  ms(median(f.many_p95)));
    md << many;
  }
  if (memory_clients > 0) {
    results["memory"] = {{"clients", memory.clients},
                         {"body_mb", memory.body_mb},
                         {"bodies_mb", memory.bodies_mb},
                         {"idle_rss_mb", memory.idle_rss_mb},
                         {"peak_rss_mb", memory.peak_rss_mb},
                         {"peak_to_bodies", memory.peak_rss_mb / memory.bodies_mb},
                         {"outcomes", memory.outcomes}};
    char memory_line[320];
    std::snprintf(memory_line, sizeof memory_line,
                  "\nMemory: %d schools each sending a %.1f MB sync at once (%.0f MB in all): peak "
                  "RSS of the service %.0f MB (%.0f MB before), %.2fx the sum of the bodies.\n",
                  memory.clients, memory.body_mb, memory.bodies_mb, memory.peak_rss_mb,
                  memory.idle_rss_mb, memory.peak_rss_mb / memory.bodies_mb);
    md << memory_line << "Answers:";
    // Every answer other than "200" counts as refused, including connection outcomes such as
    // "closed while sending".
    int refused = 0;
    for (const auto& [outcome, count] : memory.outcomes) {
      md << " " << outcome << " x" << count;
      if (outcome != "200")
        refused += count;
    }
    if (refused > 0)
      md << "; " << refused << " of the " << memory.clients
         << " syncs were refused or cut off, so the bodies the service held were fewer";
    md << ".\n";
  }
  std::cout << md.str();
  // The output folder is created only here, after the results are complete.
  std::filesystem::create_directories(out);
  std::ofstream(std::filesystem::path(out) / ("service-" + backend + ".md")) << md.str();
  std::ofstream(std::filesystem::path(out) / ("service-" + backend + ".json"))
      << results.dump(2) << "\n";
  return 0;
}

// The real tarvelo-service executable on SQLite: started, killed in the middle of a big sync,
// and started again on the same file.

#include "sqlite_storage.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvelo::service::test {
namespace {

// The service as a child process; killed in the destructor whatever happens.
class ServiceProcess {
public:
  // Forks the service binary with its stdout on a pipe and blocks until the first line arrives, so
  // the port is known before any request goes out. A child that fails to start, or prints anything
  // else first, makes the constructor throw.
  explicit ServiceProcess(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      // The child's stdout becomes the pipe's write end. Both original descriptors are then
      // closed, so the parent sees end of file once the child's copy goes away.
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      std::vector<char*> argv;
      std::string bin = TARVELO_SERVICE_BIN;
      argv.push_back(bin.data());
      // execv wants non-const char pointers, so the arguments are copied into strings this child
      // owns and their buffers are passed. The list must end with a null pointer.
      std::vector<std::string> copy = args;
      for (auto& arg : copy)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      // Reached only when execv itself fails. Exit code 127 lets a caller tell a binary that never
      // ran from one that ran and refused its arguments.
      _exit(127);
    }
    // The parent closes its own write end so that read sees end of file if the child dies before
    // printing a newline; otherwise the loop below would hang.
    close(pipe_fds[1]);
    // The first line is "listening on http://127.0.0.1:PORT".
    std::string line;
    char c;
    // Reads one byte at a time so nothing past the first newline is taken. It stops at the
    // newline, at end of file or on a failed read.
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n')
      line.push_back(c);
    close(pipe_fds[0]);
    if (!line.starts_with("listening on http://127.0.0.1:") &&
        !line.starts_with("listening on https://127.0.0.1:"))
      throw std::runtime_error("the service did not start: '" + line + "'");
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  // Does nothing if stop was already called, since stop resets pid_ to -1.
  ~ServiceProcess() { stop(SIGKILL); }

  // Sends the signal and waits for the process; returns its exit status.
  int stop(int signal) {
    // A second call, or a call on an object whose fork failed, returns -1 without signalling
    // anything.
    if (pid_ <= 0)
      return -1;
    kill(pid_, signal);
    int status = 0;
    // Waiting reaps the child, so the returned status can be read with WIFEXITED and WEXITSTATUS.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // Gives status -1, with empty text and body, when no HTTP answer arrives at all. That is how a
  // request cut off by killing the service shows up.
  Reply post(const std::string& path, const json& body, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    // Timeouts of 300 seconds let the 120000-student sync run until it is killed rather than until
    // the client gives up.
    client.set_read_timeout(300);
    client.set_write_timeout(300);
    auto result = client.Post(path, headers, body.dump(), "application/json");
    Reply reply;
    reply.status = result ? result->status : -1;
    if (result) {
      reply.text = result->body;
      // Parsing without exceptions leaves body as a discarded value when the answer is not JSON,
      // while text keeps the raw answer.
      reply.body = json::parse(result->body, nullptr, false);
    }
    return reply;
  }

  int port() const { return port_; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(ServiceProcess, KilledInTheMiddleOfABigSyncKeepsThePreviousDataAndServesAfterRestart) {
  TestDatabase database("sqlite");
  // The file path is the database string without its first seven characters. Both the WAL file
  // name and make_sqlite_storage need the plain path.
  const std::string path = database.db().substr(7);
  // Both runs use these same arguments, so the restarted service opens the same file.
  const std::vector<std::string> args = {"--db", database.db(), "--listen", "127.0.0.1:0"};
  std::string token;
  std::int64_t school_id = 0;
  {
    ServiceProcess service(args);
    auto reply = service.post("/api/portal/auto_register.php",
                              json{{"school_name", "S"}, {"device_id", "d"}});
    ASSERT_EQ(reply.status, 200) << describe(reply);
    // The token and school id from the first run are used again by the restarted service and by
    // the storage opened directly on the file.
    token = reply.body["data"]["sync_token"];
    school_id = reply.body["data"]["school_id"];
    reply =
        service.post("/api/portal/sync.php",
                     json{{"action", "sync_students"},
                          {"students", {student("P-0", "Before 0"), student("P-1", "Before 1")}}},
                     {{"X-Sync-Token", token}});
    ASSERT_EQ(reply.status, 200) << describe(reply);

    // The 120000 rows reuse P-0 and P-1 with new names and add many new ids. A sync that finished
    // would therefore both rename the existing two and add P-5.
    json big = json::array();
    for (int i = 0; i < 120000; ++i)
      big.push_back(student("P-" + std::to_string(i), "After " + std::to_string(i)));
    json body = {{"action", "sync_students"}, {"students", big}};
    auto wal = path + "-wal";
    // The WAL size after the two small syncs is the baseline; only growth beyond it counts as
    // progress of the big sync.
    auto wal_before = std::filesystem::file_size(wal);

    Reply big_reply;
    // The post blocks until an answer or a dropped connection, so it runs on its own thread while
    // this thread watches the WAL.
    std::thread sender([&] {
      big_reply = service.post("/api/portal/sync.php", body, {{"X-Sync-Token", token}});
    });
    // The transaction's pages spill into the WAL while it runs; once several MB have gone there
    // the sync is surely in the middle, and the service is killed without warning.
    bool in_middle = false;
    // At most 60000 polls about a millisecond apart, roughly a minute. A missing file sets the
    // error code instead of throwing.
    for (int i = 0; i < 60000 && !in_middle; ++i) {
      std::error_code error;
      auto size = std::filesystem::file_size(wal, error);
      // Growth of more than 4 MiB (4194304 bytes) past the baseline counts as the middle.
      in_middle = !error && size > wal_before + 4 * 1024 * 1024;
      if (!in_middle)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The kill must come before join, since the sender returns only once its connection is
    // answered or dropped.
    service.stop(SIGKILL);
    sender.join();
    ASSERT_TRUE(in_middle) << "the sync never reached the middle";
    // Status -1 means the sender got no answer at all, so the kill came before the sync ended.
    ASSERT_EQ(big_reply.status, -1) << "the sync finished before the kill: " << describe(big_reply);
  }

  // Restarted on the same file: the earlier data is there, none of the interrupted sync is.
  ServiceProcess service(args);
  // Opens the file directly, beside the running service, to check the stored rows themselves
  // rather than an answer.
  auto storage = make_sqlite_storage(path);
  // Two rows means nothing of the interrupted sync survived. P-0 keeps its first name, and P-5,
  // which only the big sync had, is absent.
  EXPECT_EQ(storage->student_count(school_id), 2);
  EXPECT_EQ(storage->student(school_id, "P-0")->name, "Before 0");
  EXPECT_FALSE(storage->student(school_id, "P-5"));
  // P-1 exists from before the kill and P-2 does not, so the answer must count one update and one
  // insert.
  auto reply = service.post("/api/portal/sync.php",
                            json{{"action", "sync_students"},
                                 {"students", {student("P-1", "After 1"), student("P-2", "New")}}},
                            {{"X-Sync-Token", token}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 1);
  EXPECT_EQ(reply.body["data"]["updated"], 1);
  // Unlike the earlier SIGKILL, SIGTERM must let the service end on its own with exit code 0.
  int status = service.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service should end on SIGTERM";
}

TEST(ServiceProcess, ServesHttpsWithItsOwnCertificate) {
  TestDatabase database("sqlite");
  // The certificate and key go into the folder that holds the test database file.
  auto folder = std::filesystem::path(database.db().substr(7)).parent_path();
  auto cert = (folder / "cert.pem").string(), key = (folder / "key.pem").string();
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                        "-keyout '" +
                        key + "' -out '" + cert + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a test certificate";
  ServiceProcess service(
      {"--db", database.db(), "--listen", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key});
  httplib::SSLClient client("127.0.0.1", service.port());
  // The self-signed certificate acts as its own authority, so trusting it lets the client verify
  // the service.
  client.set_ca_cert_path(cert.c_str());
  auto result = client.Get("/updates/version.php");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(json::parse(result->body)["latest_version"], TARVELO_VERSION);
  // Plain HTTP on the TLS port gets no answer.
  httplib::Client plain("127.0.0.1", service.port());
  // A short read timeout keeps the plain request from waiting long on a port that does not speak
  // plain HTTP.
  plain.set_read_timeout(5);
  auto refused = plain.Get("/updates/version.php");
  EXPECT_TRUE(!refused || refused->status != 200);
  // Not even an error page: the TLS handshake fails and the connection closes.
  EXPECT_FALSE(refused) << "plain HTTP got an answer: " << refused->status;
  // And the TLS side still serves after it.
  auto again = client.Get("/updates/version.php");
  ASSERT_TRUE(again) << httplib::to_string(again.error());
  EXPECT_EQ(again->status, 200);
}

TEST(ServiceProcess, RefusesABadCommandLine) {
  // An unknown option and a database string the service does not accept; each must make the
  // service exit on its own.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate"}, {"--db", "oracle://x"}}) {
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      std::string bin = TARVELO_SERVICE_BIN;
      argv.push_back(bin.data());
      std::vector<std::string> copy = args;
      for (auto& arg : copy)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      // Sends the service's complaint to /dev/null so it does not clutter the test output.
      freopen("/dev/null", "w", stderr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The service must exit by itself rather than by a signal, with a nonzero code other than 127,
    // the code the child uses when execv fails.
    EXPECT_TRUE(WIFEXITED(status)) << args[0];
    EXPECT_NE(WEXITSTATUS(status), 0) << args[0];
    EXPECT_NE(WEXITSTATUS(status), 127) << args[0];
  }
}

TEST(ServiceProcess, ABrokenDatabaseGivesAJson500AndTheServiceStaysUp) {
  TestDatabase database("sqlite");
  ServiceProcess service({"--db", database.db(), "--listen", "127.0.0.1:0"});
  auto reply =
      service.post("/api/portal/auto_register.php", json{{"school_name", "S"}, {"device_id", "d"}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  std::string token = reply.body["data"]["sync_token"];
  // Dropping the table under the running service makes the next attendance write fail inside the
  // database.
  database.execute("DROP TABLE attendance");
  reply = service.post(
      "/api/portal/sync.php",
      json{{"action", "sync_attendance"},
           {"records", {{{"portal_id", "P"}, {"date", "2026-06-01"}, {"status", "present"}}}}},
      {{"X-Sync-Token", token}});
  EXPECT_EQ(reply.status, 500) << describe(reply);
  EXPECT_EQ(reply.body["success"], false);
  // The answer must not name the table, so database details stay out of what the client sees.
  EXPECT_EQ(reply.text.find("attendance"), std::string::npos) << describe(reply);
  // A request that does not touch the dropped table still gets 200, so the failure did not take
  // the service down.
  reply = service.post("/api/portal/sync.php",
                       json{{"action", "get_leave_requests"}, {"status", "all"}},
                       {{"X-Sync-Token", token}});
  EXPECT_EQ(reply.status, 200) << describe(reply);
}

} // namespace
} // namespace tarvelo::service::test

// The HTTP routes of the service: the application's endpoints (update check, profile report,
// portal activation, portal sync) and the portal web site's JSON endpoints under
// "/api/portal/web/". The service keeps no state of its own, so several copies can run on one
// database; only on a database that one process owns (SQLite) does it count the per-address
// attempts in its own memory.
//
// Every answer but the update check is {"success", "message", "data"}; failures carry
// success false and a message, with 400 (bad input), 401 (missing or bad token, session or
// password), 403, 404, 413 (body too large), 429 (too many attempts) or 500.
//
// The portal web site's endpoints (sessions travel as "Authorization: Bearer <session_token>"):
//   POST admin/create  {setup_key, password}          -> data {school_id, school_name}
//        The setup key of the last activation, usable once; the school's number (school_id),
//        which parents give when they sign in, comes back here and with every activation.
//   POST admin/login   {school_id, password}          -> data {session_token, school_id}
//   GET  admin/overview                               -> data {school_id, school_name, students,
//                                                              pending_leaves}
//   POST parent/login  {school_id, portal_id, mobile, password?}
//                                                     -> data {session_token, must_set_password}
//        The mobile is the father's or the mother's as the school registered it. Until a
//        password is set the session can only set one; afterwards the password is required
//        (401 with data {password_required: true}).
//   POST parent/password {password}                   (8 to 200 characters)
//   GET  parent/child  -> data {school_name, student {portal_id, name, class_name, section,
//        roll_no, father_name}, fees {total, discount, paid, due, due_date}, attendance [{date,
//        status}] of the last 60 days, notices [{id, notice_type, title, message, expires_at,
//        created_at}] that target the child and have not expired}
//   POST parent/leave  {from_date, to_date, reason}   -> data {leave_id, status: "pending"}
//   GET  parent/leaves -> data {leaves: [...]}, each as "get_leave_requests" lists them
//   POST logout
// Times (created_at) are written "YYYY-MM-DD HH:MM:SS" in Indian Standard Time.
//
// The parents' pages that call these endpoints are served from the same address, under /portal/
// (portal_pages.h).
#pragma once

#include "storage.h"
#include "sync_items.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tarvelo::service {

struct ServiceConfig {
  std::string latest_version = TARVELO_VERSION;
  // Origins whose pages may call the service from a browser. "tarvelo://app" is the host's own
  // custom-scheme origin.
  std::vector<std::string> allowed_origins = {"tarvelo://app"};
  // Also allow pages from http://127.0.0.1:<any port>, http://localhost:<any port> and
  // http://[::1]:<any port>: the page server of development and tests picks a free port.
  bool allow_loopback_origins = false;
  // A full sync of a big school is tens of MB; bodies above this get 413. Only the sync route
  // takes bodies this large, and only from a school (its token is checked before the body is
  // read); every other route takes small_body_limit.
  std::size_t body_limit = 64u * 1024 * 1024;
  std::size_t small_body_limit = 64u * 1024;
  // Sign-ins, activations and admin-account creations per address per minute.
  int attempts_per_minute = 20;
  // Behind a reverse proxy, take the client's address from the last X-Forwarded-For entry.
  bool trust_forwarded_for = false;
  int password_iterations = 310000;
  // Unix seconds; tests pin it.
  std::function<std::int64_t()> clock;
};

bool is_loopback_origin(const std::string& origin);

// Counts attempts per address in one-minute windows.
class AttemptLimiter {
public:
  explicit AttemptLimiter(int per_minute) : per_minute_(per_minute) {}
  // Counts an attempt; false when the address has used up its attempts of this minute.
  bool allow(const std::string& key, std::int64_t now);

private:
  struct Window {
    std::int64_t minute = 0;
    int count = 0;
  };
  int per_minute_;
  std::mutex mutex_;
  std::map<std::string, Window> windows_;
  std::int64_t last_sweep_ = 0;
};

class Service {
public:
  Service(Storage& storage, ServiceConfig config);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Registers every route, the CORS handling, the body limit and the JSON error handlers.
  void install(httplib::Server& server);

private:
  std::int64_t now() const;
  bool origin_allowed(const std::string& origin) const;
  std::string client_address(const httplib::Request& request) const;
  void limit_attempts(const httplib::Request& request, const char* kind);
  std::size_t body_limit(const std::string& path) const;
  // Answers a request whose body must not be read (compressed, chunked, without a length, over
  // the route's limit, or large without a valid sync token); false lets the request through.
  bool refuse_body(const httplib::Request& request, httplib::Response& response);

  void version(const httplib::Request& request, httplib::Response& response);
  void track(const httplib::Request& request, httplib::Response& response);
  void auto_register(const httplib::Request& request, httplib::Response& response);
  void sync(const httplib::Request& request, httplib::Response& response);
  std::int64_t school_of_sync_token(const httplib::Request& request);
  // The actions of a sync, each with the school that the sync token names and the raw body.
  void sync_students(std::int64_t school_id, const std::string& body, httplib::Response& response);
  void sync_attendance(std::int64_t school_id, const std::string& body,
                       httplib::Response& response);
  void sync_notices(std::int64_t school_id, const std::string& body, httplib::Response& response);
  void get_leave_requests(std::int64_t school_id, const std::string& body,
                          httplib::Response& response);
  void update_leave_status(std::int64_t school_id, const std::string& body,
                           httplib::Response& response);

  void admin_create(const httplib::Request& request, httplib::Response& response);
  void admin_login(const httplib::Request& request, httplib::Response& response);
  void admin_overview(const httplib::Request& request, httplib::Response& response);
  void parent_login(const httplib::Request& request, httplib::Response& response);
  void parent_password(const httplib::Request& request, httplib::Response& response);
  void parent_child(const httplib::Request& request, httplib::Response& response);
  void parent_leave(const httplib::Request& request, httplib::Response& response);
  void parent_leaves(const httplib::Request& request, httplib::Response& response);
  void logout(const httplib::Request& request, httplib::Response& response);

  Session require_session(const httplib::Request& request, const char* kind);
  // The child of a parent's session, while the school still lists the session's mobile for it.
  StudentRow parents_child(const Session& session);

  Storage& storage_;
  ServiceConfig config_;
  // Used when the storage keeps no shared attempt counts.
  AttemptLimiter limiter_;
  std::string dummy_password_hash_;
};

// Binds the server to HOST:PORT (port 0 picks a free one) and returns the port, or -1. The
// listen queue is made deep enough for many schools connecting at once: httplib's own is 5, and
// connections beyond it wait for the client to send its SYN again.
int bind_listener(httplib::Server& server, const std::string& host, int port);

// "YYYY-MM-DD HH:MM:SS" in Indian Standard Time (UTC+05:30, no daylight saving).
std::string ist_text(std::int64_t unix_seconds);
// A mobile number as parents are matched by it: its digits, without India's "+91" or a
// leading 0.
std::string mobile_key(const std::string& text);
bool is_parent_of(const StudentRow& student, const std::string& mobile);
// Text for one line of the access log: control characters, backslashes and bytes outside ASCII
// are written \xNN, so that a decoded "%0a" in a path cannot start a forged line.
std::string log_safe(std::string_view text);

} // namespace tarvelo::service

/*
 * Serves the school portal's JSON API over cpp-httplib. School installations activate, report, and
 * push students, attendance and notices through one sync route, while administrators and parents
 * sign in for sessions and read or file leave requests. install() wires the pieces in order: a
 * pre-routing gate inspects headers and refuses oversized, compressed or unmeasured bodies before
 * httplib reads them, then route handlers parse and check JSON, call Storage and answer through
 * send_ok, and finally a post-routing hook adds CORS and caching headers. Failures are thrown,
 * mostly as HttpError, and turned into JSON answers by answer_exception. Sync tokens, setup keys,
 * session tokens and device ids reach Storage only as hashes, and attempt limits are counted by
 * Storage when it can, else by an in-process AttemptLimiter.
 */
#include "service.h"

#include "crypto.h"
#include "json_input.h"
#include "portal_pages.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <sys/socket.h>

namespace tarvelo::service {

using nlohmann::json;

namespace {

// Content type of every answer written through send.
constexpr const char* json_type = "application/json; charset=utf-8";
// The one route whose body may reach config_.body_limit; every other route is held to
// config_.small_body_limit by body_limit().
constexpr const char* sync_path = "/api/portal/sync.php";
// Lifetime of admin and parent sessions: 12 × 3600 = 43200 seconds, added to now() when a session
// is made.
constexpr std::int64_t session_seconds = 12 * 3600;

// A failure with its HTTP status and the message the caller sees.
class HttpError : public std::runtime_error {
public:
  // data defaults to JSON null, which send_error takes as "no data member"; parent_login uses it
  // to send {"password_required": true} with a 401.
  HttpError(int status, const std::string& message, json data = nullptr)
      : std::runtime_error(message), status(status), data(std::move(data)) {}
  int status;
  json data;
};

HttpError bad_request(const std::string& message) {
  return HttpError(400, message);
}

// Serialises without indentation; the replace error handler substitutes invalid UTF-8 instead of
// throwing, so a stored string with bad bytes cannot turn a finished answer into an exception.
void send(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), json_type);
}

// Ends the connection after this answer: a refused body was never read, so the connection
// cannot carry another request.
void close_after(httplib::Response& response) {
  response.set_header("Connection", "close");
}

void send_ok(httplib::Response& response, const std::string& message, json data) {
  send(response, 200, {{"success", true}, {"message", message}, {"data", std::move(data)}});
}

void send_error(httplib::Response& response, int status, const std::string& message,
                const json& data = nullptr) {
  // Error bodies carry the same success flag as send_ok's bodies, so a client can test success
  // without reading the status.
  json body = {{"success", false}, {"message", message}};
  if (!data.is_null())
    body["data"] = data;
  send(response, status, body);
}

// The one place where failures become answers: known failures keep their status and message,
// anything else is a JSON 500 whose details go to the log only.
void answer_exception(httplib::Response& response, std::exception_ptr error) {
  // Rethrowing the captured pointer lets one catch ladder, most specific first, serve the route
  // wrapper, the body gate, the 100-continue handler and httplib's exception handler; HttpError
  // must precede std::exception since it derives from it.
  try {
    std::rethrow_exception(error);
  } catch (const HttpError& e) {
    send_error(response, e.status, e.what(), e.data);
  } catch (const JsonInputError& e) {
    send_error(response, 400, e.what());
  } catch (const std::exception& e) {
    std::cerr << "tarvelo-service: internal error: " << e.what() << std::endl;
    send_error(response, 500, "Internal server error. Please try again later.");
  } catch (...) {
    std::cerr << "tarvelo-service: internal error of unknown kind" << std::endl;
    send_error(response, 500, "Internal server error. Please try again later.");
  }
}

json parse_object(const httplib::Request& request) {
  // Looking at the first non-blank byte refuses arrays, strings and numbers before parse_json
  // runs; an empty or all-blank body skips this check and is left to parse_json.
  auto first = request.body.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && request.body[first] != '{')
    throw bad_request("The request body must be a JSON object.");
  json body = parse_json(request.body);
  if (!body.is_object())
    throw bad_request("The request body must be a JSON object.");
  return body;
}

std::string shorten(const std::string& text) {
  // Used when echoing client text in messages: anything over 40 bytes becomes its first 40 bytes
  // plus "...", so a 100-byte action is echoed as 43 bytes.
  return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

const json* member(const json& object, const char* name) {
  auto it = object.find(name);
  // Points into object rather than copying, so the result is valid only while object lives
  // unchanged.
  return it == object.end() ? nullptr : &*it;
}

// Checks run in order (absent or null, type, length in characters by utf8_length against
// max_text_characters, embedded NUL), so the first rule broken names the message.
std::string required_text(const json& object, const char* name) {
  const json* value = member(object, name);
  if (!value || value->is_null())
    throw bad_request(std::string("Missing member: ") + name + ".");
  if (!value->is_string())
    throw bad_request(std::string("Member ") + name + " must be text.");
  auto text = value->get<std::string>();
  if (utf8_length(text) > max_text_characters)
    throw bad_request(std::string("Member ") + name + " is too long.");
  if (text.find('\0') != std::string::npos)
    throw bad_request(std::string("Member ") + name + " must not hold a NUL character.");
  return text;
}

// Absent, null and "" all come back as an empty string, so callers treat them alike as not given;
// a present value must pass every check of required_text.
std::string optional_text(const json& object, const char* name) {
  const json* value = member(object, name);
  if (!value || value->is_null())
    return {};
  return required_text(object, name);
}

const json& required_array(const json& object, const char* name) {
  const json* value = member(object, name);
  if (!value || value->is_null())
    throw bad_request(std::string("Missing member: ") + name + ".");
  if (!value->is_array())
    throw bad_request(std::string("Member ") + name + " must be a list.");
  return *value;
}

// An id sent as a JSON integer or as digits in text (pages read ids back from data attributes).
std::int64_t required_id(const json& object, const char* name) {
  const json* value = member(object, name);
  if (!value || value->is_null())
    throw bad_request(std::string("Missing member: ") + name + ".");
  if (value->is_number_integer() && value->get<std::int64_t>() > 0)
    return value->get<std::int64_t>();
  if (value->is_string()) {
    auto text = value->get<std::string>();
    if (!text.empty() && text.size() <= 18 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::stoll(text);
  }
  throw bad_request(std::string("Member ") + name + " must be a positive whole number.");
}

} // namespace

// Reduces a phone number to bare digits so differently written numbers compare equal. Trace: "+91
// 98765 43210" keeps "919876543210", twelve digits starting 91, so the first two go and
// "9876543210" remains. "09876543210" has eleven digits and loses its leading 0. Other lengths
// stay as they are, and text without digits gives "".
std::string mobile_key(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9')
      out.push_back(c);
  // "+91 98765 43210", "09876543210" and "9876543210" are one number.
  if (out.size() == 12 && out.starts_with("91"))
    out.erase(0, 2);
  else if (out.size() == 11 && out.starts_with("0"))
    out.erase(0, 1);
  return out;
}

namespace {

// created_at is stored as Unix seconds and sent as text through ist_text; the other members go out
// as stored.
json leave_json(const LeaveRow& row) {
  return {{"id", row.id},
          {"status", row.status},
          {"student_name", row.student_name},
          {"class_name", row.class_name},
          {"section", row.section},
          {"portal_id", row.portal_id},
          {"from_date", row.from_date},
          {"to_date", row.to_date},
          {"reason", row.reason},
          {"created_at", ist_text(row.created_at)}};
}

// Only the exact, case-sensitive "Bearer " prefix is accepted; anything else gives an empty token,
// which require_session answers with 401 "Please sign in.".
std::string bearer_token(const httplib::Request& request) {
  auto header = request.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  if (!std::string_view(header).starts_with(prefix))
    return {};
  return header.substr(prefix.size());
}

// Every token the service hands out is 64 hex digits; anything else is refused before hashing.
bool looks_like_token(const std::string& token) {
  // Only lowercase hex passes, so callers can skip a storage look-up for malformed input.
  return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Limits are in bytes, unlike required_text's character count: 8 to 200 bytes pass.
void check_password(const std::string& password) {
  if (password.size() < 8)
    throw bad_request("The password must have at least 8 characters.");
  if (password.size() > 200)
    throw bad_request("The password is too long.");
}

} // namespace

// Shifts Unix seconds forward by 19800 (5 h 30 min) and formats the result as UTC, giving that
// zone's local time as "YYYY-MM-DD HH:MM:SS"; Unix 0 comes out as 05:30:00 on the epoch's first
// day. The first ten characters are the date alone.
std::string ist_text(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds + 19800);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
  return buffer;
}

// Keeps client text on one log line: control bytes, DEL, bytes from 0x80 up and the backslash
// itself become \xHH escapes. So "a\nb" becomes "a\x0ab", and a literal "\x" in the input is
// escaped too, so it cannot pose as an escape.
std::string log_safe(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

int bind_listener(httplib::Server& server, const std::string& host, int port) {
  // The socket-options callback is the only place the listening descriptor is seen; it stores it
  // in this shared cell, captured by value, for the listen call below. -1 means no socket was
  // seen.
  auto listener = std::make_shared<int>(-1);
  server.set_socket_options([listener](int sock) {
    int yes = 1;
    // SO_REUSEADDR lets a restarted service bind its port while connections from the previous run
    // linger in TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listener = sock;
  });
  // Port 0 asks for any free port and yields the one chosen; otherwise the requested port comes
  // back on success and -1 on failure.
  int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  // Listening again on a listening socket only changes the length of its queue.
  if (bound > 0 && *listener >= 0)
    ::listen(*listener, 1024);
  // Any result of zero or below is reported as -1.
  return bound > 0 ? bound : -1;
}

bool is_loopback_origin(const std::string& origin) {
  static const std::regex form("^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]{1,5})?$");
  return std::regex_match(origin, form);
}

// Fixed one-minute windows keyed by caller, reset when now/60 changes. With per_minute_ 5, the
// sixth call in the same minute returns false, and refused calls still raise the count. The lock
// serialises the sweep and the update across concurrent request threads.
bool AttemptLimiter::allow(const std::string& key, std::int64_t now) {
  std::int64_t minute = now / 60;
  std::lock_guard lock(mutex_);
  if (minute != last_sweep_) {
    // Forget the windows of earlier minutes so the table does not grow without end.
    std::erase_if(windows_, [minute](const auto& item) { return item.second.minute != minute; });
    last_sweep_ = minute;
  }
  // A new key gets an entry here; the minute check below resets it, or a stale window, to a count
  // of zero.
  auto& window = windows_[key];
  if (window.minute != minute)
    window = Window{minute, 0};
  return ++window.count <= per_minute_;
}

// dummy_password_hash_ hashes a random password once, with the configured iterations, so
// admin_login spends the same hashing work on a school that has no administrator.
Service::Service(Storage& storage, ServiceConfig config)
    : storage_(storage), config_(std::move(config)), limiter_(config_.attempts_per_minute),
      dummy_password_hash_(hash_password(random_token(), config_.password_iterations)) {}

std::int64_t Service::now() const {
  // A configured clock replaces system time for every use of now() in the service.
  if (config_.clock)
    return config_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An empty Origin, which is what an absent header gives, is never allowed; otherwise the origin
// must exactly match a configured entry or, when enabled, the loopback form.
bool Service::origin_allowed(const std::string& origin) const {
  if (origin.empty())
    return false;
  if (std::find(config_.allowed_origins.begin(), config_.allowed_origins.end(), origin) !=
      config_.allowed_origins.end())
    return true;
  return config_.allow_loopback_origins && is_loopback_origin(origin);
}

std::string Service::client_address(const httplib::Request& request) const {
  if (config_.trust_forwarded_for) {
    auto forwarded = request.get_header_value("X-Forwarded-For");
    if (!forwarded.empty()) {
      auto comma = forwarded.rfind(',');
      auto last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
      last.erase(0, last.find_first_not_of(' '));
      if (!last.empty())
        return last;
    }
  }
  return request.remote_addr;
}

void Service::limit_attempts(const httplib::Request& request, const char* kind) {
  auto key = std::string(kind) + "|" + client_address(request);
  // When Storage counts attempts it returns this key's count for the current minute, shared by
  // every copy of the service on that storage; an empty result falls back to the in-process
  // limiter.
  auto shared = storage_.count_attempt(key, now() / 60);
  bool allowed = shared ? *shared <= config_.attempts_per_minute : limiter_.allow(key, now());
  if (!allowed)
    throw HttpError(429, "Too many attempts. Please wait a minute and try again.");
}

std::size_t Service::body_limit(const std::string& path) const {
  return path == sync_path ? config_.body_limit : config_.small_body_limit;
}

// Runs before the body is read and returns true once it has written a refusal. Checks go in order:
// encoding, chunking, presence of Content-Length, its uniqueness, its syntax, then its size. A GET
// announcing any length above 0 gets 413, since its limit is 0.
bool Service::refuse_body(const httplib::Request& request, httplib::Response& response) {
  auto refuse = [&response](int status, const std::string& message) {
    send_error(response, status, message);
    close_after(response);
    return true;
  };
  // Decoding is refused outright: a few KB of gzip can stand for gigabytes.
  if (request.has_header("Content-Encoding") &&
      request.get_header_value("Content-Encoding") != "identity")
    return refuse(415, "Compressed request bodies are not accepted.");
  // A chunked body has no length to check before it is read.
  if (request.has_header("Transfer-Encoding"))
    return refuse(411, "The request body needs a Content-Length.");
  // A POST must state its length; other methods without Content-Length have no body to check.
  if (!request.has_header("Content-Length"))
    return request.method == "POST" ? refuse(411, "The request body needs a Content-Length.")
                                    : false;
  if (request.get_header_value_count("Content-Length") != 1)
    return refuse(400, "The request has more than one Content-Length.");
  auto text = request.get_header_value("Content-Length");
  std::uint64_t length = 0;
  // from_chars takes digits only here, so "+5", " 5", "5 " and "0x10" fail the full-length test; a
  // value beyond uint64 sets an error and is refused too.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return refuse(400, "The Content-Length is not a number.");
  std::size_t limit = request.method == "POST" ? body_limit(request.path) : 0;
  if (length > limit)
    return refuse(413, "The request body is too large.");
  // Only a school may make the service read a large body.
  if (length > config_.small_body_limit)
    school_of_sync_token(request);
  return false;
}

void Service::install(httplib::Server& server) {
  // The gate below refuses bodies over their route's limit before they are read; this is the
  // last line behind it.
  server.set_payload_max_length(config_.body_limit);

  // CORS preflight and the body gate: answered before routing, so before any body is read.
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // Non-preflight requests only meet the body gate here; an exception from it, such as a
        // failed sync token, becomes an answer on a closed connection, so the unread body is never
        // taken for the next request.
        if (request.method != "OPTIONS") {
          try {
            return refuse_body(request, response) ? httplib::Server::HandlerResponse::Handled
                                                  : httplib::Server::HandlerResponse::Unhandled;
          } catch (...) {
            answer_exception(response, std::current_exception());
            close_after(response);
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        // Preflights: a disallowed origin gets 403, an allowed one gets 204 with the methods and
        // headers the routes use, which the browser may reuse for 600 seconds.
        auto origin = request.get_header_value("Origin");
        if (!origin_allowed(origin)) {
          send_error(response, 403, "This origin may not call the service.");
          return httplib::Server::HandlerResponse::Handled;
        }
        response.status = 204;
        response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        response.set_header("Access-Control-Allow-Headers",
                            "Content-Type, X-Sync-Token, Authorization");
        response.set_header("Access-Control-Max-Age", "600");
        return httplib::Server::HandlerResponse::Handled;
      });

  // A client that asks before sending its body ("Expect: 100-continue") gets the gate's refusal
  // in place of the go-ahead, and so never sends a body the service would not read.
  server.set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        try {
          // Returning 100 tells the client to send its body; any other status is sent as the final
          // answer.
          return refuse_body(request, response) ? response.status : 100;
        } catch (...) {
          answer_exception(response, std::current_exception());
          close_after(response);
          return response.status;
        }
      });

  server.set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // The origin is echoed only when allowed; Vary goes on every answer so a shared cache does
        // not give one origin's answer to another.
        auto origin = request.get_header_value("Origin");
        if (origin_allowed(origin))
          response.set_header("Access-Control-Allow-Origin", origin);
        response.set_header("Vary", "Origin");
        // Every answer but the parents' fonts, which say for themselves how long they keep.
        if (!response.has_header("Cache-Control"))
          response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
      });

  // Answers that httplib makes itself (unknown path, body over the limit) get a JSON body too.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        // A body already set means a route or the gate wrote its own answer; only httplib's empty
        // error answers are filled in here.
        if (!response.body.empty())
          return httplib::Server::HandlerResponse::Unhandled;
        std::string message = response.status == 413   ? "The request body is too large."
                              : response.status == 404 ? "Not found."
                                                       : "The request was refused.";
        send_error(response, response.status, message);
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                  std::exception_ptr error) { answer_exception(response, error); });

  using Method = void (Service::*)(const httplib::Request&, httplib::Response&);
  // Wraps each member handler so its exceptions are answered within the route by answer_exception;
  // the exception handler set above serves any that escape elsewhere.
  auto route = [this](Method method) {
    return [this, method](const httplib::Request& request, httplib::Response& response) {
      try {
        (this->*method)(request, response);
      } catch (...) {
        answer_exception(response, std::current_exception());
      }
    };
  };

  server.Get("/updates/version.php", route(&Service::version));
  server.Post("/api/track.php", route(&Service::track));
  server.Post("/api/portal/auto_register.php", route(&Service::auto_register));
  server.Post(sync_path, route(&Service::sync));

  server.Post("/api/portal/web/admin/create", route(&Service::admin_create));
  server.Post("/api/portal/web/admin/login", route(&Service::admin_login));
  server.Get("/api/portal/web/admin/overview", route(&Service::admin_overview));
  server.Post("/api/portal/web/parent/login", route(&Service::parent_login));
  server.Post("/api/portal/web/parent/password", route(&Service::parent_password));
  server.Get("/api/portal/web/parent/child", route(&Service::parent_child));
  server.Post("/api/portal/web/parent/leave", route(&Service::parent_leave));
  server.Get("/api/portal/web/parent/leaves", route(&Service::parent_leaves));
  server.Post("/api/portal/web/logout", route(&Service::logout));

  install_portal_pages(server);
}

void Service::version(const httplib::Request&, httplib::Response& response) {
  send(response, 200, {{"latest_version", config_.latest_version}});
}

// Compares the media type only, ignoring parameters, trailing spaces and case: "Application/JSON ;
// charset=utf-8" becomes "application/json" and passes, while a missing header gives "" and a 415.
// Leading spaces are not trimmed.
void require_json_type(const httplib::Request& request) {
  auto type = request.get_header_value("Content-Type");
  auto semicolon = type.find(';');
  type = type.substr(0, semicolon);
  while (!type.empty() && type.back() == ' ')
    type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (type != "application/json")
    throw HttpError(415, "The request body must be sent as application/json.");
}

void Service::track(const httplib::Request& request, httplib::Response& response) {
  require_json_type(request);
  // Counted before parsing, so a flood of malformed reports still uses up the client's allowance.
  limit_attempts(request, "report");
  auto body = parse_object(request);
  DeviceReport report;
  auto device_id = required_text(body, "device_id");
  if (device_id.empty())
    throw bad_request("Member device_id must not be empty.");
  // Only the hash of the device id goes to storage.
  report.device_hash = token_hash(device_id);
  report.school_name = optional_text(body, "school_name");
  report.address = optional_text(body, "address");
  report.phone = optional_text(body, "phone");
  report.status = optional_text(body, "status");
  report.received_at = now();
  storage_.record_report(report);
  send_ok(response, "Report received.", json::object());
}

void Service::auto_register(const httplib::Request& request, httplib::Response& response) {
  require_json_type(request);
  auto body = parse_object(request);
  Activation activation;
  activation.school_name = required_text(body, "school_name");
  activation.portal_prefix = optional_text(body, "portal_prefix");
  auto device_id = required_text(body, "device_id");
  if (activation.school_name.empty())
    throw bad_request("Member school_name must not be empty.");
  if (activation.portal_prefix.empty())
    activation.portal_prefix = "SCH";
  // An installation that could not read its own identifier sends "unknown"; such activations
  // must not all land on one shared school, so each becomes a school of its own.
  if (device_id != "unknown")
    activation.device_hash = token_hash(device_id);
  // Counted only after the body has passed its checks, so malformed activations do not use up the
  // allowance.
  limit_attempts(request, "activate");
  auto presented = request.get_header_value("X-Sync-Token");
  // A well-formed current sync token is handed to Storage::activate as a hash for its decision; a
  // malformed one is dropped rather than refused.
  if (looks_like_token(presented))
    activation.presented_token_hash = token_hash(presented);

  // A fresh sync token and setup key come with every activation; only their hashes go into the
  // activation, and the plain values appear once, in this answer.
  auto token = random_token();
  auto setup_key = random_token();
  activation.token_hash = token_hash(token);
  activation.setup_key_hash = token_hash(setup_key);
  activation.now = now();
  auto result = storage_.activate(activation);
  // refused is Storage's verdict; created only picks the message.
  if (result.refused)
    throw HttpError(401, "The parent portal of this school is already active. Re-activate it "
                         "from the installation that holds its sync token, or ask the service's "
                         "operator to open the school for re-activation.");
  send_ok(response, result.created ? "Parent portal activated." : "Parent portal re-activated.",
          {{"sync_token", token}, {"setup_key", setup_key}, {"school_id", result.school_id}});
}

// Shared by the sync route and the body gate. Every token is hashed, but storage is asked only
// about well-formed ones, and a found school is confirmed with constant_time_equal against its
// stored hash. A missing token and a bad one get different messages.
std::int64_t Service::school_of_sync_token(const httplib::Request& request) {
  auto token = request.get_header_value("X-Sync-Token");
  if (token.empty())
    throw HttpError(401, "Sync token missing. Please activate the parent portal.");
  std::optional<SchoolByHash> school;
  auto hash = token_hash(token);
  if (looks_like_token(token))
    school = storage_.school_by_token(hash);
  if (!school || !constant_time_equal(school->stored_hash, hash))
    throw HttpError(401, "Invalid sync token. Please re-activate the parent portal.");
  return school->id;
}

namespace {

// The items refused in one sync: every one is counted, the first few are listed (a list of
// every refusal would let a small body of empty items grow into a large answer).
class ItemErrors {
public:
  // Cap on listed entries: with 250 refusals the answer lists 100 and reports error_count 250.
  static constexpr std::size_t listed = 100;
  // count_ rises on every call while list_ stops at 100 entries; portal_id is added only when the
  // item had one.
  void add(std::size_t index, const std::string& portal_id, const char* message) {
    if (count_++ < listed) {
      json entry = {{"index", index}, {"message", message}};
      if (!portal_id.empty())
        entry["portal_id"] = portal_id;
      list_.push_back(std::move(entry));
    }
  }
  std::size_t count() const { return count_; }
  void put(json& data) const {
    data["errors"] = list_;
    data["error_count"] = count_;
  }

private:
  json list_ = json::array();
  std::size_t count_ = 0;
};

// Reads the action's long list item by item: each parsed row goes to add(row, index), each
// refused item to the errors. The other members come back.
template <class Parse, class Add>
json read_list(const std::string& body, const std::string& list, std::set<std::string> wanted,
               ItemErrors& errors, Parse parse, Add add) {
  // stream_object hands each element of the named list to this callback and returns the top-level
  // members, which required_array then checks for the list itself.
  json fields = stream_object(body, list, wanted, [&](std::size_t index, json& item) {
    // Parsing into an optional means an ItemError skips only that item; any other exception ends
    // the whole request.
    std::optional<decltype(parse(item))> row;
    try {
      row.emplace(parse(item));
    } catch (const ItemError& e) {
      errors.add(index, item_portal_id(item), e.what());
      return;
    }
    // Rows reach add in body order, each with its index in the list.
    add(std::move(*row), index);
  });
  // A body without the list, or with a non-array in its place, is refused here after streaming.
  required_array(fields, list.c_str());
  return fields;
}

// Writes a sync's rows in chunks as they are parsed, so that a large body is never held
// together with all its rows. The sync's transaction starts with the first full chunk: a small
// sync is parsed whole before it takes its turn (on SQLite, the database's write lock).
template <class Row> class ChunkedSync {
public:
  using Write = UpsertCounts (SchoolSync::*)(const std::vector<Row>&);
  ChunkedSync(Storage& storage, std::int64_t school_id, Write write)
      : storage_(storage), school_id_(school_id), write_(write) {
    rows_.reserve(sync_chunk_rows);
  }

  // Each full chunk is written at once: with two and a half chunks of rows, two writes happen here
  // and the last half in finish.
  void add(Row row) {
    rows_.push_back(std::move(row));
    if (rows_.size() == sync_chunk_rows)
      flush();
  }

  // The sync with every row written, to add the rest and commit.
  SchoolSync& finish() {
    // Also opens the storage sync when there were no rows at all, so school details and commit
    // still run for an empty list.
    flush();
    return sync();
  }
  const UpsertCounts& counts() const { return counts_; }

private:
  // Begins the storage sync on first need, so a body smaller than one chunk is parsed whole before
  // any transaction starts.
  SchoolSync& sync() {
    if (!sync_)
      sync_ = storage_.begin_sync(school_id_);
    return *sync_;
  }
  void flush() {
    if (rows_.empty())
      return;
    // Counts of every chunk are summed into the totals sent in the answer.
    counts_ += (sync().*write_)(rows_);
    rows_.clear();
  }

  Storage& storage_;
  std::int64_t school_id_;
  Write write_;
  // Parsed rows awaiting write; never more than sync_chunk_rows.
  std::vector<Row> rows_;
  // Null until the first flush or finish.
  std::unique_ptr<SchoolSync> sync_;
  UpsertCounts counts_;
};

} // namespace

void Service::sync(const httplib::Request& request, httplib::Response& response) {
  // The token is checked before the action is read, so a body without a valid token goes no
  // further.
  std::int64_t school_id = school_of_sync_token(request);
  using Action = void (Service::*)(std::int64_t, const std::string&, httplib::Response&);
  static const std::map<std::string, Action, std::less<>> actions = {
      {"sync_students", &Service::sync_students},
      {"sync_attendance", &Service::sync_attendance},
      {"sync_notices", &Service::sync_notices},
      {"get_leave_requests", &Service::get_leave_requests},
      {"update_leave_status", &Service::update_leave_status},
  };
  auto action = top_level_text(request.body, "action");
  if (action.empty()) {
    // No text action: read the body whole for the precise complaint (not JSON, not an object,
    // no action, an action that is no text).
    auto fields = stream_object(request.body, "", {"action"}, [](std::size_t, json&) {});
    action = required_text(fields, "action");
  }
  auto handler = actions.find(action);
  // The unknown action is echoed only in shortened form.
  if (handler == actions.end())
    throw bad_request("Unknown action: " + shorten(action));
  (this->*handler->second)(school_id, request.body, response);
}

void Service::sync_students(std::int64_t school_id, const std::string& body,
                            httplib::Response& response) {
  ChunkedSync<StudentRow> rows(storage_, school_id, &SchoolSync::students);
  ItemErrors errors;
  json fields = read_list(body, "students", {"school_name", "class_map"}, errors, parse_student,
                          [&rows](StudentRow row, std::size_t) { rows.add(std::move(row)); });
  std::optional<std::string> school_name;
  // An absent or empty school_name passes to school_details as nullopt.
  if (auto name = optional_text(fields, "school_name"); !name.empty())
    school_name = name;
  std::vector<std::pair<std::string, std::string>> classes;
  // class_map maps class ids to text names, e.g. {"3": "Class 3"} gives the pair ("3", "Class 3");
  // absent or null gives no pairs. A bad map is refused after the rows were written in chunks but
  // before commit.
  if (const json* map = member(fields, "class_map"); map && !map->is_null()) {
    if (!map->is_object())
      throw bad_request("Member class_map must be an object.");
    for (const auto& [id, name] : map->items()) {
      if (!name.is_string())
        throw bad_request("Every class name in class_map must be text.");
      classes.emplace_back(id, name.get<std::string>());
    }
  }
  // School details are written in the same storage sync as the students, and all are committed
  // together.
  SchoolSync& sync = rows.finish();
  sync.school_details(school_name, classes);
  sync.commit();
  const auto& counts = rows.counts();
  json data = {{"inserted", counts.inserted}, {"updated", counts.updated}};
  errors.put(data);
  send_ok(response,
          "Sync complete! " + std::to_string(counts.inserted) + " new, " +
              std::to_string(counts.updated) + " updated.",
          std::move(data));
}

void Service::sync_attendance(std::int64_t school_id, const std::string& body,
                              httplib::Response& response) {
  // Same chunked flow as the students; no other top-level member is read.
  ChunkedSync<AttendanceRow> rows(storage_, school_id, &SchoolSync::attendance);
  ItemErrors errors;
  read_list(body, "records", {}, errors, parse_attendance,
            [&rows](AttendanceRow row, std::size_t) { rows.add(std::move(row)); });
  rows.finish().commit();
  const auto& counts = rows.counts();
  json data = {{"inserted", counts.inserted}, {"updated", counts.updated}};
  errors.put(data);
  send_ok(response,
          "Attendance saved: " + std::to_string(counts.inserted) + " new, " +
              std::to_string(counts.updated) + " updated.",
          std::move(data));
}

void Service::sync_notices(std::int64_t school_id, const std::string& body,
                           httplib::Response& response) {
  // Notices are gathered whole and stored in one call rather than chunked; every notice in one
  // request gets the same created time.
  std::vector<NoticeRow> notices;
  std::vector<std::size_t> stored;
  ItemErrors errors;
  auto created = now();
  read_list(
      body, "notices", {}, errors,
      [created](const json& item) { return parse_notice(item, created); },
      [&](NoticeRow row, std::size_t index) {
        notices.push_back(std::move(row));
        stored.push_back(index);
      });
  int inserted = storage_.add_notices(school_id, notices);
  // "stored" lists the positions of the notices that were kept: the application marks those
  // as sent and keeps the refused ones to show and send again.
  json data = {{"inserted", inserted}, {"stored", stored}};
  errors.put(data);
  std::string message = std::to_string(inserted) + " notice(s) received.";
  if (errors.count() > 0)
    message += " " + std::to_string(errors.count()) + " refused.";
  send_ok(response, message, std::move(data));
}

void Service::get_leave_requests(std::int64_t school_id, const std::string& body,
                                 httplib::Response& response) {
  // No list is named, so only status is read and the callback never runs.
  auto fields = stream_object(body, "", {"status"}, [](std::size_t, json&) {});
  auto status = required_text(fields, "status");
  // "all" passes on to storage like the other three values.
  if (status != "pending" && status != "approved" && status != "rejected" && status != "all")
    throw bad_request("Member status must be pending, approved, rejected or all.");
  json leaves = json::array();
  for (const auto& row : storage_.leave_requests(school_id, status))
    leaves.push_back(leave_json(row));
  send_ok(response, std::to_string(leaves.size()) + " leave request(s).", {{"leaves", leaves}});
}

void Service::update_leave_status(std::int64_t school_id, const std::string& body,
                                  httplib::Response& response) {
  auto fields = stream_object(body, "", {"leave_id", "status"}, [](std::size_t, json&) {});
  auto leave_id = required_id(fields, "leave_id");
  auto status = required_text(fields, "status");
  if (status != "approved" && status != "rejected")
    throw bad_request("Member status must be approved or rejected.");
  // The school id scopes the update, so another school's leave is reported as not found.
  if (!storage_.set_leave_status(school_id, leave_id, status))
    throw HttpError(404, "Leave request not found.");
  send_ok(response, "Leave " + status + ".", {{"leave_id", leave_id}, {"status", status}});
}

// The empty-mobile test matters because mobile_key of a missing number is "", which would
// otherwise match an empty mobile. Inactive students match no one.
bool is_parent_of(const StudentRow& student, const std::string& mobile) {
  return student.is_active && !mobile.empty() &&
         (mobile == mobile_key(student.father_mobile) ||
          mobile == mobile_key(student.mother_mobile));
}

// Returns a copy of the current stored row.
StudentRow Service::parents_child(const Session& session) {
  // Checked on every view: the school may have moved the child or changed the parent's mobile
  // since the session began.
  auto student = storage_.student(session.school_id, session.portal_id);
  if (!student || !is_parent_of(*student, session.mobile))
    throw HttpError(404, "The school no longer lists this student for your mobile number.");
  return *student;
}

// Storage is asked only about well-formed tokens, given the hash and the current time. A found
// session is confirmed in constant time, and its kind must match, so an admin token cannot open
// parent routes; every such failure gets the same 401.
Session Service::require_session(const httplib::Request& request, const char* kind) {
  auto token = bearer_token(request);
  if (token.empty())
    throw HttpError(401, "Please sign in.");
  std::optional<Session> session;
  auto hash = token_hash(token);
  if (looks_like_token(token))
    session = storage_.session(hash, now());
  if (!session || !constant_time_equal(session->token_hash, hash) || session->kind != kind)
    throw HttpError(401, "Your session has ended. Please sign in again.");
  return *session;
}

// The password length is checked before the attempt is counted; an ill-formed setup key skips
// storage and gets the same 401 as a used one.
void Service::admin_create(const httplib::Request& request, httplib::Response& response) {
  auto body = parse_object(request);
  auto setup_key = required_text(body, "setup_key");
  auto password = required_text(body, "password");
  check_password(password);
  limit_attempts(request, "admin");
  // Possession of an unused setup key proves the account belongs to the school that activated
  // the portal; the key is used up here. A new activation issues a new key.
  std::optional<std::int64_t> school_id;
  if (looks_like_token(setup_key))
    school_id = storage_.create_admin(token_hash(setup_key),
                                      hash_password(password, config_.password_iterations));
  if (!school_id)
    throw HttpError(401, "The setup key is not valid or has been used already.");
  auto school = storage_.school(*school_id);
  send_ok(response, "Admin account created.",
          {{"school_id", *school_id}, {"school_name", school ? school->name : ""}});
}

void Service::admin_login(const httplib::Request& request, httplib::Response& response) {
  auto body = parse_object(request);
  // Both members are checked before the attempt is counted.
  auto school_id = required_id(body, "school_id");
  auto password = required_text(body, "password");
  limit_attempts(request, "admin");
  auto stored = storage_.admin_password_hash(school_id);
  // A school without an administrator costs the same hashing as one with, so the time of the
  // answer does not tell which schools have accounts.
  bool right = verify_password(password, stored ? *stored : dummy_password_hash_);
  // An unknown school and a wrong password get one message, so the answer does not tell them
  // apart.
  if (!stored || !right)
    throw HttpError(401, "School or password is wrong.");
  Session session;
  auto token = random_token();
  session.token_hash = token_hash(token);
  session.kind = "admin";
  session.school_id = school_id;
  session.expires_at = now() + session_seconds;
  storage_.create_session(session);
  // Only the session token's hash is stored; the plain token appears once, in this answer.
  send_ok(response, "Signed in.", {{"session_token", token}, {"school_id", school_id}});
}

void Service::admin_overview(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "admin");
  auto school = storage_.school(session.school_id);
  // pending_leaves counts the list storage returns for "pending".
  send_ok(response, "",
          {{"school_id", session.school_id},
           {"school_name", school ? school->name : ""},
           {"students", storage_.student_count(session.school_id)},
           {"pending_leaves", storage_.leave_requests(session.school_id, "pending").size()}});
}

void Service::parent_login(const httplib::Request& request, httplib::Response& response) {
  auto body = parse_object(request);
  auto school_id = required_id(body, "school_id");
  auto portal_id = required_text(body, "portal_id");
  // The mobile is normalised like the stored numbers in is_parent_of, so any written form of it
  // matches.
  auto mobile = mobile_key(required_text(body, "mobile"));
  auto password = optional_text(body, "password");
  limit_attempts(request, "parent");

  // The student check comes before any password check, so a wrong portal id or mobile fails with
  // the records message whatever password was given.
  auto student = storage_.student(school_id, portal_id);
  if (!student || !is_parent_of(*student, mobile))
    throw HttpError(401, "Portal ID or mobile number does not match the school's records.");

  Session session;
  auto stored = storage_.parent_password_hash(school_id, portal_id, mobile);
  if (stored) {
    if (password.empty())
      throw HttpError(401, "Please enter your password.", {{"password_required", true}});
    if (!verify_password(password, *stored))
      throw HttpError(401, "Wrong password.", {{"password_required", true}});
  } else {
    // First sign-in: the registered mobile number identifies the parent, who must now choose a
    // password before seeing anything.
    session.must_set_password = true;
  }
  auto token = random_token();
  session.token_hash = token_hash(token);
  session.kind = "parent";
  session.school_id = school_id;
  session.portal_id = portal_id;
  session.mobile = mobile;
  session.expires_at = now() + session_seconds;
  storage_.create_session(session);
  send_ok(response, "Signed in.",
          {{"session_token", token}, {"must_set_password", session.must_set_password}});
}

void Service::parent_password(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "parent");
  auto body = parse_object(request);
  auto password = required_text(body, "password");
  check_password(password);
  if (!session.must_set_password) {
    // Changing a password takes the current one: a session left open on a shared computer
    // must not be enough to lock the parent out.
    auto current = optional_text(body, "current_password");
    if (current.empty())
      throw bad_request("Please enter your current password.");
    // Counted only for changes, where the current password could be guessed.
    limit_attempts(request, "parent");
    auto stored =
        storage_.parent_password_hash(session.school_id, session.portal_id, session.mobile);
    if (!stored || !verify_password(current, *stored))
      throw HttpError(401, "The current password is wrong.");
  }
  // A first-sign-in session sets the first password only: one left open from before cannot
  // replace the password the parent has set since.
  if (!storage_.set_parent_password(session.school_id, session.portal_id, session.mobile,
                                    hash_password(password, config_.password_iterations),
                                    session.must_set_password, session.token_hash))
    throw HttpError(409, "A password is already set. Please sign in with it.");
  send_ok(response, "Password saved.", json::object());
}

void Service::parent_child(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "parent");
  // A first-sign-in session may only set a password; each view route refuses it with 403.
  if (session.must_set_password)
    throw HttpError(403, "Please set a password first.");
  auto student = parents_child(session);
  auto class_name =
      storage_.class_name(session.school_id, student.class_id).value_or(student.class_id);

  auto current = now();
  // Attendance is read back to the local date 60 days ago: 60 × 86400 = 5,184,000 seconds back,
  // cut to its "YYYY-MM-DD" part by substr(0, 10).
  auto cutoff = ist_text(current - 60 * 86400).substr(0, 10);
  json attendance = json::array();
  for (const auto& row : storage_.attendance(session.school_id, session.portal_id, cutoff))
    attendance.push_back({{"date", row.date}, {"status", row.status}});

  json notices = json::array();
  for (const auto& notice : storage_.notices(session.school_id, ist_text(current))) {
    // A notice reaches the child when aimed at all, at the child's class name as resolved above,
    // or at its portal id; target_ids_json holds a JSON list of such names or ids. So type "class"
    // with ["Class 3"] reaches a child whose class resolves to "Class 3". Other target types are
    // never shown.
    bool targeted = notice.target_type == "all";
    if (!targeted && !notice.target_ids_json.empty()) {
      const auto ids = json::parse(notice.target_ids_json);
      const std::string& wanted = notice.target_type == "class" ? class_name : session.portal_id;
      targeted = (notice.target_type == "class" || notice.target_type == "student") &&
                 std::find(ids.begin(), ids.end(), wanted) != ids.end();
    }
    if (targeted)
      notices.push_back(
          {{"id", notice.id},
           {"notice_type", notice.notice_type},
           {"title", notice.title},
           {"message", notice.message},
           {"expires_at", notice.expires_at.empty() ? json() : json(notice.expires_at)},
           {"created_at", ist_text(notice.created_at)}});
  }

  auto school = storage_.school(session.school_id);
  send_ok(response, "",
          {{"school_name", school ? school->name : ""},
           {"student",
            {{"portal_id", student.portal_id},
             {"name", student.name},
             {"class_name", class_name},
             {"section", student.section},
             {"roll_no", student.roll_no},
             {"father_name", student.father_name}}},
           {"fees",
            {{"total", student.fee_total},
             {"discount", student.fee_discount},
             {"paid", student.fee_paid},
             {"due", student.fee_due},
             {"due_date", student.fee_due_date.empty() ? json() : json(student.fee_due_date)}}},
           {"attendance", attendance},
           {"notices", notices}});
}

void Service::parent_leave(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "parent");
  if (session.must_set_password)
    throw HttpError(403, "Please set a password first.");
  auto body = parse_object(request);
  LeaveRow leave;
  leave.from_date = required_text(body, "from_date");
  leave.to_date = required_text(body, "to_date");
  leave.reason = required_text(body, "reason");
  if (!is_valid_date(leave.from_date) || !is_valid_date(leave.to_date))
    throw bad_request("Dates must be written YYYY-MM-DD.");
  // Both dates are validated as YYYY-MM-DD, and fixed-width digits compare as text in the same
  // order as the days they name.
  if (leave.to_date < leave.from_date)
    throw bad_request("The leave cannot end before it starts.");
  if (leave.reason.find_first_not_of(" \t\r\n") == std::string::npos)
    throw bad_request("Please give a reason.");
  // Checked after the request itself passes; the name, class name and section are copied into the
  // leave as they stand now.
  auto student = parents_child(session);
  leave.status = "pending";
  leave.portal_id = session.portal_id;
  leave.student_name = student.name;
  leave.class_name =
      storage_.class_name(session.school_id, student.class_id).value_or(student.class_id);
  leave.section = student.section;
  leave.created_at = now();
  auto id = storage_.add_leave(session.school_id, leave);
  send_ok(response, "Leave request sent.", {{"leave_id", id}, {"status", "pending"}});
}

void Service::parent_leaves(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "parent");
  if (session.must_set_password)
    throw HttpError(403, "Please set a password first.");
  // Called only for its check: a parent whose child is no longer listed gets 404 rather than the
  // leave history.
  parents_child(session);
  json leaves = json::array();
  for (const auto& row : storage_.student_leaves(session.school_id, session.portal_id))
    leaves.push_back(leave_json(row));
  send_ok(response, "", {{"leaves", leaves}});
}

// Always answers success; a missing or malformed token deletes nothing.
void Service::logout(const httplib::Request& request, httplib::Response& response) {
  auto token = bearer_token(request);
  if (looks_like_token(token))
    storage_.delete_session(token_hash(token));
  send_ok(response, "Signed out.", json::object());
}

} // namespace tarvelo::service

#include "service.h"

#include "crypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <sys/socket.h>

namespace tarvelo::service {

using nlohmann::json;

namespace {

constexpr const char* json_type = "application/json; charset=utf-8";
constexpr std::int64_t session_seconds = 12 * 3600;
constexpr std::size_t max_text = 20000;

// A failure with its HTTP status and the message the caller sees.
class HttpError : public std::runtime_error {
public:
  HttpError(int status, const std::string& message, json data = nullptr)
      : std::runtime_error(message), status(status), data(std::move(data)) {}
  int status;
  json data;
};

HttpError bad_request(const std::string& message) {
  return HttpError(400, message);
}

void send(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), json_type);
}

void send_ok(httplib::Response& response, const std::string& message, json data) {
  send(response, 200, {{"success", true}, {"message", message}, {"data", std::move(data)}});
}

void send_error(httplib::Response& response, int status, const std::string& message,
                const json& data = nullptr) {
  json body = {{"success", false}, {"message", message}};
  if (!data.is_null())
    body["data"] = data;
  send(response, status, body);
}

// The one place where failures become answers: known failures keep their status and message,
// anything else is a JSON 500 whose details go to the log only.
void answer_exception(httplib::Response& response, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpError& e) {
    send_error(response, e.status, e.what(), e.data);
  } catch (const std::exception& e) {
    std::cerr << "tarvelo-service: internal error: " << e.what() << std::endl;
    send_error(response, 500, "Internal server error. Please try again later.");
  } catch (...) {
    std::cerr << "tarvelo-service: internal error of unknown kind" << std::endl;
    send_error(response, 500, "Internal server error. Please try again later.");
  }
}

json parse_object(const httplib::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded())
    throw bad_request("The request body is not valid JSON.");
  if (!body.is_object())
    throw bad_request("The request body must be a JSON object.");
  return body;
}

std::string shorten(const std::string& text) {
  return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

const json* member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string required_text(const json& object, const char* name) {
  const json* value = member(object, name);
  if (!value || value->is_null())
    throw bad_request(std::string("Missing member: ") + name + ".");
  if (!value->is_string())
    throw bad_request(std::string("Member ") + name + " must be text.");
  auto text = value->get<std::string>();
  if (text.size() > max_text)
    throw bad_request(std::string("Member ") + name + " is too long.");
  if (text.find('\0') != std::string::npos)
    throw bad_request(std::string("Member ") + name + " must not hold a NUL character.");
  return text;
}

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

// A problem with one item of a list: the item is skipped and reported, the rest is stored.
class ItemError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Record fields that the application sends as text but that may come as numbers (a class id or
// a roll number typed as a number).
std::string item_text(const json& item, const char* name) {
  const json* value = member(item, name);
  if (!value || value->is_null())
    return {};
  if (value->is_string()) {
    auto text = value->get<std::string>();
    if (text.size() > max_text)
      throw ItemError(std::string(name) + " is too long.");
    // Text columns cannot hold NUL in every backend, so no backend takes it.
    if (text.find('\0') != std::string::npos)
      throw ItemError(std::string(name) + " must not hold a NUL character.");
    return text;
  }
  if (value->is_number_integer())
    return std::to_string(value->get<std::int64_t>());
  if (value->is_number())
    return value->dump();
  throw ItemError(std::string(name) + " must be text.");
}

double item_number(const json& item, const char* name) {
  const json* value = member(item, name);
  if (!value || value->is_null())
    return 0;
  if (value->is_number())
    return value->get<double>();
  throw ItemError(std::string(name) + " must be a number.");
}

bool is_status(const std::string& status) {
  return status == "present" || status == "absent" || status == "late" || status == "leave" ||
         status == "holiday";
}

std::string digits_of(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9')
      out.push_back(c);
  return out;
}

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

std::string bearer_token(const httplib::Request& request) {
  auto header = request.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  if (!std::string_view(header).starts_with(prefix))
    return {};
  return header.substr(prefix.size());
}

// Every token the service hands out is 64 hex digits; anything else is refused before hashing.
bool looks_like_token(const std::string& token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void check_password(const std::string& password) {
  if (password.size() < 8)
    throw bad_request("The password must have at least 8 characters.");
  if (password.size() > 200)
    throw bad_request("The password is too long.");
}

} // namespace

std::string ist_text(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds + 19800);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
  return buffer;
}

bool is_valid_date(const std::string& text) {
  // Checked by hand rather than with a regular expression: a big sync checks 180,000 dates.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return false;
  auto digits = [&text](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9')
        return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1)
    return false;
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

int bind_listener(httplib::Server& server, const std::string& host, int port) {
  auto listener = std::make_shared<int>(-1);
  server.set_socket_options([listener](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listener = sock;
  });
  int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  // Listening again on a listening socket only changes the length of its queue.
  if (bound > 0 && *listener >= 0)
    ::listen(*listener, 1024);
  return bound > 0 ? bound : -1;
}

bool is_loopback_origin(const std::string& origin) {
  static const std::regex form("^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]{1,5})?$");
  return std::regex_match(origin, form);
}

bool AttemptLimiter::allow(const std::string& key, std::int64_t now) {
  std::int64_t minute = now / 60;
  std::lock_guard lock(mutex_);
  if (minute != last_sweep_) {
    // Forget the windows of earlier minutes so the table does not grow without end.
    std::erase_if(windows_, [minute](const auto& item) { return item.second.minute != minute; });
    last_sweep_ = minute;
  }
  auto& window = windows_[key];
  if (window.minute != minute)
    window = Window{minute, 0};
  return ++window.count <= per_minute_;
}

Service::Service(Storage& storage, ServiceConfig config)
    : storage_(storage), config_(std::move(config)), limiter_(config_.attempts_per_minute) {}

std::int64_t Service::now() const {
  if (config_.clock)
    return config_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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
  if (!limiter_.allow(std::string(kind) + "|" + client_address(request), now()))
    throw HttpError(429, "Too many attempts. Please wait a minute and try again.");
}

void Service::install(httplib::Server& server) {
  server.set_payload_max_length(config_.body_limit);

  // CORS preflight: answered before routing, for the configured origins only.
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "OPTIONS")
          return httplib::Server::HandlerResponse::Unhandled;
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

  server.set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        auto origin = request.get_header_value("Origin");
        if (origin_allowed(origin))
          response.set_header("Access-Control-Allow-Origin", origin);
        response.set_header("Vary", "Origin");
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
      });

  // Answers that httplib makes itself (unknown path, body over the limit) get a JSON body too.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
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
  server.Post("/api/portal/sync.php", route(&Service::sync));

  server.Post("/api/portal/web/admin/create", route(&Service::admin_create));
  server.Post("/api/portal/web/admin/login", route(&Service::admin_login));
  server.Get("/api/portal/web/admin/overview", route(&Service::admin_overview));
  server.Post("/api/portal/web/parent/login", route(&Service::parent_login));
  server.Post("/api/portal/web/parent/password", route(&Service::parent_password));
  server.Get("/api/portal/web/parent/child", route(&Service::parent_child));
  server.Post("/api/portal/web/parent/leave", route(&Service::parent_leave));
  server.Get("/api/portal/web/parent/leaves", route(&Service::parent_leaves));
  server.Post("/api/portal/web/logout", route(&Service::logout));
}

void Service::version(const httplib::Request&, httplib::Response& response) {
  send(response, 200, {{"latest_version", config_.latest_version}});
}

void Service::track(const httplib::Request& request, httplib::Response& response) {
  auto body = parse_object(request);
  DeviceReport report;
  report.device_id = required_text(body, "device_id");
  if (report.device_id.empty())
    throw bad_request("Member device_id must not be empty.");
  report.school_name = optional_text(body, "school_name");
  report.address = optional_text(body, "address");
  report.phone = optional_text(body, "phone");
  report.status = optional_text(body, "status");
  report.received_at = now();
  storage_.record_report(report);
  send_ok(response, "Report received.", json::object());
}

void Service::auto_register(const httplib::Request& request, httplib::Response& response) {
  auto body = parse_object(request);
  Activation activation;
  activation.school_name = required_text(body, "school_name");
  activation.portal_prefix = optional_text(body, "portal_prefix");
  activation.device_id = required_text(body, "device_id");
  if (activation.school_name.empty())
    throw bad_request("Member school_name must not be empty.");
  if (activation.portal_prefix.empty())
    activation.portal_prefix = "SCH";
  // An installation that could not read its own identifier sends "unknown"; such activations
  // must not all land on one shared school, so each becomes a school of its own.
  if (activation.device_id == "unknown")
    activation.device_id.clear();
  limit_attempts(request, "activate");

  auto token = random_token();
  auto setup_key = random_token();
  activation.token_hash = token_hash(token);
  activation.setup_key_hash = token_hash(setup_key);
  activation.now = now();
  auto result = storage_.activate(activation);
  send_ok(response, result.created ? "Parent portal activated." : "Parent portal re-activated.",
          {{"sync_token", token}, {"setup_key", setup_key}, {"school_id", result.school_id}});
}

void Service::sync(const httplib::Request& request, httplib::Response& response) {
  auto token = request.get_header_value("X-Sync-Token");
  if (token.empty())
    throw HttpError(401, "Sync token missing. Please activate the parent portal.");
  std::optional<SchoolByHash> school;
  auto hash = token_hash(token);
  if (looks_like_token(token))
    school = storage_.school_by_token(hash);
  if (!school || !constant_time_equal(school->stored_hash, hash))
    throw HttpError(401, "Invalid sync token. Please re-activate the parent portal.");
  std::int64_t school_id = school->id;

  auto body = parse_object(request);
  auto action = required_text(body, "action");

  if (action == "sync_students") {
    const json& list = required_array(body, "students");
    std::optional<std::string> school_name;
    if (auto name = optional_text(body, "school_name"); !name.empty())
      school_name = name;
    std::vector<std::pair<std::string, std::string>> classes;
    if (const json* map = member(body, "class_map"); map && !map->is_null()) {
      if (!map->is_object())
        throw bad_request("Member class_map must be an object.");
      for (const auto& [id, name] : map->items()) {
        if (!name.is_string())
          throw bad_request("Every class name in class_map must be text.");
        classes.emplace_back(id, name.get<std::string>());
      }
    }
    std::vector<StudentRow> students;
    json errors = json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json& item = list[i];
      std::string portal_id;
      try {
        if (!item.is_object())
          throw ItemError("A student must be an object.");
        StudentRow row;
        portal_id = row.portal_id = item_text(item, "portal_id");
        if (row.portal_id.empty())
          throw ItemError("portal_id is missing.");
        row.name = item_text(item, "name");
        if (row.name.empty())
          throw ItemError("name is missing.");
        row.class_id = item_text(item, "class_id");
        row.section = item_text(item, "section");
        row.roll_no = item_text(item, "roll_no");
        row.father_name = item_text(item, "father_name");
        row.father_mobile = item_text(item, "father_mobile");
        row.mother_mobile = item_text(item, "mother_mobile");
        row.fee_total = item_number(item, "fee_total");
        row.fee_discount = item_number(item, "fee_discount");
        row.fee_paid = item_number(item, "fee_paid");
        row.fee_due = item_number(item, "fee_due");
        row.fee_due_date = item_text(item, "fee_due_date");
        if (const json* active = member(item, "is_active"); active && !active->is_null()) {
          if (active->is_boolean())
            row.is_active = active->get<bool>() ? 1 : 0;
          else if (active->is_number())
            row.is_active = active->get<double>() != 0 ? 1 : 0;
          else
            throw ItemError("is_active must be 0 or 1.");
        }
        students.push_back(std::move(row));
      } catch (const ItemError& e) {
        errors.push_back({{"index", i}, {"portal_id", portal_id}, {"message", e.what()}});
      }
    }
    auto counts = storage_.sync_students(school_id, school_name, classes, students);
    send_ok(response,
            "Sync complete! " + std::to_string(counts.inserted) + " new, " +
                std::to_string(counts.updated) + " updated.",
            {{"inserted", counts.inserted}, {"updated", counts.updated}, {"errors", errors}});
  } else if (action == "sync_attendance") {
    const json& list = required_array(body, "records");
    std::vector<AttendanceRow> records;
    records.reserve(list.size());
    json errors = json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json& item = list[i];
      std::string portal_id;
      try {
        if (!item.is_object())
          throw ItemError("A record must be an object.");
        AttendanceRow row;
        portal_id = row.portal_id = item_text(item, "portal_id");
        if (row.portal_id.empty())
          throw ItemError("portal_id is missing.");
        row.date = item_text(item, "date");
        if (!is_valid_date(row.date))
          throw ItemError("date must be a date written YYYY-MM-DD.");
        row.status = item_text(item, "status");
        if (!is_status(row.status))
          throw ItemError("status must be present, absent, late, leave or holiday.");
        records.push_back(std::move(row));
      } catch (const ItemError& e) {
        errors.push_back({{"index", i}, {"portal_id", portal_id}, {"message", e.what()}});
      }
    }
    auto counts = storage_.sync_attendance(school_id, records);
    send_ok(response,
            "Attendance saved: " + std::to_string(counts.inserted) + " new, " +
                std::to_string(counts.updated) + " updated.",
            {{"inserted", counts.inserted}, {"updated", counts.updated}, {"errors", errors}});
  } else if (action == "sync_notices") {
    const json& list = required_array(body, "notices");
    std::vector<NoticeRow> notices;
    json errors = json::array();
    auto created = now();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json& item = list[i];
      try {
        if (!item.is_object())
          throw ItemError("A notice must be an object.");
        NoticeRow row;
        row.notice_type = item_text(item, "notice_type");
        if (row.notice_type.empty())
          row.notice_type = "general";
        row.title = item_text(item, "title");
        row.message = item_text(item, "message");
        row.target_type = item_text(item, "target_type");
        if (row.target_type.empty())
          row.target_type = "all";
        if (row.target_type != "all" && row.target_type != "class" && row.target_type != "student")
          throw ItemError("target_type must be all, class or student.");
        const json* ids = member(item, "target_ids");
        if (ids && !ids->is_null()) {
          if (!ids->is_array() ||
              !std::all_of(ids->begin(), ids->end(), [](const json& id) { return id.is_string(); }))
            throw ItemError("target_ids must be a list of texts.");
          row.target_ids_json = ids->dump();
        }
        if (row.target_type != "all" && (row.target_ids_json.empty() || ids->empty()))
          throw ItemError("target_ids must name at least one target.");
        row.expires_at = item_text(item, "expires_at");
        if (!row.expires_at.empty()) {
          if (row.expires_at.size() == 10)
            row.expires_at += " 23:59:59";
          if (row.expires_at.size() != 19 || !is_valid_date(row.expires_at.substr(0, 10)))
            throw ItemError("expires_at must be written YYYY-MM-DD HH:MM:SS.");
        }
        row.created_at = created;
        notices.push_back(std::move(row));
      } catch (const ItemError& e) {
        errors.push_back({{"index", i}, {"message", e.what()}});
      }
    }
    int inserted = storage_.add_notices(school_id, notices);
    send_ok(response, std::to_string(inserted) + " notice(s) received.",
            {{"inserted", inserted}, {"errors", errors}});
  } else if (action == "get_leave_requests") {
    auto status = required_text(body, "status");
    if (status != "pending" && status != "approved" && status != "rejected" && status != "all")
      throw bad_request("Member status must be pending, approved, rejected or all.");
    json leaves = json::array();
    for (const auto& row : storage_.leave_requests(school_id, status))
      leaves.push_back(leave_json(row));
    send_ok(response, std::to_string(leaves.size()) + " leave request(s).", {{"leaves", leaves}});
  } else if (action == "update_leave_status") {
    auto leave_id = required_id(body, "leave_id");
    auto status = required_text(body, "status");
    if (status != "approved" && status != "rejected")
      throw bad_request("Member status must be approved or rejected.");
    if (!storage_.set_leave_status(school_id, leave_id, status))
      throw HttpError(404, "Leave request not found.");
    send_ok(response, "Leave " + status + ".", {{"leave_id", leave_id}, {"status", status}});
  } else {
    throw bad_request("Unknown action: " + shorten(action));
  }
}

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
  auto school_id = required_id(body, "school_id");
  auto password = required_text(body, "password");
  limit_attempts(request, "admin");
  auto stored = storage_.admin_password_hash(school_id);
  if (!stored || !verify_password(password, *stored))
    throw HttpError(401, "School or password is wrong.");
  Session session;
  auto token = random_token();
  session.token_hash = token_hash(token);
  session.kind = "admin";
  session.school_id = school_id;
  session.expires_at = now() + session_seconds;
  storage_.create_session(session);
  send_ok(response, "Signed in.", {{"session_token", token}, {"school_id", school_id}});
}

void Service::admin_overview(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "admin");
  auto school = storage_.school(session.school_id);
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
  auto mobile = digits_of(required_text(body, "mobile"));
  auto password = optional_text(body, "password");
  limit_attempts(request, "parent");

  auto student = storage_.student(school_id, portal_id);
  bool matches =
      student && student->is_active && !mobile.empty() &&
      (mobile == digits_of(student->father_mobile) || mobile == digits_of(student->mother_mobile));
  if (!matches)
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
  storage_.set_parent_password(session.school_id, session.portal_id, session.mobile,
                               hash_password(password, config_.password_iterations));
  storage_.clear_must_set_password(session.token_hash);
  send_ok(response, "Password saved.", json::object());
}

void Service::parent_child(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "parent");
  if (session.must_set_password)
    throw HttpError(403, "Please set a password first.");
  auto student = storage_.student(session.school_id, session.portal_id);
  if (!student || !student->is_active)
    throw HttpError(404, "The school no longer lists this student.");
  auto class_name =
      storage_.class_name(session.school_id, student->class_id).value_or(student->class_id);

  auto current = now();
  auto cutoff = ist_text(current - 60 * 86400).substr(0, 10);
  json attendance = json::array();
  for (const auto& row : storage_.attendance(session.school_id, session.portal_id, cutoff))
    attendance.push_back({{"date", row.date}, {"status", row.status}});

  json notices = json::array();
  for (const auto& notice : storage_.notices(session.school_id, ist_text(current))) {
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
            {{"portal_id", student->portal_id},
             {"name", student->name},
             {"class_name", class_name},
             {"section", student->section},
             {"roll_no", student->roll_no},
             {"father_name", student->father_name}}},
           {"fees",
            {{"total", student->fee_total},
             {"discount", student->fee_discount},
             {"paid", student->fee_paid},
             {"due", student->fee_due},
             {"due_date", student->fee_due_date.empty() ? json() : json(student->fee_due_date)}}},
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
  if (leave.to_date < leave.from_date)
    throw bad_request("The leave cannot end before it starts.");
  if (leave.reason.find_first_not_of(" \t\r\n") == std::string::npos)
    throw bad_request("Please give a reason.");
  auto student = storage_.student(session.school_id, session.portal_id);
  if (!student || !student->is_active)
    throw HttpError(404, "The school no longer lists this student.");
  leave.status = "pending";
  leave.portal_id = session.portal_id;
  leave.student_name = student->name;
  leave.class_name =
      storage_.class_name(session.school_id, student->class_id).value_or(student->class_id);
  leave.section = student->section;
  leave.created_at = now();
  auto id = storage_.add_leave(session.school_id, leave);
  send_ok(response, "Leave request sent.", {{"leave_id", id}, {"status", "pending"}});
}

void Service::parent_leaves(const httplib::Request& request, httplib::Response& response) {
  auto session = require_session(request, "parent");
  if (session.must_set_password)
    throw HttpError(403, "Please set a password first.");
  json leaves = json::array();
  for (const auto& row : storage_.student_leaves(session.school_id, session.portal_id))
    leaves.push_back(leave_json(row));
  send_ok(response, "", {{"leaves", leaves}});
}

void Service::logout(const httplib::Request& request, httplib::Response& response) {
  auto token = bearer_token(request);
  if (looks_like_token(token))
    storage_.delete_session(token_hash(token));
  send_ok(response, "Signed out.", json::object());
}

} // namespace tarvelo::service

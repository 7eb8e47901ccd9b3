// The service end to end over loopback HTTP, on each storage backend with the same cases.

#include "crypto.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvelo::service::test {
namespace {

// Returns the value of the named header, or an empty string when the answer has none, so tests can
// compare without checking presence first.
std::string header(const httplib::Headers& headers, const char* name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Each case runs once per backend named by the parameter, on a fresh database with its own storage
// and in-process server.
class ServiceTest : public ::testing::TestWithParam<std::string> {
protected:
  // Members are built in the order they are declared: clock_ first so test_config can refer to it,
  // then storage_ before server_. The comma expression runs migrate on the new storage before the
  // server is given it, so the schema exists before any request.
  ServiceTest()
      : database_(GetParam()), storage_(open_storage(database_.db())),
        server_((storage_->migrate(), *storage_), test_config(clock_)) {}

  // Signs a parent in and, when the first sign-in asks for a password, sets it to the given one.
  // The returned session stays usable because setting the password keeps the session that set it.
  std::string parent_sign_in(std::int64_t school_id, const std::string& portal_id,
                             const std::string& mobile, const std::string& password) {
    auto first = server_.post("/api/portal/web/parent/login", json{{"school_id", school_id},
                                                                   {"portal_id", portal_id},
                                                                   {"mobile", mobile},
                                                                   {"password", password}});
    EXPECT_EQ(first.status, 200) << describe(first);
    // The token is read before the password step because the set request needs it as its bearer
    // token.
    std::string token = first.body["data"]["session_token"];
    if (first.body["data"]["must_set_password"] == true) {
      auto set = server_.post("/api/portal/web/parent/password", json{{"password", password}},
                              bearer(token));
      EXPECT_EQ(set.status, 200) << describe(set);
    }
    return token;
  }

  // Builds the Authorization header from which the parent and admin routes read their session.
  static httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }

  // The pinned time the server reads. Tests move now forward to expire sessions and to start a new
  // rate-limit window.
  Clock clock_;
  TestDatabase database_;
  std::unique_ptr<Storage> storage_;
  TestServer server_;
};

TEST_P(ServiceTest, ActivatingTwiceKeepsOneSchoolAndOnlyTheNewTokenWorks) {
  std::int64_t first_id = 0, second_id = 0;
  // first_id receives the new school's id; the same device id comes back below.
  auto first = activate(server_, "device-1", "Saraswati Vidya Mandir", nullptr, &first_id);
  auto students =
      json{{"action", "sync_students"}, {"students", {student("SCH-2026-0001", "Asha")}}};
  auto reply = sync(server_, first, students);
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 1);

  // Same device id, a new name and the first token as proof: the school is renamed in place, not
  // duplicated.
  auto second =
      activate(server_, "device-1", "Saraswati Vidya Mandir School", nullptr, &second_id, first);
  EXPECT_NE(first, second);
  EXPECT_EQ(first_id, second_id);
  EXPECT_EQ(storage_->school_count(), 1);
  EXPECT_EQ(storage_->school(first_id)->name, "Saraswati Vidya Mandir School");

  // Re-activation replaced the token, so the first one is refused from now on.
  reply = sync(server_, first, students);
  EXPECT_EQ(reply.status, 401) << describe(reply);
  EXPECT_EQ(reply.body["success"], false);

  // The school keeps its data under the new token.
  reply = sync(server_, second, students);
  ASSERT_EQ(reply.status, 200) << describe(reply);
  // The student from the first sync is still stored, so sending it again counts as 0 inserted and
  // 1 updated.
  EXPECT_EQ(reply.body["data"]["inserted"], 0);
  EXPECT_EQ(reply.body["data"]["updated"], 1);

  // Installations that cannot tell who they are never share a school.
  activate(server_, "unknown");
  activate(server_, "unknown");
  EXPECT_EQ(storage_->school_count(), 3);
}

TEST_P(ServiceTest, ActivationAnswersWithTokenAndSetupKeyOfFullStrength) {
  auto reply =
      server_.post("/api/portal/auto_register.php",
                   json{{"school_name", "A"}, {"portal_prefix", "AB1"}, {"device_id", "d"}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["success"], true);
  EXPECT_TRUE(reply.body["message"].is_string());
  std::string token = reply.body["data"]["sync_token"];
  std::string key = reply.body["data"]["setup_key"];
  EXPECT_EQ(token.size(), 64u); // 256 bits in hex
  EXPECT_EQ(key.size(), 64u);
  EXPECT_NE(token, key);
  // Both secrets must be lowercase hex only.
  for (const auto& secret : {token, key})
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
  // Fresh secrets for every school, and only their hashes are kept: the stored hash finds the
  // school, the secret itself does not.
  auto other = server_.post("/api/portal/auto_register.php",
                            json{{"school_name", "B"}, {"device_id", "other-device"}});
  ASSERT_EQ(other.status, 200) << describe(other);
  EXPECT_NE(other.body["data"]["sync_token"], token);
  EXPECT_NE(other.body["data"]["setup_key"], key);
  // Schools are looked up by token_hash of the secret. The raw secret finds nothing because it is
  // not what is stored.
  EXPECT_TRUE(storage_->school_by_token(token_hash(token)));
  EXPECT_FALSE(storage_->school_by_token(token));
}

TEST_P(ServiceTest, AKnownDeviceIdAloneTakesOverNeitherTheSchoolNorItsAdministrator) {
  std::int64_t school_id = 0;
  std::string setup_key;
  // The setup key and school id come back through the pointers; the setup key creates the school's
  // administrator below.
  auto token = activate(server_, "device-1", "School", &setup_key, &school_id);
  auto other_token = activate(server_, "device-2", "Other School");
  ASSERT_EQ(server_
                .post("/api/portal/web/admin/create",
                      json{{"setup_key", setup_key}, {"password", "admin-pass"}})
                .status,
            200);
  auto admin_login = [&](const std::string& password) {
    return server_.post("/api/portal/web/admin/login",
                        json{{"school_id", school_id}, {"password", password}});
  };
  // The admin and parent sessions made here are checked again after the re-activation, which must
  // end them.
  std::string admin = admin_login("admin-pass").body["data"]["session_token"];
  ASSERT_EQ(
      sync(server_, token, {{"action", "sync_students"}, {"students", {student("P-1", "Asha")}}})
          .status,
      200);
  auto parent = parent_sign_in(school_id, "P-1", "9876543210", "parent-pass");

  // Anyone who knows the device id, with anything but the school's token.
  for (const auto& presented :
       {std::string(), std::string(64, 'a'), other_token, std::string("not a token")}) {
    httplib::Headers headers;
    // An empty string stands for a request with no X-Sync-Token header at all. The other three are
    // a well-formed forged token, another school's valid token and text that is no token.
    if (!presented.empty())
      headers.emplace("X-Sync-Token", presented);
    auto reply = server_.post("/api/portal/auto_register.php",
                              json{{"school_name", "Taken"}, {"device_id", "device-1"}}, headers);
    EXPECT_EQ(reply.status, 401) << presented << ": " << describe(reply);
    EXPECT_FALSE(reply.body.contains("data")) << describe(reply);
  }
  // The refused attempts left the name unchanged, and the token and the admin session still work.
  EXPECT_EQ(storage_->school(school_id)->name, "School");
  EXPECT_EQ(sync(server_, token, {{"action", "get_leave_requests"}, {"status", "all"}}).status,
            200);
  EXPECT_EQ(server_.get("/api/portal/web/admin/overview", bearer(admin)).status, 200);

  // The school itself re-activates with its token: the old token and every session end.
  std::string new_key;
  // Presenting the current token lets the same device re-activate; new_key receives the fresh
  // setup key.
  auto new_token = activate(server_, "device-1", "School", &new_key, nullptr, token);
  EXPECT_EQ(sync(server_, token, {{"action", "get_leave_requests"}, {"status", "all"}}).status,
            401);
  EXPECT_EQ(server_.get("/api/portal/web/admin/overview", bearer(admin)).status, 401);
  EXPECT_EQ(server_.get("/api/portal/web/parent/child", bearer(parent)).status, 401);
  // The new setup key does not replace the administrator's password.
  auto replaced = server_.post("/api/portal/web/admin/create",
                               json{{"setup_key", new_key}, {"password", "taken-over"}});
  // The administrator already exists, so create with the new setup key is refused and only the old
  // password signs in.
  EXPECT_EQ(replaced.status, 401) << describe(replaced);
  EXPECT_EQ(admin_login("taken-over").status, 401);
  EXPECT_EQ(admin_login("admin-pass").status, 200);

  // A school that lost its token: the operator opens it for one re-activation.
  auto without_token = [&] {
    return server_.post("/api/portal/auto_register.php",
                        json{{"school_name", "School"}, {"device_id", "device-1"}});
  };
  // An opening that ended one second before the pinned time is already over.
  ASSERT_TRUE(storage_->open_reactivation(school_id, clock_.now - 1));
  EXPECT_EQ(without_token().status, 401); // an opening that has passed
  // An opening valid for an hour lets exactly one token-less re-activation through. It keeps the
  // same school id and ends the token issued before it.
  ASSERT_TRUE(storage_->open_reactivation(school_id, clock_.now + 3600));
  auto reopened = without_token();
  ASSERT_EQ(reopened.status, 200) << describe(reopened);
  EXPECT_EQ(reopened.body["data"]["school_id"], school_id);
  EXPECT_EQ(without_token().status, 401); // once only
  EXPECT_EQ(sync(server_, new_token, {{"action", "get_leave_requests"}, {"status", "all"}}).status,
            401);
  // Opening a school id that does not exist reports false, and no attempt above added a school, so
  // two remain.
  EXPECT_FALSE(storage_->open_reactivation(school_id + 100, clock_.now + 3600));
  EXPECT_EQ(storage_->school_count(), 2);
}

TEST_P(ServiceTest, AParentsPasswordIsSetOnceAndChangedOnlyWithTheCurrentOne) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // Re-syncing the one student with another mobile is how the test changes which mobile the school
  // has on record for the father.
  auto sync_father = [&](const std::string& mobile) {
    auto reply =
        sync(server_, token,
             {{"action", "sync_students"}, {"students", {student("P-1", "Asha", "1", mobile)}}});
    ASSERT_EQ(reply.status, 200) << describe(reply);
  };
  sync_father("+91 98765 43210");
  // A null password leaves the field out of the body, which is how a first sign-in without a
  // password is sent.
  auto login = [&](const std::string& mobile, const json& password) {
    json body = {{"school_id", school_id}, {"portal_id", "P-1"}, {"mobile", mobile}};
    if (!password.is_null())
      body["password"] = password;
    return server_.post("/api/portal/web/parent/login", body);
  };
  auto set_password = [&](const std::string& session, json body) {
    return server_.post("/api/portal/web/parent/password", body, bearer(session));
  };
  // Two first sign-ins before any password is set; the mobile written three ways is one.
  auto first = login("9876543210", nullptr);
  // Both sign-ins happen before any password exists, so both get sessions. The leading zero, the
  // country code and the spaces all match the same mobile.
  auto stale = login("09876543210", nullptr);
  ASSERT_EQ(first.status, 200) << describe(first);
  ASSERT_EQ(stale.status, 200) << describe(stale);
  std::string first_session = first.body["data"]["session_token"];
  std::string stale_session = stale.body["data"]["session_token"];
  ASSERT_EQ(set_password(first_session, {{"password", "parent-pass"}}).status, 200);
  // The stale first-sign-in session cannot overwrite it.
  auto overwrite = set_password(stale_session, {{"password", "attacker-pass"}});
  // Setting the password with the first session ended every other session of this parent, so this
  // one is refused.
  EXPECT_EQ(overwrite.status, 401) << describe(overwrite); // its session ended with the first set
  // The value the stale session tried to set never took effect; the one set first did.
  EXPECT_EQ(login("+919876543210", "attacker-pass").status, 401);
  ASSERT_EQ(login("+919876543210", "parent-pass").status, 200);

  // Two sessions with the password; other shows below which changes end sessions.
  std::string session = login("9876543210", "parent-pass").body["data"]["session_token"];
  std::string other = login("9876543210", "parent-pass").body["data"]["session_token"];
  struct Change {
    const char* name;
    json body;
    int status;
  };
  // A missing current password and one of the wrong type are malformed (400). One that differs
  // only in the case of its last letter is wrong (401).
  const Change refused[] = {
      {"no current password", {{"password", "new-password"}}, 400},
      {"wrong current password",
       {{"password", "new-password"}, {"current_password", "parent-pasS"}},
       401},
      {"current password as number", {{"password", "new-password"}, {"current_password", 1}}, 400},
  };
  for (const auto& c : refused) {
    auto reply = set_password(session, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << describe(reply);
  }
  // None of the refused changes altered the password or ended the other session.
  EXPECT_EQ(login("9876543210", "parent-pass").status, 200);
  EXPECT_EQ(server_.get("/api/portal/web/parent/child", bearer(other)).status, 200);

  auto changed =
      set_password(session, {{"password", "new-password"}, {"current_password", "parent-pass"}});
  ASSERT_EQ(changed.status, 200) << describe(changed);
  EXPECT_EQ(login("9876543210", "parent-pass").status, 401);
  EXPECT_EQ(login("9876543210", "new-password").status, 200);
  // Setting the password ends the parent's other sessions and keeps this one.
  EXPECT_EQ(server_.get("/api/portal/web/parent/child", bearer(other)).status, 401);
  EXPECT_EQ(server_.get("/api/portal/web/parent/child", bearer(session)).status, 200);

  // The school registers another mobile for the father: his session no longer sees the child.
  sync_father("9000000000");
  EXPECT_EQ(server_.get("/api/portal/web/parent/child", bearer(session)).status, 404);
  EXPECT_EQ(server_.get("/api/portal/web/parent/leaves", bearer(session)).status, 404);
}

TEST_P(ServiceTest, ASchoolCannotReadOrChangeAnotherSchoolsLeaveRequests) {
  std::int64_t school_a = 0;
  auto token_a = activate(server_, "device-a", "School A", nullptr, &school_a);
  auto token_b = activate(server_, "device-b", "School B");
  ASSERT_EQ(sync(server_, token_a,
                 {{"action", "sync_students"}, {"students", {student("SCH-2026-0001", "Asha")}}})
                .status,
            200);
  // The same portal id in the other school is another child.
  ASSERT_EQ(sync(server_, token_b,
                 {{"action", "sync_students"}, {"students", {student("SCH-2026-0001", "Bina")}}})
                .status,
            200);
  // The parent of school A's student applies for leave; school B must neither see nor decide it.
  auto parent = parent_sign_in(school_a, "SCH-2026-0001", "9876543210", "secret-pass");
  auto applied = server_.post(
      "/api/portal/web/parent/leave",
      json{{"from_date", "2026-06-10"}, {"to_date", "2026-06-11"}, {"reason", "Fever"}},
      bearer(parent));
  ASSERT_EQ(applied.status, 200) << describe(applied);
  std::int64_t leave_id = applied.body["data"]["leave_id"];

  // School B's list comes back empty, although both schools have a student with the same portal
  // id.
  auto listed = sync(server_, token_b, {{"action", "get_leave_requests"}, {"status", "all"}});
  ASSERT_EQ(listed.status, 200) << describe(listed);
  EXPECT_TRUE(listed.body["data"]["leaves"].empty()) << describe(listed);

  // The id as a number and as a numeric string both reach the lookup, and both are refused with
  // 404 for the other school, as if the request did not exist.
  for (const json& id : {json(leave_id), json(std::to_string(leave_id))}) {
    auto changed =
        sync(server_, token_b,
             {{"action", "update_leave_status"}, {"leave_id", id}, {"status", "approved"}});
    EXPECT_EQ(changed.status, 404) << describe(changed);
    EXPECT_EQ(changed.body["success"], false);
  }
  // School A still sees its request pending under its own student's name, so B's attempts changed
  // nothing.
  auto own = sync(server_, token_a, {{"action", "get_leave_requests"}, {"status", "pending"}});
  ASSERT_EQ(own.body["data"]["leaves"].size(), 1u) << describe(own);
  EXPECT_EQ(own.body["data"]["leaves"][0]["student_name"], "Asha");
}

TEST_P(ServiceTest, SyncThenParentSeesOwnChildAppliesForLeaveAndSeesTheDecision) {
  std::int64_t school_id = 0;
  std::string setup_key;
  auto token = activate(server_, "device-1", "Saraswati Vidya Mandir", &setup_key, &school_id);

  // The first student has two mobiles, one written with a space; the second student has one.
  auto students =
      json::array({student("SCH-2026-0001", "Asha Verma", "5", "98765 43210", "9123456789"),
                   student("SCH-2026-0002", "Bharat Singh", "6", "9000000002")});
  auto reply = sync(server_, token,
                    {{"action", "sync_students"},
                     {"school_name", "Saraswati Vidya Mandir"},
                     {"students", students},
                     {"class_map", {{"5", "Class 5"}, {"6", "Class 6"}}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 2);
  EXPECT_EQ(reply.body["data"]["updated"], 0);
  EXPECT_TRUE(reply.body["data"]["errors"].empty());

  // The pinned clock is 2026-06-09 (IST); the window of 60 days starts on 2026-04-10.
  reply =
      sync(server_, token,
           {{"action", "sync_attendance"},
            {"records",
             {{{"portal_id", "SCH-2026-0001"}, {"date", "2026-04-09"}, {"status", "absent"}},
              {{"portal_id", "SCH-2026-0001"}, {"date", "2026-04-10"}, {"status", "present"}},
              {{"portal_id", "SCH-2026-0001"}, {"date", "2026-06-08"}, {"status", "late"}},
              {{"portal_id", "SCH-2026-0002"}, {"date", "2026-06-08"}, {"status", "absent"}}}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  // All four records are stored, 2026-04-09 included, although it lies before the window. The
  // window limits only what the parent is shown, as the attendance list below bears out.
  EXPECT_EQ(reply.body["data"]["inserted"], 4);
  // Sending a day again updates it.
  reply = sync(server_, token,
               {{"action", "sync_attendance"},
                {"records",
                 {{{"portal_id", "SCH-2026-0001"}, {"date", "2026-06-08"}, {"status", "present"}},
                  {{"portal_id", "SCH-2026-0001"}, {"date", "2026-06-09"}, {"status", "leave"}}}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  // 2026-06-08 already exists and is updated, while 2026-06-09 is new: 1 inserted, 1 updated.
  EXPECT_EQ(reply.body["data"]["inserted"], 1);
  EXPECT_EQ(reply.body["data"]["updated"], 1);

  // Builds one notice; a null target_ids or expires_at is sent as JSON null.
  auto notice = [](const std::string& title, const std::string& target_type, json ids,
                   json expires) {
    return json{{"notice_type", "general"},   {"title", title},    {"message", title + " text"},
                {"target_type", target_type}, {"target_ids", ids}, {"expires_at", expires}};
  };
  // The first student should see three of these six notices: the one for all, the class 5 one that
  // expires at 23:59 on the pinned day, and the one for that student. The class 6 notice, the
  // other student's and the one that expired the day before are stored but must not reach that
  // parent.
  reply = sync(server_, token,
               {{"action", "sync_notices"},
                {"notices",
                 {notice("For all", "all", nullptr, nullptr),
                  notice("For class 5", "class", {"Class 5"}, "2026-06-09 23:59:00"),
                  notice("For class 6", "class", {"Class 6"}, nullptr),
                  notice("For Asha", "student", {"SCH-2026-0001"}, nullptr),
                  notice("For Bharat", "student", {"SCH-2026-0002"}, nullptr),
                  notice("Expired", "all", nullptr, "2026-06-08 23:59:00")}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 6);

  // The admin account is made once with the setup key.
  auto admin = server_.post("/api/portal/web/admin/create",
                            json{{"setup_key", setup_key}, {"password", "admin-pass"}});
  ASSERT_EQ(admin.status, 200) << describe(admin);
  EXPECT_EQ(admin.body["data"]["school_id"], school_id);
  // A second create with the same setup key is refused, so the first password stays.
  admin = server_.post("/api/portal/web/admin/create",
                       json{{"setup_key", setup_key}, {"password", "other-pass"}});
  EXPECT_EQ(admin.status, 401) << describe(admin);
  auto admin_login = server_.post("/api/portal/web/admin/login",
                                  json{{"school_id", school_id}, {"password", "admin-pass"}});
  ASSERT_EQ(admin_login.status, 200) << describe(admin_login);

  // First sign-in with the mother's mobile; a password must be set before anything is shown.
  auto login = server_.post(
      "/api/portal/web/parent/login",
      json{{"school_id", school_id}, {"portal_id", "SCH-2026-0001"}, {"mobile", "9123456789"}});
  ASSERT_EQ(login.status, 200) << describe(login);
  // The mother's mobile is the second one given to the student. Her first sign-in needs no
  // password, and the session it returns can do nothing but set one.
  EXPECT_EQ(login.body["data"]["must_set_password"], true);
  std::string first_session = login.body["data"]["session_token"];
  auto child = server_.get("/api/portal/web/parent/child", bearer(first_session));
  // 403, not 401: the session is valid but may not see the child until a password is set.
  EXPECT_EQ(child.status, 403) << describe(child);
  auto set = server_.post("/api/portal/web/parent/password", json{{"password", "short"}},
                          bearer(first_session));
  // "short" is refused with 400, and the session may still try again.
  EXPECT_EQ(set.status, 400) << describe(set);
  set = server_.post("/api/portal/web/parent/password", json{{"password", "mother-pass"}},
                     bearer(first_session));
  ASSERT_EQ(set.status, 200) << describe(set);

  // Each attempt is a sign-in that must be refused; a null password leaves the field out.
  struct Attempt {
    const char* portal_id;
    const char* mobile;
    json password;
    int status;
  };
  const Attempt attempts[] = {
      {"SCH-2026-0001", "9123456789", nullptr, 401},       // a password is now needed
      {"SCH-2026-0001", "9123456789", "wrong-pass", 401},  // and must be right
      {"SCH-2026-0002", "9123456789", "mother-pass", 401}, // another child's portal id
      {"SCH-2026-0001", "9000000002", nullptr, 401},       // another parent's mobile
      {"SCH-2026-0009", "9123456789", nullptr, 401},       // no such child
  };
  for (const auto& attempt : attempts) {
    json body = {
        {"school_id", school_id}, {"portal_id", attempt.portal_id}, {"mobile", attempt.mobile}};
    if (!attempt.password.is_null())
      body["password"] = attempt.password;
    auto refused = server_.post("/api/portal/web/parent/login", body);
    EXPECT_EQ(refused.status, attempt.status) << attempt.portal_id << " " << describe(refused);
    // A refused sign-in must not carry a session token anywhere in its body.
    EXPECT_FALSE(refused.body.contains("data") && refused.body["data"].contains("session_token"));
  }

  auto session = parent_sign_in(school_id, "SCH-2026-0001", "9123456789", "mother-pass");
  child = server_.get("/api/portal/web/parent/child", bearer(session));
  ASSERT_EQ(child.status, 200) << describe(child);
  const json& data = child.body["data"];
  EXPECT_EQ(data["student"]["name"], "Asha Verma");
  EXPECT_EQ(data["student"]["class_name"], "Class 5");
  EXPECT_EQ(data["fees"]["total"], 10800);
  EXPECT_EQ(data["fees"]["due"], 7900);
  // Only days inside the window appear, with their latest values: 2026-04-09 is left out and
  // 2026-06-08 shows its second status, present.
  EXPECT_EQ(data["attendance"], json::parse(R"([{"date":"2026-04-10","status":"present"},
                            {"date":"2026-06-08","status":"present"},
                            {"date":"2026-06-09","status":"leave"}])"));
  std::set<std::string> titles;
  for (const auto& n : data["notices"])
    titles.insert(n["title"]);
  EXPECT_EQ(titles, (std::set<std::string>{"For all", "For class 5", "For Asha"}));
  // The other student's name appears nowhere in the answer.
  EXPECT_EQ(child.text.find("Bharat"), std::string::npos) << describe(child);

  // The father signs in with his own mobile, written with a space.
  auto father = parent_sign_in(school_id, "SCH-2026-0001", "9876543210", "father-pass");

  // Leave from 2026-06-10 to 2026-06-12, requested with the mother's session; it starts pending.
  auto applied = server_.post(
      "/api/portal/web/parent/leave",
      json{{"from_date", "2026-06-10"}, {"to_date", "2026-06-12"}, {"reason", "Family wedding"}},
      bearer(session));
  ASSERT_EQ(applied.status, 200) << describe(applied);
  EXPECT_EQ(applied.body["data"]["status"], "pending");
  std::int64_t leave_id = applied.body["data"]["leave_id"];

  auto pending = sync(server_, token, {{"action", "get_leave_requests"}, {"status", "pending"}});
  ASSERT_EQ(pending.status, 200) << describe(pending);
  ASSERT_EQ(pending.body["data"]["leaves"].size(), 1u);
  // created_at is the pinned clock in the IST text form the service writes.
  EXPECT_EQ(pending.body["data"]["leaves"][0], (json{{"id", leave_id},
                                                     {"status", "pending"},
                                                     {"student_name", "Asha Verma"},
                                                     {"class_name", "Class 5"},
                                                     {"section", "A"},
                                                     {"portal_id", "SCH-2026-0001"},
                                                     {"from_date", "2026-06-10"},
                                                     {"to_date", "2026-06-12"},
                                                     {"reason", "Family wedding"},
                                                     {"created_at", ist_text(clock_.now)}}));

  // The school decides through the sync endpoint with its token, not through a parent route.
  auto decided =
      sync(server_, token,
           {{"action", "update_leave_status"}, {"leave_id", leave_id}, {"status", "approved"}});
  ASSERT_EQ(decided.status, 200) << describe(decided);
  EXPECT_EQ(decided.body["success"], true);
  pending = sync(server_, token, {{"action", "get_leave_requests"}, {"status", "pending"}});
  EXPECT_TRUE(pending.body["data"]["leaves"].empty()) << describe(pending);
  auto approved = sync(server_, token, {{"action", "get_leave_requests"}, {"status", "approved"}});
  EXPECT_EQ(approved.body["data"]["leaves"].size(), 1u) << describe(approved);

  // Both parents of the child see the same decided request, whichever of them applied.
  for (const auto& who : {session, father}) {
    auto leaves = server_.get("/api/portal/web/parent/leaves", bearer(who));
    ASSERT_EQ(leaves.status, 200) << describe(leaves);
    ASSERT_EQ(leaves.body["data"]["leaves"].size(), 1u);
    EXPECT_EQ(leaves.body["data"]["leaves"][0]["status"], "approved");
  }

  auto overview = server_.get("/api/portal/web/admin/overview",
                              bearer(admin_login.body["data"]["session_token"]));
  ASSERT_EQ(overview.status, 200) << describe(overview);
  EXPECT_EQ(overview.body["data"]["students"], 2);
  // A parent's session is no admin session.
  EXPECT_EQ(server_.get("/api/portal/web/admin/overview", bearer(session)).status, 401);

  // Signing out ends the session; a session expires after its hours.
  ASSERT_EQ(server_.post("/api/portal/web/logout", json::object(), bearer(father)).status, 200);
  // After logout the father's session is refused at once, while the mother's still works until the
  // clock moves.
  EXPECT_EQ(server_.get("/api/portal/web/parent/leaves", bearer(father)).status, 401);
  // Thirteen hours past the pinned time is beyond the session's lifetime, so the mother's session
  // now fails too.
  clock_.now += 13 * 3600;
  EXPECT_EQ(server_.get("/api/portal/web/parent/leaves", bearer(session)).status, 401);
}

TEST_P(ServiceTest, BadInputGetsAClearAnswerAndChangesNothing) {
  // Only this one school is activated, and every case below must leave it the only one.
  auto token = activate(server_, "device-1");
  // A token of the right length and alphabet that was never issued.
  const std::string forged(64, 'a');
  struct Case {
    const char* name;
    const char* path;
    std::string token; // "-" for no header
    std::string body;
    int status;
    const char* message;
  };
  const std::string sync_path = "/api/portal/sync.php";
  // Each case gives its route, the token header to send, the raw body, the expected status and a
  // phrase the message must contain. The array nested a million deep fails the top-level object
  // check, and the padded body of just over 3 MiB must get 413.
  const Case cases[] = {
      {"truncated", "/api/portal/sync.php", token,
       R"({"action":"sync_students","students":[{"portal_id":"X")", 400, "not valid JSON"},
      {"empty body", "/api/portal/sync.php", token, "", 400, "not valid JSON"},
      {"not an object", "/api/portal/sync.php", token, "[1,2]", 400, "JSON object"},
      {"missing action", "/api/portal/sync.php", token, "{}", 400, "action"},
      {"action as number", "/api/portal/sync.php", token, R"({"action":5})", 400, "action"},
      {"unknown action", "/api/portal/sync.php", token, R"({"action":"drop_all"})", 400,
       "Unknown action"},
      {"students as text", "/api/portal/sync.php", token,
       R"({"action":"sync_students","students":"all"})", 400, "students"},
      {"students missing", "/api/portal/sync.php", token, R"({"action":"sync_students"})", 400,
       "students"},
      {"class_map as list", "/api/portal/sync.php", token,
       R"({"action":"sync_students","students":[],"class_map":[1]})", 400, "class_map"},
      {"records missing", "/api/portal/sync.php", token, R"({"action":"sync_attendance"})", 400,
       "records"},
      {"notices as object", "/api/portal/sync.php", token,
       R"({"action":"sync_notices","notices":{}})", 400, "notices"},
      {"leave status unknown", "/api/portal/sync.php", token,
       R"({"action":"get_leave_requests","status":"maybe"})", 400, "status"},
      {"leave status missing", "/api/portal/sync.php", token, R"({"action":"get_leave_requests"})",
       400, "status"},
      {"leave id as word", "/api/portal/sync.php", token,
       R"({"action":"update_leave_status","leave_id":"one","status":"approved"})", 400, "leave_id"},
      {"decision pending", "/api/portal/sync.php", token,
       R"({"action":"update_leave_status","leave_id":1,"status":"pending"})", 400, "status"},
      {"missing token", "/api/portal/sync.php", "-", R"({"action":"get_leave_requests"})", 401,
       "token"},
      {"forged token", "/api/portal/sync.php", forged, R"({"action":"get_leave_requests"})", 401,
       "token"},
      {"SQL as token", "/api/portal/sync.php", "' OR '1'='1", R"({"action":"sync_students"})", 401,
       "token"},
      {"activation without device", "/api/portal/auto_register.php", "-",
       R"({"school_name":"A","portal_prefix":"SCH"})", 400, "device_id"},
      {"activation name as number", "/api/portal/auto_register.php", "-",
       R"({"school_name":5,"portal_prefix":"SCH","device_id":"x"})", 400, "school_name"},
      {"report without device", "/api/track.php", "-", R"({"school_name":"A"})", 400, "device_id"},
      {"NUL in a name", "/api/portal/auto_register.php", "-",
       R"({"school_name":"A\u0000B","device_id":"x"})", 400, "NUL"},
      {"nested a million deep", "/api/portal/sync.php", token,
       std::string(1000000, '[') + std::string(1000000, ']'), 400, "JSON object"},
      {"huge body", "/api/portal/sync.php", token,
       R"({"action":"sync_students","students":[],"pad":")" + std::string(3 * 1024 * 1024, 'x') +
           "\"}",
       413, "too large"},
  };
  // Every refusal must still answer with a JSON object whose success is false and whose message
  // names the problem.
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (c.token != "-")
      headers.emplace("X-Sync-Token", c.token);
    auto reply = server_.post(c.path, c.body, headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << describe(reply);
    ASSERT_TRUE(reply.body.is_object()) << c.name << ": " << describe(reply);
    EXPECT_EQ(reply.body["success"], false) << c.name;
    EXPECT_NE(reply.body["message"].get<std::string>().find(c.message), std::string::npos)
        << c.name << ": " << describe(reply);
  }
  // Among the cases are activations and a report, and none of them added a school.
  EXPECT_EQ(storage_->school_count(), 1);
  // The service still answers normally after all of it.
  auto reply = sync(server_, token, {{"action", "get_leave_requests"}, {"status", "all"}});
  EXPECT_EQ(reply.status, 200) << describe(reply);
}

// A client may send its head alone and wait for "100 Continue" before its body. A body the
// gate refuses must get the refusal instead of the go-ahead, and the connection must close even
// though the client asked to keep it open, or the unread body would be taken for the next
// request.
TEST_P(ServiceTest, AClientThatAsksBeforeSendingItsBodyGetsTheRefusalInsteadOfTheGoAhead) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // Builds a request head with Expect: 100-continue and no body; the blank line that ends the head
  // is appended.
  auto head = [](const std::string& path, const std::string& headers) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Type: "
           "application/json\r\n" +
           headers + "\r\n";
  };
  // 1048576 bytes are declared but never sent.
  const std::string large = std::to_string(1024 * 1024);
  struct Case {
    const char* name;
    std::string request; // The head only: the client waits for the go-ahead.
    int status;
  };
  // Each case must be refused from its head alone: a large report (413), a gzip sync (415), a sync
  // without a token (401) and a sync over the 3 MiB limit (413).
  const Case cases[] = {
      {"large report", head("/api/track.php", "Content-Length: " + large + "\r\n"), 413},
      {"gzip sync",
       head("/api/portal/sync.php", "X-Sync-Token: " + token +
                                        "\r\nContent-Encoding: gzip\r\nContent-Length: " + large +
                                        "\r\n"),
       415},
      {"large sync, no token", head("/api/portal/sync.php", "Content-Length: " + large + "\r\n"),
       401},
      {"sync over the limit",
       head("/api/portal/sync.php", "X-Sync-Token: " + token + "\r\nContent-Length: " +
                                        std::to_string(3 * 1024 * 1024) + "\r\n"),
       413},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    // A server that sent the go-ahead and waited for the body would keep this exchange open until
    // its time limit.
    auto answer = raw_exchange(server_.port(), c.request, 10000);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(raw_status(answer), c.status) << c.name << ": " << answer.substr(0, 300);
    // No 100 Continue line may come before the refusal.
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.name;
    EXPECT_NE(answer.find("\"success\":false"), std::string::npos) << c.name;
    // Closed at once, not kept open until the wait for a next request runs out.
    EXPECT_LT(waited, std::chrono::seconds(3)) << c.name;
  }

  // A body the service accepts gets the go-ahead, then its answer.
  const std::string body =
      json{{"action", "sync_students"}, {"students", {student("P-1", "Asha")}}}.dump();
  // Connection: close, with the body sent right after the head. The answer holds 100 Continue
  // first and then the 200, so raw_status reads 100.
  auto answer = raw_exchange(
      server_.port(),
      head("/api/portal/sync.php", "X-Sync-Token: " + token + "\r\nConnection: close\r\n" +
                                       "Content-Length: " + std::to_string(body.size()) + "\r\n") +
          body,
      10000);
  EXPECT_EQ(raw_status(answer), 100) << answer.substr(0, 300);
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer.substr(0, 300);
  // One stored student shows that the body sent after the go-ahead was read and synced.
  EXPECT_EQ(storage_->student_count(school_id), 1);
}

TEST_P(ServiceTest, BodiesThatCouldExhaustMemoryAreRefusedBeforeTheyAreRead) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // Like the head above but with Connection: close and no Expect, so the server is free to read a
  // body.
  auto head = [](const std::string& path, const std::string& headers) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
           "application/json\r\n" +
           headers + "\r\n";
  };
  const std::string sync_body =
      json{{"action", "sync_students"}, {"students", {student("P-1", "Asha")}}}.dump();
  // 32 KB of gzip that stands for 32 MB of JSON; never decoded, so its content does not matter.
  const std::string gzip_bytes(32 * 1024, '\x1f');
  const std::string large =
      std::to_string(1024 * 1024); // over the small limit, under the sync limit
  struct Case {
    const char* name;
    std::string request; // Most send their head only: the answer must not wait for the body.
    int status;
  };
  // Chunked bodies and missing lengths get 411 and gzip gets 415. Two lengths or a length in words
  // get 400. Sign-in and activation at 70000 bytes get 413, a sync without a valid token gets 401
  // before any body is read, and a sync of 3 MiB gets 413.
  const Case cases[] = {
      {"chunked sync",
       head("/api/portal/sync.php",
            "X-Sync-Token: " + token + "\r\nTransfer-Encoding: chunked\r\n") +
           "10\r\n{\"action\":\"sync_\r\n",
       411},
      {"gzip report",
       head("/api/track.php", "Content-Encoding: gzip\r\nContent-Length: " +
                                  std::to_string(gzip_bytes.size()) + "\r\n") +
           gzip_bytes,
       415},
      {"gzip sync",
       head("/api/portal/sync.php", "X-Sync-Token: " + token +
                                        "\r\nContent-Encoding: gzip\r\nContent-Length: " + large +
                                        "\r\n"),
       415},
      {"no length", head("/api/track.php", "") + "{\"device_id\":\"d\"}", 411},
      {"two lengths", head("/api/track.php", "Content-Length: 2\r\nContent-Length: 2\r\n") + "{}",
       400},
      {"large report", head("/api/track.php", "Content-Length: " + large + "\r\n"), 413},
      {"report with a length in words", head("/api/track.php", "Content-Length: ten\r\n"), 400},
      {"large sign-in", head("/api/portal/web/parent/login", "Content-Length: 70000\r\n"), 413},
      {"large activation", head("/api/portal/auto_register.php", "Content-Length: 70000\r\n"), 413},
      {"large sync, no token", head("/api/portal/sync.php", "Content-Length: " + large + "\r\n"),
       401},
      {"large sync, forged token",
       head("/api/portal/sync.php",
            "X-Sync-Token: " + std::string(64, 'a') + "\r\nContent-Length: " + large + "\r\n"),
       401},
      {"sync over the limit",
       head("/api/portal/sync.php", "X-Sync-Token: " + token + "\r\nContent-Length: " +
                                        std::to_string(3 * 1024 * 1024) + "\r\n"),
       413},
      {"nested report",
       head("/api/track.php", "Content-Length: 20009\r\n") + "{\"a\":" + std::string(20000, '[') +
           "1,2}",
       400},
  };
  // The nested report's Content-Length of 20009 matches its body exactly (5 bytes of opening,
  // 20000 brackets, 4 closing bytes), so it is refused for its nesting and not its size.
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto answer = raw_exchange(server_.port(), c.request, 10000);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(raw_status(answer), c.status) << c.name << ": " << answer.substr(0, 300);
    EXPECT_NE(answer.find("\"success\":false"), std::string::npos) << c.name;
    // Answered at once and the connection closed, not after the read timeout.
    EXPECT_LT(waited, std::chrono::seconds(3)) << c.name;
  }
  // Deep nesting inside a sync that the service does read.
  std::string nested = R"({"action":"sync_students","students":[{"name":)" +
                       std::string(100000, '[') + std::string(100000, ']') + "}]}";
  // 100000 nested arrays as a student's name, inside a sync with a valid token; the parser refuses
  // it by depth with 400.
  auto reply = server_.post("/api/portal/sync.php", nested, {{"X-Sync-Token", token}});
  EXPECT_EQ(reply.status, 400) << describe(reply);
  EXPECT_NE(reply.text.find("nested too deeply"), std::string::npos) << describe(reply);

  // Nothing from the refused requests reached storage: one school, no students and no report under
  // "d".
  EXPECT_EQ(storage_->school_count(), 1);
  EXPECT_EQ(storage_->student_count(school_id), 0);
  EXPECT_FALSE(storage_->report("d"));
  // A sync of ordinary size still goes through after all of it.
  reply = server_.post("/api/portal/sync.php", sync_body, {{"X-Sync-Token", token}});
  EXPECT_EQ(reply.status, 200) << describe(reply);
}

// A client that sends one header line at a time, slowly, as long as the server lets it.
class SlowClient {
public:
  // from names the client's own address (any of 127.0.0.0/8 reaches the loopback server).
  explicit SlowClient(int port, const char* from = nullptr) {
    // A plain blocking TCP socket; send_line checks it for closure before each write.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
      sockaddr_in own{};
      own.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &own.sin_addr);
      // Binding before connect sets the source address, so the server sees the connection as
      // coming from that address.
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
        throw std::runtime_error(std::string("cannot bind to ") + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect failed");
    // The request line goes out at once. Header lines then follow one at a time through send_line,
    // so the head never ends.
    send_line("POST /api/portal/web/parent/login HTTP/1.1\r\n");
  }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;
  ~SlowClient() { ::close(fd_); }
  // False once the server has closed the connection.
  bool send_line(const std::string& line) {
    // A poll with a zero timeout checks, without waiting, whether the server has sent something or
    // closed. If so, one byte is read without blocking, and zero or an error means the connection
    // is gone.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      char byte;
      if (::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0)
        return false;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    return ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }

private:
  int fd_ = -1;
};

TEST_P(ServiceTest, SlowClientsNeitherHoldTheServiceNorStayForever) {
  FrontLimits limits;
  // Four workers and two seconds for a request head to arrive.
  limits.threads = 4;
  limits.head_seconds = 2;
  TestServer server(*storage_, test_config(clock_), limits);
  std::vector<std::unique_ptr<SlowClient>> slow;
  // 32 connections, eight per worker, each with its head left open.
  for (int i = 0; i < 32; ++i)
    slow.push_back(std::make_unique<SlowClient>(server.port()));
  std::atomic<bool> done = false;
  std::atomic<int> still_open = 0;
  std::thread drip([&] {
    // Every 200 ms each slow client sends one more header line; still_open counts how many the
    // server still keeps.
    for (int round = 0; !done; ++round) {
      int open = 0;
      for (auto& client : slow)
        open += client->send_line("X-Round-" + std::to_string(round) + ": 1\r\n") ? 1 : 0;
      still_open = open;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // Ordinary requests are answered while all of them hang on (eight times the workers).
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto reply = server.get("/updates/version.php");
    EXPECT_EQ(reply.status, 200) << describe(reply);
    // Each ordinary request must come back within a second, so the slow heads are not holding the
    // workers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // A request that never completes is dropped once its time to arrive has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  done = true;
  drip.join();
  // The 3.5 seconds waited exceed the 2 allowed for a head, so the server must have closed every
  // slow connection.
  EXPECT_EQ(still_open, 0);
}

TEST_P(ServiceTest, OneAddressHoldingSlowConnectionsLeavesRoomForOthers) {
  FrontLimits limits;
  limits.threads = 2;
  // At most 16 connections may wait in total, and 4 from any one address.
  limits.max_waiting = 16;
  limits.max_waiting_per_address = 4;
  TestServer server(*storage_, test_config(clock_), limits);
  // Far more slow connections from one address than the server lets wait at all.
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 40; ++i)
    slow.push_back(std::make_unique<SlowClient>(server.port(), "127.0.0.2"));
  // The server reads new connections in rounds; give it one to close the ones over the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int open = 0;
  for (auto& client : slow)
    open += client->send_line("X-Still: 1\r\n") ? 1 : 0;
  // Exactly the per-address limit of four survive; the other 36 were closed.
  EXPECT_EQ(open, 4);
  // Another address (the test client's own, 127.0.0.1) is answered as usual, again and again.
  for (int i = 0; i < 3; ++i) {
    auto reply = server.get("/updates/version.php");
    EXPECT_EQ(reply.status, 200) << describe(reply);
  }
}

TEST_P(ServiceTest, HostileTextIsStoredVerbatimAndBadItemsAreReportedNotStored) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // Each string is used as both name and class id. Quotes, markup, Devanagari, path text,
  // placeholders, 4000 letters and control characters must all come back unchanged.
  const std::string hostile[] = {
      "Robert'); DROP TABLE students;--",
      "x\" OR \"1\"=\"1",
      "<script>alert(1)</script>",
      "राम कुमार शर्मा",
      "../../etc/passwd",
      "back\\slash $1 ?1 %s",
      std::string(4000, 'n'),
      // What bulk loading formats give a meaning to: a null, the end of the data, separators.
      "\\N",
      "\\.",
      "tab\tnew line\ncarriage return\r",
  };
  json students = json::array();
  for (std::size_t i = 0; i < std::size(hostile); ++i)
    students.push_back(student("P-" + std::to_string(i), hostile[i], hostile[i]));
  // Four bad items follow the ten good ones: an empty portal id at index 10, a fee given as text,
  // a name given as an array and an item that is not an object.
  students.push_back(student("", "No portal id"));
  students.push_back(json{{"portal_id", "P-X"}, {"name", "Wrong fee"}, {"fee_total", "lots"}});
  students.push_back(json{{"portal_id", "P-Y"}, {"name", json::array()}});
  students.push_back("not an object");
  auto reply = sync(server_, token, {{"action", "sync_students"}, {"students", students}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  // All ten hostile rows are stored. The errors name the four bad items: the first by its index
  // 10, since it has no portal id, the second by its portal id.
  EXPECT_EQ(reply.body["data"]["inserted"], std::size(hostile));
  const json& errors = reply.body["data"]["errors"];
  ASSERT_EQ(errors.size(), 4u) << describe(reply);
  EXPECT_EQ(errors[0]["index"], std::size(hostile));
  EXPECT_EQ(errors[1]["portal_id"], "P-X");
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    auto stored = storage_->student(school_id, "P-" + std::to_string(i));
    ASSERT_TRUE(stored) << hostile[i];
    EXPECT_EQ(stored->name, hostile[i]);
    EXPECT_EQ(stored->class_id, hostile[i]);
  }
  // P-X was reported, not stored, and the count is just the ten hostile rows.
  EXPECT_FALSE(storage_->student(school_id, "P-X"));
  EXPECT_EQ(storage_->student_count(school_id), static_cast<int>(std::size(hostile)));

  // 2026-02-29 does not exist because 2026 is no leap year, "maybe" is no status, and 01/06/2026
  // is not in YYYY-MM-DD form. Only the fourth record, with status holiday, is stored.
  reply = sync(server_, token,
               {{"action", "sync_attendance"},
                {"records",
                 {{{"portal_id", "P-0"}, {"date", "2026-02-29"}, {"status", "present"}},
                  {{"portal_id", "P-0"}, {"date", "2026-06-01"}, {"status", "maybe"}},
                  {{"portal_id", "P-0"}, {"date", "01/06/2026"}, {"status", "present"}},
                  {{"portal_id", "P-0"}, {"date", "2026-06-01"}, {"status", "holiday"}}}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 1);
  EXPECT_EQ(reply.body["data"]["errors"].size(), 3u);
}

TEST_P(ServiceTest, TheAnswerToNoticesNamesTheStoredOnesAndLongHindiTextFits) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // 19,000 Devanagari letters: 57,000 bytes, within the limit of 20,000 characters.
  std::string hindi;
  for (int i = 0; i < 19000; ++i)
    hindi += "क";
  // Adding 1001 letters gives 20001 characters, one over the limit.
  std::string too_long = hindi + std::string(1001, 'x');
  auto notice = [](const std::string& title, json expires) {
    return json{{"title", title}, {"message", title}, {"expires_at", expires}};
  };
  // Indexes 0 and 6 are good and 1 is the long Hindi text with a date only. Indexes 2 and 3 have a
  // bad date or time (24:00:00), 4 is too long and 5 is not an object. So stored is [0, 1, 6], and
  // four errors name 2, 3, 4 and 5.
  const json notices = {notice("Holiday", nullptr),
                        notice(hindi, "2026-08-15"),
                        notice("Bad date", "2026-08-15Tgarbage!"),
                        notice("Bad time", "2026-08-15 24:00:00"),
                        notice(too_long, nullptr),
                        "not a notice",
                        notice("Exam", "2026-08-15 10:30:00")};
  auto reply = sync(server_, token, {{"action", "sync_notices"}, {"notices", notices}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["stored"], json::parse("[0, 1, 6]")) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 3);
  EXPECT_EQ(reply.body["data"]["error_count"], 4);
  std::set<int> refused;
  for (const auto& error : reply.body["data"]["errors"])
    refused.insert(error["index"].get<int>());
  EXPECT_EQ(refused, (std::set<int>{2, 3, 4, 5}));
  // Reading the notices not yet expired at the start of the pinned day returns the three stored,
  // with the long text intact.
  auto stored = storage_->notices(school_id, "2026-06-09 00:00:00");
  ASSERT_EQ(stored.size(), 3u);
  std::set<std::string> titles;
  for (const auto& n : stored)
    titles.insert(n.title);
  EXPECT_TRUE(titles.contains(hindi));
  EXPECT_FALSE(titles.contains("Bad date"));
}

TEST_P(ServiceTest, AnonymousWritesNeedJsonAndAreLimitedPerAddress) {
  auto config = test_config(clock_);
  config.attempts_per_minute = 2;
  TestServer limited(*storage_, config);
  json report = {{"device_id", "device-9"}, {"school_name", "S"}};
  // Each of the two content types and the empty one is refused with 415 on both anonymous routes.
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded", ""}) {
    httplib::Client client("127.0.0.1", limited.port());
    for (const char* path : {"/api/track.php", "/api/portal/auto_register.php"}) {
      auto result = client.Post(path, report.dump(), type);
      ASSERT_TRUE(result) << path;
      EXPECT_EQ(result->status, 415) << path << " " << type;
    }
  }
  // With a limit of two per minute, the six 415 answers above did not use it up: two reports pass
  // and the third gets 429.
  EXPECT_EQ(limited.post("/api/track.php", report).status, 200);
  EXPECT_EQ(limited.post("/api/track.php", report).status, 200);
  EXPECT_EQ(limited.post("/api/track.php", report).status, 429);
  // Sixty seconds later a new window begins and the next report passes.
  clock_.now += 60;
  EXPECT_EQ(limited.post("/api/track.php", report).status, 200);
}

TEST_P(ServiceTest, ARowSentTwiceInOneSyncKeepsItsLastCopy) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // P-1 comes twice. The first copy is inserted, the second counts as an update, and the stored
  // name is the last copy's.
  auto reply = sync(
      server_, token,
      {{"action", "sync_students"},
       {"students",
        {student("P-1", "First copy"), student("P-2", "Other"), student("P-1", "Last copy")}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 2);
  EXPECT_EQ(reply.body["data"]["updated"], 1);
  EXPECT_EQ(storage_->student(school_id, "P-1")->name, "Last copy");

  // Two records for one student and day give 1 inserted and 1 updated, and the stored status is
  // the later one, late.
  reply = sync(server_, token,
               {{"action", "sync_attendance"},
                {"records",
                 {{{"portal_id", "P-1"}, {"date", "2026-06-01"}, {"status", "absent"}},
                  {{"portal_id", "P-1"}, {"date", "2026-06-01"}, {"status", "late"}}}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  EXPECT_EQ(reply.body["data"]["inserted"], 1);
  EXPECT_EQ(reply.body["data"]["updated"], 1);
  auto days = storage_->attendance(school_id, "P-1", "2026-01-01");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].status, "late");

  // Large syncs are written in chunks: a copy in a later chunk than the first copy ends the
  // same way.
  json students = json::array(), records = json::array();
  // sync_chunk_rows + 10 distinct ids fill more than one chunk. The extra copies of Q-0 and Q-5
  // come after them, in a later chunk than their first copies.
  for (std::size_t i = 0; i < sync_chunk_rows + 10; ++i) {
    students.push_back(student("Q-" + std::to_string(i), "Student " + std::to_string(i)));
    records.push_back(
        {{"portal_id", "Q-" + std::to_string(i)}, {"date", "2026-06-02"}, {"status", "present"}});
  }
  students.push_back(student("Q-0", "Q-0 last copy"));
  students.push_back(student("Q-5", "Q-5 last copy"));
  records.push_back({{"portal_id", "Q-0"}, {"date", "2026-06-02"}, {"status", "leave"}});
  records.push_back({{"portal_id", "Q-5"}, {"date", "2026-06-02"}, {"status", "absent"}});
  // Students and attendance go through the same check: each gives sync_chunk_rows + 10 inserts and
  // 2 updates.
  for (const auto& [action, list, name] : {std::tuple{"sync_students", students, "students"},
                                           std::tuple{"sync_attendance", records, "records"}}) {
    reply = sync(server_, token, {{"action", action}, {name, list}});
    ASSERT_EQ(reply.status, 200) << describe(reply);
    EXPECT_EQ(reply.body["data"]["inserted"], sync_chunk_rows + 10) << action;
    EXPECT_EQ(reply.body["data"]["updated"], 2) << action;
  }
  EXPECT_EQ(storage_->student(school_id, "Q-0")->name, "Q-0 last copy");
  EXPECT_EQ(storage_->student(school_id, "Q-5")->name, "Q-5 last copy");
  // The total adds P-1 and P-2, from the start of this test, to the Q rows.
  EXPECT_EQ(storage_->student_count(school_id), static_cast<int>(sync_chunk_rows + 10) + 2);
  EXPECT_EQ(storage_->attendance(school_id, "Q-0", "2026-01-01").at(0).status, "leave");
  EXPECT_EQ(storage_->attendance(school_id, "Q-5", "2026-01-01").at(0).status, "absent");
}

TEST_P(ServiceTest, ASyncThatFailsHalfWayLeavesEverythingAsItWas) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  ASSERT_EQ(sync(server_, token,
                 {{"action", "sync_students"}, {"students", {student("P-1", "Old name")}}})
                .status,
            200);
  // The database refuses one row in the middle of the sync.
  if (GetParam() == "sqlite")
    database_.execute("CREATE TRIGGER refuse BEFORE INSERT ON students WHEN NEW.name = 'Refused' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  else
    database_.execute("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "IF NEW.name = 'Refused' THEN RAISE EXCEPTION 'refused'; END IF; "
                      "RETURN NEW; END $$; CREATE TRIGGER refuse BEFORE INSERT ON students "
                      "FOR EACH ROW EXECUTE FUNCTION refuse()");
  // The rename and P-1 come before the refused P-3 in the same sync, so all of it must be undone.
  auto reply = sync(server_, token,
                    {{"action", "sync_students"},
                     {"school_name", "Renamed"},
                     {"students",
                      {student("P-1", "New name"), student("P-2", "Second"),
                       student("P-3", "Refused"), student("P-4", "Fourth")}}});
  EXPECT_EQ(reply.status, 500) << describe(reply);
  EXPECT_EQ(reply.body["success"], false);
  // The database's own message must not reach the answer.
  EXPECT_EQ(reply.text.find("refused"), std::string::npos)
      << "database details leak: " << describe(reply);
  // P-1 keeps its old name, P-2 was not kept and the school's name is unchanged, so the whole sync
  // was undone as one.
  EXPECT_EQ(storage_->student(school_id, "P-1")->name, "Old name");
  EXPECT_FALSE(storage_->student(school_id, "P-2"));
  EXPECT_EQ(storage_->school(school_id)->name, "School");
  // The service carries on.
  reply =
      sync(server_, token, {{"action", "sync_students"}, {"students", {student("P-2", "Second")}}});
  EXPECT_EQ(reply.status, 200) << describe(reply);
}

TEST_P(ServiceTest, TwoSyncsOfOneSchoolAtOnceBothCompleteWithoutLostOrDoubledRows) {
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // batch(from, to) gives students P-from up to P-(to-1); days gives 20 present days in May 2026
  // for each of them.
  auto batch = [](int from, int to) {
    json list = json::array();
    for (int i = from; i < to; ++i)
      list.push_back(student("P-" + std::to_string(i), "Student " + std::to_string(i)));
    return json{{"action", "sync_students"}, {"students", list}};
  };
  auto days = [](int from, int to) {
    json list = json::array();
    for (int i = from; i < to; ++i)
      for (int d = 1; d <= 20; ++d)
        list.push_back({{"portal_id", "P-" + std::to_string(i)},
                        {"date", "2026-05-" + std::string(d < 10 ? "0" : "") + std::to_string(d)},
                        {"status", "present"}});
    return json{{"action", "sync_attendance"}, {"records", list}};
  };
  // batch(0, 1000) and batch(500, 1500) cover 1500 ids and overlap on 500, giving 1500 inserts and
  // 500 updates between them whichever runs first. days(0, 300) and days(200, 500) give 500 × 20 =
  // 10000 inserts and 100 × 20 = 2000 updates.
  for (const auto& [first, second, rows, updates] :
       {std::tuple{batch(0, 1000), batch(500, 1500), 1500, 500},
        std::tuple{days(0, 300), days(200, 500), 500 * 20, 100 * 20}}) {
    Reply a, b;
    // The two syncs of one school run at the same time on separate threads, each writing its own
    // answer.
    std::thread one([&] { a = sync(server_, token, first); });
    std::thread two([&] { b = sync(server_, token, second); });
    one.join();
    two.join();
    ASSERT_EQ(a.status, 200) << describe(a);
    ASSERT_EQ(b.status, 200) << describe(b);
    // Only the sums are fixed. How inserts and updates split between the two answers depends on
    // which sync writes a shared row first.
    int inserted = a.body["data"]["inserted"].get<int>() + b.body["data"]["inserted"].get<int>();
    int updated = a.body["data"]["updated"].get<int>() + b.body["data"]["updated"].get<int>();
    EXPECT_EQ(inserted, rows);
    EXPECT_EQ(updated, updates);
  }
  EXPECT_EQ(storage_->student_count(school_id), 1500);
  // P-250 is in both attendance batches and still has exactly 20 days, none doubled.
  EXPECT_EQ(storage_->attendance(school_id, "P-250", "2026-01-01").size(), 20u);
}

TEST_P(ServiceTest, TwoCopiesOfTheServiceShareOneDatabase) {
  // A second copy, with storage of its own, on the same database: what one copy issues (tokens,
  // sessions) the other honours.
  auto other_storage = open_storage(database_.db());
  // The second copy migrates a database that the first has already migrated.
  other_storage->migrate();
  TestServer other(*other_storage, test_config(clock_));
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  // The token issued by server_ is honoured by the other copy.
  auto reply =
      sync(other, token, {{"action", "sync_students"}, {"students", {student("P-1", "Asha")}}});
  ASSERT_EQ(reply.status, 200) << describe(reply);
  auto login =
      other.post("/api/portal/web/parent/login",
                 json{{"school_id", school_id}, {"portal_id", "P-1"}, {"mobile", "9876543210"}});
  ASSERT_EQ(login.status, 200) << describe(login);
  httplib::Headers session = {
      {"Authorization", "Bearer " + login.body["data"]["session_token"].get<std::string>()}};
  // The session the other copy issued sets the password through server_, and then reads the child
  // through the other copy again.
  ASSERT_EQ(
      server_.post("/api/portal/web/parent/password", json{{"password", "a-password"}}, session)
          .status,
      200);
  auto child = other.get("/api/portal/web/parent/child", session);
  ASSERT_EQ(child.status, 200) << describe(child);
  EXPECT_EQ(child.body["data"]["student"]["name"], "Asha");
}

TEST_P(ServiceTest, ADatabaseOfALaterSchemaVersionIsRefused) {
  // Migrating again keeps the version; a later one written by a newer release is refused.
  EXPECT_NO_THROW(open_storage(database_.db())->migrate());
  // A version one above schema_version stands for a database from a later release; migrate must
  // throw rather than use it.
  database_.execute("UPDATE schema_version SET version = " + std::to_string(schema_version + 1));
  EXPECT_THROW(open_storage(database_.db())->migrate(), std::exception);
}

TEST_P(ServiceTest, UpdateCheckAndProfileReport) {
  // An extra query parameter does not change the answer, and the answer must not be cached.
  auto version = server_.get("/updates/version.php?_=1781000000000");
  ASSERT_EQ(version.status, 200) << describe(version);
  EXPECT_EQ(version.body, (json{{"latest_version", TARVELO_VERSION}}));
  EXPECT_EQ(header(version.headers, "Cache-Control"), std::string("no-store"));

  // Two reports from one device: the second replaces the first.
  for (const char* name : {"First name", "Second name"}) {
    auto reply = server_.post("/api/track.php", json{{"device_id", "device-9"},
                                                     {"school_name", name},
                                                     {"address", "Main Road, Jaipur"},
                                                     {"phone", "9876543210"},
                                                     {"status", "active"}});
    ASSERT_EQ(reply.status, 200) << describe(reply);
  }
  // The device id itself is never stored, only its hash.
  EXPECT_FALSE(storage_->report("device-9"));
  // Looked up by token_hash of the device id, the report holds the second name.
  auto report = storage_->report(token_hash("device-9"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->school_name, "Second name");
  EXPECT_EQ(report->status, "active");
}

TEST_P(ServiceTest, CorsAnswersThePreflightOfConfiguredOriginsOnly) {
  struct Case {
    const char* origin;
    bool allowed;
  };
  // The test server allows the host's origin only; loopback origins are off by default.
  for (const auto& c : {Case{"tarvelo://app", true}, Case{"http://127.0.0.1:41234", false},
                        Case{"https://evil.example", false}, Case{"null", false}}) {
    // A preflight OPTIONS request of the kind a browser sends before a cross-origin POST with a
    // sync token.
    auto reply = server_.options("/api/portal/sync.php",
                                 {{"Origin", c.origin},
                                  {"Access-Control-Request-Method", "POST"},
                                  {"Access-Control-Request-Headers", "content-type,x-sync-token"}});
    auto allow_origin = header(reply.headers, "Access-Control-Allow-Origin");
    if (c.allowed) {
      // An allowed origin is echoed back with 204, along with the methods and headers a sync
      // needs.
      EXPECT_EQ(reply.status, 204) << c.origin;
      EXPECT_EQ(std::string(allow_origin), c.origin);
      std::string headers = header(reply.headers, "Access-Control-Allow-Headers");
      EXPECT_NE(headers.find("X-Sync-Token"), std::string::npos);
      EXPECT_NE(headers.find("Content-Type"), std::string::npos);
      EXPECT_NE(std::string(header(reply.headers, "Access-Control-Allow-Methods")).find("POST"),
                std::string::npos);
    } else {
      // Any other origin, loopback and "null" included, gets 403 and no Allow-Origin header.
      EXPECT_EQ(reply.status, 403) << c.origin;
      EXPECT_EQ(std::string(allow_origin), "") << c.origin;
    }
  }
  // Ordinary requests from the allowed origin also carry the header.
  auto reply = server_.get("/updates/version.php", {{"Origin", "tarvelo://app"}});
  EXPECT_EQ(std::string(header(reply.headers, "Access-Control-Allow-Origin")), "tarvelo://app");
}

TEST_P(ServiceTest, SignInsAndActivationsAreLimitedPerAddress) {
  auto config = test_config(clock_);
  config.attempts_per_minute = 3;
  TestServer limited(*storage_, config);
  // Three activations fill this address's limit of three per minute, so the fourth gets 429.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(limited
                  .post("/api/portal/auto_register.php",
                        json{{"school_name", "S"}, {"device_id", "unknown"}})
                  .status,
              200);
  auto refused = limited.post("/api/portal/auto_register.php",
                              json{{"school_name", "S"}, {"device_id", "unknown"}});
  EXPECT_EQ(refused.status, 429) << describe(refused);
  EXPECT_EQ(refused.body["success"], false);
  // Parent sign-ins count on their own.
  auto login = limited.post("/api/portal/web/parent/login",
                            json{{"school_id", 1}, {"portal_id", "P"}, {"mobile", "1"}});
  // A parent sign-in still reaches its check and fails with 401, not 429, because sign-ins are
  // counted apart from activations.
  EXPECT_EQ(login.status, 401) << describe(login);
  // Moving the clock a minute opens a new window for activations.
  clock_.now += 60;
  EXPECT_EQ(limited
                .post("/api/portal/auto_register.php",
                      json{{"school_name", "S"}, {"device_id", "unknown"}})
                .status,
            200);
}

TEST_P(ServiceTest, CopiesOfTheServiceOnOneDatabaseShareTheAttemptLimit) {
  if (GetParam() != "postgresql")
    GTEST_SKIP() << "a SQLite database belongs to one process, which counts in its memory";
  auto config = test_config(clock_);
  config.attempts_per_minute = 3;
  auto other_storage = open_storage(database_.db());
  // Two servers, each with its own storage on one database and a limit of three; the count is kept
  // in the database.
  TestServer first(*storage_, config);
  TestServer second(*other_storage, config);
  json report = {{"device_id", "device-9"}, {"school_name", "S"}};
  EXPECT_EQ(first.post("/api/track.php", report).status, 200);
  EXPECT_EQ(second.post("/api/track.php", report).status, 200);
  EXPECT_EQ(first.post("/api/track.php", report).status, 200);
  // Three reports across both copies use up the limit, so the next one on either copy gets 429.
  EXPECT_EQ(second.post("/api/track.php", report).status, 429);
  EXPECT_EQ(first.post("/api/track.php", report).status, 429);
  // Another kind of attempt counts on its own, and the next minute starts afresh on both.
  EXPECT_EQ(second
                .post("/api/portal/web/parent/login",
                      json{{"school_id", 1}, {"portal_id", "P"}, {"mobile", "1"}})
                .status,
            401);
  clock_.now += 60;
  EXPECT_EQ(second.post("/api/track.php", report).status, 200);
  EXPECT_EQ(first.post("/api/track.php", report).status, 200);
}

TEST_P(ServiceTest, ConnectionsThatTheDatabaseServerEndedAreReplacedWithoutFailingARequest) {
  if (GetParam() != "postgresql")
    GTEST_SKIP() << "SQLite has no server that could end a connection";
  std::int64_t school_id = 0;
  auto token = activate(server_, "device-1", "School", nullptr, &school_id);
  auto synced =
      sync(server_, token,
           {{"action", "sync_students"}, {"students", json::array({student("P1", "A")})}});
  ASSERT_EQ(synced.status, 200) << describe(synced);
  // What a restart of the server does to the pooled connections: it ends their backends.
  for (int round = 0; round < 2; ++round) {
    // Ends every other connection to this database, the pool's included, and keeps only the one
    // running the statement.
    database_.execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                      "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    // The sync must still succeed on new connections. In the second round P2 and P3 already exist
    // and are updated.
    auto reply = sync(server_, token,
                      {{"action", "sync_students"},
                       {"students", json::array({student("P2", "B"), student("P3", "C")})}});
    ASSERT_EQ(reply.status, 200) << describe(reply);
    auto report = server_.post("/api/track.php", json{{"device_id", "d"}, {"school_name", "S"}});
    EXPECT_EQ(report.status, 200) << describe(report);
  }
  // P1 plus P2 and P3 makes three students, none lost or doubled by the replaced connections.
  EXPECT_EQ(storage_->student_count(school_id), 3);
}

// Each case runs on both backends, and the parameter becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace tarvelo::service::test

/*
 * Implements Storage on PostgreSQL through libpqxx. Each operation borrows a pooled connection, on
 * which every statement is already prepared, and runs one transaction through run(). run() repeats
 * the work once on a new connection when a reused one turns out to have been ended by the server.
 * A sync keeps its leased connection and one open transaction across calls, and a per-school
 * advisory lock makes syncs of one school take turns. The sync's rows are sent in chunks as array
 * parameters. migrate creates the schema under an advisory lock and refuses a database whose
 * schema is newer than this code.
 */
#include "postgres_storage.h"

#include "pool.h"

#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <type_traits>

#include <poll.h>

namespace tarvelo::service {

namespace {

// Keys of the advisory locks: the first number names what is locked.
constexpr int schema_lock = 72710;
// The lock_school statement pairs this key with the school id reduced modulo 2147483647 to fit an
// int. Two ids that are equal under that reduction share a lock, which only makes their syncs take
// turns.
constexpr int school_sync_lock = 72711;

// Attempt counts are shared by the copies of the service on one database; they are worth
// nothing after a crash, so they skip the write-ahead log.
const char* const postgres_only_schema = R"sql(
CREATE UNLOGGED TABLE IF NOT EXISTS attempt_counts(
  key TEXT NOT NULL, minute BIGINT NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(key, minute));
)sql";

// The order of these columns is the order of the indices read_leave uses; changing one needs the
// other changed too.
constexpr const char* leave_columns = "id, status, student_name, class_name, section, portal_id, "
                                      "from_date, to_date, reason, created_at";

// Every statement the backend runs, prepared once per connection.
const std::pair<const char*, std::string> statements[] = {
    {"record_report",
     "INSERT INTO device_reports(device_hash, school_name, address, phone, status, received_at) "
     "VALUES($1, $2, $3, $4, $5, $6) ON CONFLICT(device_hash) DO UPDATE SET school_name = $2, "
     "address = $3, phone = $4, status = $5, received_at = $6"},
    {"report", "SELECT school_name, address, phone, status, received_at FROM device_reports "
               "WHERE device_hash = $1"},
    {"school_by_device", "SELECT id, token_hash, reactivation_open_until FROM schools "
                         "WHERE device_hash = $1 FOR UPDATE"},
    {"insert_school",
     "INSERT INTO schools(device_hash, name, portal_prefix, token_hash, setup_key_hash, "
     "created_at, updated_at) VALUES($1, $2, $3, $4, $5, $6, $6) ON CONFLICT DO NOTHING "
     "RETURNING id"},
    {"reactivate_school",
     "UPDATE schools SET name = $2, portal_prefix = $3, token_hash = $4, setup_key_hash = $5, "
     "updated_at = $6, reactivation_open_until = 0 WHERE id = $1"},
    {"end_school_sessions", "DELETE FROM sessions WHERE school_id = $1"},
    {"open_reactivation", "UPDATE schools SET reactivation_open_until = $2 WHERE id = $1"},
    {"school_by_token", "SELECT id, token_hash FROM schools WHERE token_hash = $1"},
    {"school", "SELECT name, portal_prefix FROM schools WHERE id = $1"},
    {"school_count", "SELECT count(*) FROM schools"},
    {"lock_school", "SELECT pg_advisory_xact_lock(" + std::to_string(school_sync_lock) +
                        ", ($1::bigint % 2147483647)::int)"},
    {"rename_school", "UPDATE schools SET name = $2 WHERE id = $1"},
    {"upsert_class", "INSERT INTO classes(school_id, class_id, name) VALUES($1, $2, $3) "
                     "ON CONFLICT(school_id, class_id) DO UPDATE SET name = $3"},
    // A sync's chunk goes as one statement, its rows passed as arrays (parameters like any
    // other value, never part of the statement). The answer counts the new rows: a row that
    // was updated carries the lock that the conflict took in xmax.
    {"upsert_students",
     "WITH up AS (INSERT INTO students(school_id, portal_id, name, class_id, section, roll_no, "
     "father_name, father_mobile, mother_mobile, fee_total, fee_discount, fee_paid, fee_due, "
     "fee_due_date, is_active) SELECT $1, * FROM unnest($2::text[], $3::text[], $4::text[], "
     "$5::text[], $6::text[], $7::text[], $8::text[], $9::text[], $10::float8[], $11::float8[], "
     "$12::float8[], $13::float8[], $14::text[], $15::int[]) "
     "ON CONFLICT(school_id, portal_id) DO UPDATE SET name = EXCLUDED.name, "
     "class_id = EXCLUDED.class_id, section = EXCLUDED.section, roll_no = EXCLUDED.roll_no, "
     "father_name = EXCLUDED.father_name, father_mobile = EXCLUDED.father_mobile, "
     "mother_mobile = EXCLUDED.mother_mobile, fee_total = EXCLUDED.fee_total, "
     "fee_discount = EXCLUDED.fee_discount, fee_paid = EXCLUDED.fee_paid, "
     "fee_due = EXCLUDED.fee_due, fee_due_date = EXCLUDED.fee_due_date, "
     "is_active = EXCLUDED.is_active RETURNING (xmax = 0) AS inserted) "
     "SELECT count(*) FILTER (WHERE inserted) FROM up"},
    {"upsert_attendance",
     "WITH up AS (INSERT INTO attendance(school_id, portal_id, date, status) "
     "SELECT $1, * FROM unnest($2::text[], $3::text[], $4::text[]) "
     "ON CONFLICT(school_id, portal_id, date) DO UPDATE SET status = EXCLUDED.status "
     "RETURNING (xmax = 0) AS inserted) "
     "SELECT count(*) FILTER (WHERE inserted) FROM up"},
    {"add_notice",
     "INSERT INTO notices(school_id, notice_type, title, message, target_type, target_ids, "
     "expires_at, created_at) VALUES($1, $2, $3, $4, $5, $6, $7, $8)"},
    {"leave_requests", std::string("SELECT ") + leave_columns +
                           " FROM leave_requests WHERE school_id = $1 AND ($2 = 'all' OR "
                           "status = $2) ORDER BY created_at DESC, id DESC"},
    {"set_leave_status", "UPDATE leave_requests SET status = $3 WHERE id = $2 AND school_id = $1"},
    {"create_admin", "UPDATE schools SET admin_password_hash = $2, setup_key_hash = NULL "
                     "WHERE setup_key_hash = $1 AND admin_password_hash IS NULL RETURNING id"},
    {"admin_password_hash", "SELECT admin_password_hash FROM schools WHERE id = $1"},
    {"parent_password_hash", "SELECT password_hash FROM parent_accounts "
                             "WHERE school_id = $1 AND portal_id = $2 AND mobile = $3"},
    {"first_parent_password",
     "INSERT INTO parent_accounts(school_id, portal_id, mobile, password_hash) "
     "VALUES($1, $2, $3, $4) ON CONFLICT(school_id, portal_id, mobile) DO NOTHING"},
    {"change_parent_password", "UPDATE parent_accounts SET password_hash = $4 "
                               "WHERE school_id = $1 AND portal_id = $2 AND mobile = $3"},
    {"end_other_parent_sessions",
     "DELETE FROM sessions WHERE kind = 'parent' AND school_id = $1 AND portal_id = $2 AND "
     "mobile = $3 AND token_hash <> $4"},
    {"sweep_sessions", "DELETE FROM sessions WHERE expires_at < $1"},
    {"create_session", "INSERT INTO sessions(token_hash, kind, school_id, portal_id, mobile, "
                       "must_set_password, expires_at) VALUES($1, $2, $3, $4, $5, $6, $7)"},
    {"session", "SELECT token_hash, kind, school_id, portal_id, mobile, must_set_password, "
                "expires_at FROM sessions WHERE token_hash = $1 AND expires_at > $2"},
    {"clear_must_set_password",
     "UPDATE sessions SET must_set_password = false WHERE token_hash = $1"},
    {"delete_session", "DELETE FROM sessions WHERE token_hash = $1"},
    {"student", "SELECT name, class_id, section, roll_no, father_name, father_mobile, "
                "mother_mobile, fee_total, fee_discount, fee_paid, fee_due, fee_due_date, "
                "is_active FROM students WHERE school_id = $1 AND portal_id = $2"},
    {"student_count", "SELECT count(*) FROM students WHERE school_id = $1"},
    {"class_name", "SELECT name FROM classes WHERE school_id = $1 AND class_id = $2"},
    {"attendance", "SELECT date, status FROM attendance WHERE school_id = $1 AND portal_id = $2 "
                   "AND date >= $3 ORDER BY date"},
    {"notices", "SELECT id, notice_type, title, message, target_type, target_ids, expires_at, "
                "created_at FROM notices WHERE school_id = $1 AND (expires_at = '' OR "
                "expires_at >= $2) ORDER BY created_at DESC, id DESC"},
    {"add_leave", "INSERT INTO leave_requests(school_id, portal_id, status, student_name, "
                  "class_name, section, from_date, to_date, reason, created_at) "
                  "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id"},
    {"student_leaves", std::string("SELECT ") + leave_columns +
                           " FROM leave_requests WHERE school_id = $1 AND portal_id = $2 "
                           "ORDER BY created_at DESC, id DESC"},
    // One statement counts and reads, so attempts from several copies at once are all counted.
    {"count_attempt", "INSERT INTO attempt_counts(key, minute, count) VALUES($1, $2, 1) "
                      "ON CONFLICT(key, minute) DO UPDATE SET count = attempt_counts.count + 1 "
                      "RETURNING count"},
    {"sweep_attempts", "DELETE FROM attempt_counts WHERE minute < $1"},
};

struct Connection {
  // Prepares every entry of statements on each new connection, so exec_prepared can name any of
  // them. A failed prepare throws out of the pool's factory.
  explicit Connection(const std::string& address) : db(address) {
    for (const auto& [name, sql] : statements)
      db.prepare(name, sql);
  }
  // Nothing to reset: each transaction here is a local or member object that is gone before its
  // lease gives the connection back.
  void idle() {}
  // A connection kept in the pool has nothing to read; when it has, the server has ended it
  // (a restart or an administrator's pg_terminate_backend sends a last error, then closes).
  bool usable() const {
    if (!db.is_open())
      return false;
    // A timeout of 0 means poll never waits. It returns 0 when nothing is readable; pending data,
    // a closed socket or a poll error all make the connection unusable.
    pollfd poll_fd{db.sock(), POLLIN, 0};
    return ::poll(&poll_fd, 1, 0) == 0;
  }
  pqxx::connection db;
};

using Id = long long;

// Appends a value to a PostgreSQL array literal, quoted, with its quotes and backslashes escaped.
void append_element(std::string& literal, const std::string& value) {
  // The first element opens the literal with {". For the values a"b and c this builds {"a\"b","c"
  // and Columns::operator[] closes it with }.
  literal += literal.empty() ? "{\"" : ",\"";
  for (char c : value) {
    if (c == '"' || c == '\\')
      literal += '\\';
    literal += c;
  }
  literal += '"';
}

// Rows of a chunk, column by column, as array literals.
class Columns {
public:
  explicit Columns(std::size_t count) : columns_(count) {}
  // The i-th value of a row is appended to column i; callers pass one value per column, in the
  // order of the statement's array parameters.
  void add(std::initializer_list<std::string> row) {
    auto column = columns_.begin();
    for (const auto& value : row)
      append_element(*column++, value);
  }
  std::string operator[](std::size_t i) const {
    // A chunk with no rows yields "{}", an empty array, because an unclosed empty string is not a
    // literal.
    return columns_[i].empty() ? "{}" : columns_[i] + "}";
  }

private:
  std::vector<std::string> columns_;
};

// std::to_chars writes the shortest text that reads back as the same double, for example 1500.5 as
// "1500.5". If the value does not fit the buffer, the result falls back to "0".
std::string number(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

// The indices 0 to 9 follow the order of leave_columns.
LeaveRow read_leave(const pqxx::row& r) {
  LeaveRow row;
  row.id = r[0].as<Id>();
  row.status = r[1].as<std::string>();
  row.student_name = r[2].as<std::string>();
  row.class_name = r[3].as<std::string>();
  row.section = r[4].as<std::string>();
  row.portal_id = r[5].as<std::string>();
  row.from_date = r[6].as<std::string>();
  row.to_date = r[7].as<std::string>();
  row.reason = r[8].as<std::string>();
  row.created_at = r[9].as<Id>();
  return row;
}

// A server that does not answer fails the request after 10 s instead of holding a worker for
// the system's TCP timeout.
std::string with_connect_timeout(const std::string& address) {
  if (address.find("connect_timeout=") != std::string::npos)
    return address;
  return address + (address.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=10";
}

// Errors that a connection which the server ended gives its next statement: a connection
// error, or the server's last word before it closed (administrator or crash shutdown, or still
// starting up again).
bool connection_ended(const pqxx::failure& error, bool still_open) {
  // Checked first: a commit whose outcome is unknown may have landed, so it never counts as ended
  // and is never repeated.
  if (dynamic_cast<const pqxx::in_doubt_error*>(&error))
    return false;
  if (dynamic_cast<const pqxx::broken_connection*>(&error) || !still_open)
    return true;
  auto sql = dynamic_cast<const pqxx::sql_error*>(&error);
  // SQLSTATE codes starting with 57P0 are the server's shutdown and start-up refusals, such as
  // 57P01 for an administrator's shutdown.
  return sql && sql->sqlstate().starts_with("57P0");
}

// A sync's rows go to the server a chunk at a time, each chunk as one upsert.
class PostgresSchoolSync final : public SchoolSync {
public:
  // The lease is moved in before work_ opens a transaction on it; the member order guarantees
  // this. If the lock statement throws, the lease is destroyed while the exception is in flight,
  // so its connection is dropped instead of pooled. The advisory lock is a transaction lock: a
  // second sync of the same school waits here until the first one commits or is destroyed.
  PostgresSchoolSync(Pool<Connection>::Lease connection, std::int64_t school_id)
      : connection_(std::move(connection)), work_(connection_->db), school_id_(school_id) {
    // Syncs of one school run one after the other, so their rows never wait on each other in
    // opposite orders.
    work_.exec_prepared("lock_school", Id(school_id_));
  }

  void school_details(const std::optional<std::string>& name,
                      const std::vector<std::pair<std::string, std::string>>& classes) override {
    // The school is renamed only when a name was sent. Each class is inserted or has its name
    // replaced.
    if (name)
      work_.exec_prepared("rename_school", Id(school_id_), *name);
    for (const auto& [id, class_name] : classes)
      work_.exec_prepared("upsert_class", Id(school_id_), id, class_name);
  }

  // Without this call, destroying work_ aborts the transaction, so every row written by the sync
  // is dropped. The advisory lock is released either way.
  void commit() override { work_.commit(); }

protected:
  int write_students(const std::vector<const StudentRow*>& rows) override {
    // Fourteen columns, in the order of the parameters $2 to $15. The fee numbers go as text that
    // the statement casts to float8[].
    Columns columns(14);
    for (const StudentRow* s : rows)
      columns.add({s->portal_id, s->name, s->class_id, s->section, s->roll_no, s->father_name,
                   s->father_mobile, s->mother_mobile, number(s->fee_total),
                   number(s->fee_discount), number(s->fee_paid), number(s->fee_due),
                   s->fee_due_date, std::to_string(s->is_active)});
    // Returns the number of rows newly inserted in this chunk. Updated rows have a nonzero xmax
    // and are not counted, so a chunk of 3 students of which 1 already existed returns 2. The
    // count query always yields exactly one row, as exec_prepared1 requires.
    return work_
        .exec_prepared1("upsert_students", Id(school_id_), columns[0], columns[1], columns[2],
                        columns[3], columns[4], columns[5], columns[6], columns[7], columns[8],
                        columns[9], columns[10], columns[11], columns[12], columns[13])[0]
        .as<int>();
  }

  int write_attendance(const std::vector<const AttendanceRow*>& rows) override {
    // Three columns: portal id, date and status. The return value counts only new rows, as in
    // write_students.
    Columns columns(3);
    for (const AttendanceRow* r : rows)
      columns.add({r->portal_id, r->date, r->status});
    return work_
        .exec_prepared1("upsert_attendance", Id(school_id_), columns[0], columns[1], columns[2])[0]
        .as<int>();
  }

private:
  // Declared in this order: the transaction ends before the connection goes back.
  Pool<Connection>::Lease connection_;
  pqxx::work work_;
  std::int64_t school_id_;
};

class PostgresStorage final : public Storage {
public:
  // The pool's factory reads address_, which is initialized first because it is declared before
  // pool_.
  explicit PostgresStorage(const std::string& address)
      : address_(with_connect_timeout(address)),
        pool_([this] { return std::make_unique<Connection>(address_); }) {}

  void migrate() override {
    // Copies of the service that start together take turns at creating the tables.
    pqxx::connection db(address_);
    pqxx::work w(db);
    w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(schema_lock) + ", 0)");
    w.exec(schema_sql(postgres_dialect));
    w.exec(postgres_only_schema);
    w.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    // max(version) is null when the table has no row yet, as in a new database.
    auto stored = w.exec1("SELECT max(version) FROM schema_version")[0];
    // Throwing aborts the transaction, so nothing created above is kept.
    if (!stored.is_null() && stored.as<int>() > schema_version)
      throw std::runtime_error("the database holds schema version " + stored.as<std::string>() +
                               ", newer than this release knows (" +
                               std::to_string(schema_version) + ")");
    // The version is written only when none is stored; a stored version that is the same or older
    // is left as it is.
    if (stored.is_null())
      w.exec("INSERT INTO schema_version(version) VALUES(" + std::to_string(schema_version) + ")");
    w.commit();
  }

  void record_report(const DeviceReport& r) override {
    run([&](Connection& c) -> void {
      pqxx::work w(c.db);
      w.exec_prepared("record_report", r.device_hash, r.school_name, r.address, r.phone, r.status,
                      Id(r.received_at));
      w.commit();
    });
  }

  std::optional<DeviceReport> report(const std::string& device_hash) override {
    return run([&](Connection& c) -> std::optional<DeviceReport> {
      pqxx::read_transaction w(c.db);
      auto rows = w.exec_prepared("report", device_hash);
      if (rows.empty())
        return std::nullopt;
      const auto& r = rows[0];
      return DeviceReport{device_hash,
                          r[0].as<std::string>(),
                          r[1].as<std::string>(),
                          r[2].as<std::string>(),
                          r[3].as<std::string>(),
                          r[4].as<Id>()};
    });
  }

  ActivationResult activate(const Activation& a) override {
    // All steps run in one transaction. The FOR UPDATE lookup locks an existing row, so two
    // activations of the same installation do not reactivate it at once.
    return run([&](Connection& c) -> ActivationResult {
      pqxx::work w(c.db);
      ActivationResult result;
      std::optional<std::string> device;
      // An empty device hash stays nullopt. The lookup is then skipped and the school is inserted
      // with a NULL device hash.
      if (!a.device_hash.empty())
        device = a.device_hash;
      // Two first activations of one installation at once: the second finds the first's row.
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (device) {
          auto rows = w.exec_prepared("school_by_device", *device);
          if (!rows.empty()) {
            result.school_id = rows[0][0].as<Id>();
            auto stored = rows[0][1].as<std::string>();
            // Allowed with a matching token hash (an empty one never matches) or while
            // reactivation_open_until is at least now. For example, main opens the window until
            // now + 86400. reactivate_school resets the window to 0, so it serves only one
            // reactivation.
            bool allowed = (!a.presented_token_hash.empty() && a.presented_token_hash == stored) ||
                           rows[0][2].as<Id>() >= a.now;
            if (!allowed) {
              result.refused = true;
              return result;
            }
            w.exec_prepared("reactivate_school", Id(result.school_id), a.school_name,
                            a.portal_prefix, a.token_hash, a.setup_key_hash, Id(a.now));
            // All the school's sessions end with the old token, in the same transaction.
            w.exec_prepared("end_school_sessions", Id(result.school_id));
            w.commit();
            return result;
          }
        }
        auto rows = w.exec_prepared("insert_school", device, a.school_name, a.portal_prefix,
                                    a.token_hash, a.setup_key_hash, Id(a.now));
        if (!rows.empty()) {
          result.school_id = rows[0][0].as<Id>();
          result.created = true;
          w.commit();
          return result;
        }
      }
      throw std::runtime_error("the activation found neither a school nor room for one");
    });
  }

  // Returns false when no school has that id.
  bool open_reactivation(std::int64_t school_id, std::int64_t until) override {
    return run([&](Connection& c) -> bool {
      pqxx::work w(c.db);
      auto result = w.exec_prepared("open_reactivation", Id(school_id), Id(until));
      w.commit();
      return result.affected_rows() > 0;
    });
  }

  std::optional<SchoolByHash> school_by_token(const std::string& hash) override {
    return run([&](Connection& c) -> std::optional<SchoolByHash> {
      pqxx::read_transaction w(c.db);
      auto rows = w.exec_prepared("school_by_token", hash);
      if (rows.empty())
        return std::nullopt;
      return SchoolByHash{rows[0][0].as<Id>(), rows[0][1].as<std::string>()};
    });
  }

  std::optional<School> school(std::int64_t id) override {
    return run([&](Connection& c) -> std::optional<School> {
      pqxx::read_transaction w(c.db);
      auto rows = w.exec_prepared("school", Id(id));
      if (rows.empty())
        return std::nullopt;
      return School{id, rows[0][0].as<std::string>(), rows[0][1].as<std::string>()};
    });
  }

  int school_count() override {
    return run([&](Connection& c) -> int {
      pqxx::read_transaction w(c.db);
      return w.exec_prepared1("school_count")[0].as<int>();
    });
  }

  // Repeats only the constructor, that is, the lock statement, on a new connection. Errors later
  // in the sync are not retried, since rows may already have been written.
  std::unique_ptr<SchoolSync> begin_sync(std::int64_t school_id) override {
    // As in run(): a kept connection that the server ended fails on its first statement, and
    // the sync then starts again on a new one.
    {
      auto c = pool_.acquire();
      if (!c.reused())
        return std::make_unique<PostgresSchoolSync>(std::move(c), school_id);
      try {
        return std::make_unique<PostgresSchoolSync>(std::move(c), school_id);
      } catch (const pqxx::failure& error) {
        // Passing false for still_open makes every failure other than in_doubt_error count as an
        // ended connection, so such failures lead to the single retry.
        if (!connection_ended(error, false))
          throw;
      }
    }
    // A fresh connection is not retried; its failure propagates to the caller.
    return std::make_unique<PostgresSchoolSync>(pool_.fresh(), school_id);
  }

  int add_notices(std::int64_t school_id, const std::vector<NoticeRow>& notices) override {
    // All notices are written in one transaction, so the count returned is either all of them or
    // an exception.
    return run([&](Connection& c) -> int {
      pqxx::work w(c.db);
      for (const auto& n : notices)
        w.exec_prepared("add_notice", Id(school_id), n.notice_type, n.title, n.message,
                        n.target_type, n.target_ids_json, n.expires_at, Id(n.created_at));
      w.commit();
      return static_cast<int>(notices.size());
    });
  }

  // The status "all" matches every status; results come newest first, with the id breaking ties.
  std::vector<LeaveRow> leave_requests(std::int64_t school_id, const std::string& status) override {
    return run([&](Connection& c) -> std::vector<LeaveRow> {
      pqxx::read_transaction w(c.db);
      std::vector<LeaveRow> rows;
      for (const auto& r : w.exec_prepared("leave_requests", Id(school_id), status))
        rows.push_back(read_leave(r));
      return rows;
    });
  }

  // The school id in the WHERE clause keeps a leave of another school from changing. The result is
  // false when no row matched.
  bool set_leave_status(std::int64_t school_id, std::int64_t leave_id,
                        const std::string& status) override {
    return run([&](Connection& c) -> bool {
      pqxx::work w(c.db);
      auto result = w.exec_prepared("set_leave_status", Id(school_id), Id(leave_id), status);
      w.commit();
      return result.affected_rows() > 0;
    });
  }

  // A setup key works once: the statement clears it and requires that no admin password is set
  // yet, so a second call with the same key returns nullopt. On success it returns the school's
  // id.
  std::optional<std::int64_t> create_admin(const std::string& setup_key_hash,
                                           const std::string& password_hash) override {
    return run([&](Connection& c) -> std::optional<std::int64_t> {
      pqxx::work w(c.db);
      auto rows = w.exec_prepared("create_admin", setup_key_hash, password_hash);
      w.commit();
      if (rows.empty())
        return std::nullopt;
      return rows[0][0].as<Id>();
    });
  }

  std::optional<std::string> admin_password_hash(std::int64_t school_id) override {
    return run([&](Connection& c) -> std::optional<std::string> {
      pqxx::read_transaction w(c.db);
      auto rows = w.exec_prepared("admin_password_hash", Id(school_id));
      // A school with no admin password yet is answered the same as no school.
      if (rows.empty() || rows[0][0].is_null())
        return std::nullopt;
      return rows[0][0].as<std::string>();
    });
  }

  std::optional<std::string> parent_password_hash(std::int64_t school_id,
                                                  const std::string& portal_id,
                                                  const std::string& mobile) override {
    return run([&](Connection& c) -> std::optional<std::string> {
      pqxx::read_transaction w(c.db);
      auto rows = w.exec_prepared("parent_password_hash", Id(school_id), portal_id, mobile);
      if (rows.empty())
        return std::nullopt;
      return rows[0][0].as<std::string>();
    });
  }

  bool set_parent_password(std::int64_t school_id, const std::string& portal_id,
                           const std::string& mobile, const std::string& password_hash,
                           bool first_only, const std::string& keep_session_hash) override {
    // With first_only, the insert matches no row when the account already exists; otherwise the
    // update matches no row when the account is missing. Either way it returns false and the
    // uncommitted transaction is aborted. On success, the parent's other sessions end, and the
    // kept session's must_set_password flag is cleared.
    return run([&](Connection& c) -> bool {
      pqxx::work w(c.db);
      auto changed =
          w.exec_prepared(first_only ? "first_parent_password" : "change_parent_password",
                          Id(school_id), portal_id, mobile, password_hash);
      if (changed.affected_rows() == 0)
        return false;
      w.exec_prepared("end_other_parent_sessions", Id(school_id), portal_id, mobile,
                      keep_session_hash);
      w.exec_prepared("clear_must_set_password", keep_session_hash);
      w.commit();
      return true;
    });
  }

  void create_session(const Session& s) override {
    run([&](Connection& c) -> void {
      pqxx::work w(c.db);
      // First deletes sessions whose expiry lies more than 30 days (2592000 s) before the new
      // session's expiry. A session expiring at T removes those expiring before T - 2592000.
      w.exec_prepared("sweep_sessions", Id(s.expires_at - 86400 * 30));
      w.exec_prepared("create_session", s.token_hash, s.kind, Id(s.school_id), s.portal_id,
                      s.mobile, s.must_set_password, Id(s.expires_at));
      w.commit();
    });
  }

  std::optional<Session> session(const std::string& token_hash, std::int64_t now) override {
    return run([&](Connection& c) -> std::optional<Session> {
      pqxx::read_transaction w(c.db);
      // Only a session whose expiry is later than now is found; an expired one gives nullopt.
      auto rows = w.exec_prepared("session", token_hash, Id(now));
      if (rows.empty())
        return std::nullopt;
      const auto& r = rows[0];
      return Session{r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<Id>(),
                     r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<bool>(),
                     r[6].as<Id>()};
    });
  }

  void delete_session(const std::string& token_hash) override {
    run([&](Connection& c) -> void {
      pqxx::work w(c.db);
      w.exec_prepared("delete_session", token_hash);
      w.commit();
    });
  }

  std::optional<StudentRow> student(std::int64_t school_id, const std::string& portal_id) override {
    return run([&](Connection& c) -> std::optional<StudentRow> {
      pqxx::read_transaction w(c.db);
      auto rows = w.exec_prepared("student", Id(school_id), portal_id);
      if (rows.empty())
        return std::nullopt;
      const auto& r = rows[0];
      StudentRow row;
      // The portal id is taken from the argument, since the statement does not select it.
      row.portal_id = portal_id;
      row.name = r[0].as<std::string>();
      row.class_id = r[1].as<std::string>();
      row.section = r[2].as<std::string>();
      row.roll_no = r[3].as<std::string>();
      row.father_name = r[4].as<std::string>();
      row.father_mobile = r[5].as<std::string>();
      row.mother_mobile = r[6].as<std::string>();
      row.fee_total = r[7].as<double>();
      row.fee_discount = r[8].as<double>();
      row.fee_paid = r[9].as<double>();
      row.fee_due = r[10].as<double>();
      row.fee_due_date = r[11].as<std::string>();
      row.is_active = r[12].as<int>();
      return row;
    });
  }

  int student_count(std::int64_t school_id) override {
    return run([&](Connection& c) -> int {
      pqxx::read_transaction w(c.db);
      return w.exec_prepared1("student_count", Id(school_id))[0].as<int>();
    });
  }

  std::optional<std::string> class_name(std::int64_t school_id,
                                        const std::string& class_id) override {
    return run([&](Connection& c) -> std::optional<std::string> {
      pqxx::read_transaction w(c.db);
      auto rows = w.exec_prepared("class_name", Id(school_id), class_id);
      if (rows.empty())
        return std::nullopt;
      return rows[0][0].as<std::string>();
    });
  }

  std::vector<AttendanceRow> attendance(std::int64_t school_id, const std::string& portal_id,
                                        const std::string& from_date) override {
    return run([&](Connection& c) -> std::vector<AttendanceRow> {
      pqxx::read_transaction w(c.db);
      std::vector<AttendanceRow> rows;
      // Dates are compared and sorted as stored text; from_date is the earliest date included.
      for (const auto& r : w.exec_prepared("attendance", Id(school_id), portal_id, from_date))
        rows.push_back({portal_id, r[0].as<std::string>(), r[1].as<std::string>()});
      return rows;
    });
  }

  std::vector<NoticeRow> notices(std::int64_t school_id, const std::string& now_ist) override {
    return run([&](Connection& c) -> std::vector<NoticeRow> {
      pqxx::read_transaction w(c.db);
      std::vector<NoticeRow> rows;
      // An empty expires_at means the notice never expires. Others are compared as text with
      // now_ist.
      for (const auto& r : w.exec_prepared("notices", Id(school_id), now_ist))
        rows.push_back({r[0].as<Id>(), r[1].as<std::string>(), r[2].as<std::string>(),
                        r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<std::string>(),
                        r[6].as<std::string>(), r[7].as<Id>()});
      return rows;
    });
  }

  std::int64_t add_leave(std::int64_t school_id, const LeaveRow& l) override {
    // Returns the id the database assigned to the new leave request.
    return run([&](Connection& c) -> std::int64_t {
      pqxx::work w(c.db);
      auto row = w.exec_prepared1("add_leave", Id(school_id), l.portal_id, l.status, l.student_name,
                                  l.class_name, l.section, l.from_date, l.to_date, l.reason,
                                  Id(l.created_at));
      w.commit();
      return row[0].as<Id>();
    });
  }

  std::vector<LeaveRow> student_leaves(std::int64_t school_id,
                                       const std::string& portal_id) override {
    return run([&](Connection& c) -> std::vector<LeaveRow> {
      pqxx::read_transaction w(c.db);
      std::vector<LeaveRow> rows;
      for (const auto& r : w.exec_prepared("student_leaves", Id(school_id), portal_id))
        rows.push_back(read_leave(r));
      return rows;
    });
  }

  std::optional<int> count_attempt(const std::string& key, std::int64_t minute) override {
    return run([&](Connection& c) -> std::optional<int> {
      // Counting and sweeping run in one transaction.
      pqxx::work w(c.db);
      // The first attempt this copy sees in a new minute forgets the windows of earlier minutes,
      // so the table does not grow without end.
      if (last_sweep_.exchange(minute) != minute)
        w.exec_prepared("sweep_attempts", Id(minute));
      // Returns this attempt's count in the minute, including itself: the first attempt yields 1.
      auto count = w.exec_prepared1("count_attempt", key, Id(minute))[0].as<int>();
      w.commit();
      return count;
    });
  }

private:
  // Runs one transaction's work on a pooled connection. A kept connection that the server ended
  // shows only when the work fails on it; the work then runs once more on a new connection.
  // That is safe for every transaction, as the failed one never committed: a failure while
  // committing (in_doubt_error) is never run again, since it may have landed.
  template <class Work> std::invoke_result_t<Work&, Connection&> run(Work work) {
    {
      auto c = pool_.acquire();
      // A fresh connection gets no retry; its failure propagates.
      if (!c.reused())
        return work(*c);
      try {
        return work(*c);
      } catch (const pqxx::failure& error) {
        // For a failure that is not an ended connection, the exception leaves while the lease is
        // being destroyed, so the connection is dropped, not pooled.
        if (!connection_ended(error, c->db.is_open()))
          throw;
        // Needed because leaving the catch block normally would otherwise make the lease give the
        // ended connection back to the pool.
        c.discard();
      }
    }
    // The second and last run; its exceptions propagate.
    auto c = pool_.fresh();
    return work(*c);
  }

  std::string address_;
  Pool<Connection> pool_;
  // Starts at 0, so the first counted attempt after start-up sweeps old minutes.
  std::atomic<std::int64_t> last_sweep_{0};
};

} // namespace

std::unique_ptr<Storage> make_postgres_storage(const std::string& address) {
  // The address is given a connect timeout in the constructor; no connection is made until first
  // use or migrate().
  return std::make_unique<PostgresStorage>(address);
}

} // namespace tarvelo::service

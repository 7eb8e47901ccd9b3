/*
 * Keeps schools, sessions, parent accounts, students, classes, attendance, notices, leave requests
 * and device reports in one SQLite file. Statement wraps one prepared statement. Connection owns a
 * database handle, caches its statements by SQL text, and holds a reference to a mutex shared by
 * all its connections. Transaction locks that mutex, runs BEGIN IMMEDIATE, and rolls back unless
 * commit() is called. SqliteStorage takes a Connection from its Pool for each call.
 * SqliteSchoolSync holds one Connection and one open Transaction from construction until commit or
 * destruction, and writes bulk rows through write_rows.
 */
#include "sqlite_storage.h"

#include "pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace tarvelo::service {

namespace {

// Thrown for every SQLite failure in this file, with the message from sqlite3_errmsg or
// sqlite3_exec.
class SqliteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Owns one sqlite3_stmt and finalizes it when destroyed; it cannot be copied. Every bind and step
// error becomes a SqliteError, so callers never check return codes.
class Statement {
public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused, because
    // Connection caches each one for its own lifetime. If preparing fails, the constructor throws
    // and no destructor runs.
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement_, nullptr) != SQLITE_OK)
      throw SqliteError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(db));
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the string may change or die right
  // after this call.
  Statement& bind(int index, const std::string& value) {
    check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  // Binds without copying, for loops over many rows: the value must stay unchanged until the
  // statement is reset.
  Statement& bind_kept(int index, const std::string& value) {
    check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                            SQLITE_STATIC));
    return *this;
  }
  // Routes string literals through the std::string overload so they are also bound as copied text.
  Statement& bind(int index, const char* value) { return bind(index, std::string(value)); }
  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
  }
  // Widens int to the 64-bit overload, so SQLite stores an INTEGER either way.
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value));
    return *this;
  }
  Statement& bind_null(int index) {
    check(sqlite3_bind_null(statement_, index));
    return *this;
  }

  // Runs one step: true while a row is available.
  bool step() {
    // Any result other than a row or done, such as a busy timeout or constraint failure, becomes
    // an exception. A caller that ignores the returned bool still learns of failures.
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    throw SqliteError(std::string("statement failed: ") + sqlite3_errmsg(db_));
  }

  // A NULL column gives a null pointer here, which becomes an empty string. Callers that must tell
  // NULL from empty use is_null first. The length comes from sqlite3_column_bytes, so embedded
  // zero bytes are kept.
  std::string text(int column) {
    auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return value ? std::string(value, sqlite3_column_bytes(statement_, column)) : std::string();
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
  double real(int column) { return sqlite3_column_double(statement_, column); }
  bool is_null(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

  // Clearing the bindings as well as resetting means no value from one use leaks into the next.
  // For bind_kept, it also drops SQLite's pointer into the caller's string.
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

private:
  // Shared by all bind methods. The message is read from the connection handle, not from the
  // statement.
  void check(int rc) {
    if (rc != SQLITE_OK)
      throw SqliteError(std::string("cannot bind a value: ") + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// The statements of a sync, prepared once per connection and found by kind. One row to a
// statement: measured on this SQLite, 180,000 attendance rows took longer in statements of 16
// to 256 rows than in one prepared statement of one row run again. A row is inserted, and
// updated only when the insert found it there: a new row costs one statement.
enum class SyncStatement { insert_student, update_student, insert_attendance, update_attendance };
// Size of the statement array in Connection, indexed by the enum's numeric value. It must equal
// the number of SyncStatement members, four here.
constexpr std::size_t sync_statement_kinds = 4;

// Each insert/update pair binds the same parameter numbers: ?1 school_id, ?2 portal_id, then the
// row's values. That lets one bind_row callback serve both statements of a pair.
const char* sync_sql(SyncStatement kind) {
  switch (kind) {
  case SyncStatement::insert_student:
    return "INSERT INTO students(school_id, portal_id, name, class_id, section, roll_no, "
           "father_name, father_mobile, mother_mobile, fee_total, fee_discount, fee_paid, "
           "fee_due, fee_due_date, is_active) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
           "?11, ?12, ?13, ?14, ?15) ON CONFLICT(school_id, portal_id) DO NOTHING";
  case SyncStatement::update_student:
    return "UPDATE students SET name = ?3, class_id = ?4, section = ?5, roll_no = ?6, "
           "father_name = ?7, father_mobile = ?8, mother_mobile = ?9, fee_total = ?10, "
           "fee_discount = ?11, fee_paid = ?12, fee_due = ?13, fee_due_date = ?14, "
           "is_active = ?15 WHERE school_id = ?1 AND portal_id = ?2";
  case SyncStatement::insert_attendance:
    return "INSERT INTO attendance(school_id, portal_id, date, status) VALUES(?1, ?2, ?3, ?4) "
           "ON CONFLICT(school_id, portal_id, date) DO NOTHING";
  case SyncStatement::update_attendance:
    return "UPDATE attendance SET status = ?4 WHERE school_id = ?1 AND portal_id = ?2 AND "
           "date = ?3";
  }
  // Reached only for a value outside the four enumerators, such as a cast integer.
  throw std::logic_error("unknown statement");
}

// One SQLite handle opened with SQLITE_OPEN_NOMUTEX, so it must be used by one thread at a time.
// Handing each connection to one caller at a time is the pool's job.
class Connection {
public:
  // The writers mutex is owned by SqliteStorage and only referenced here, so it must outlive every
  // connection.
  Connection(const std::string& path, std::mutex& writers) : writers_(writers) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // sqlite3_open_v2 returns a handle even on most failures, and that handle must still be
      // closed. db_ stays null only when SQLite could not allocate one.
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw SqliteError("cannot open the database " + path + ": " + message);
    }
    // Writers of this process wait for each other on writers(); the timeout is for another
    // process on the same file (an operator's command).
    sqlite3_busy_timeout(db_, 60000);
    // WAL lets readers on other connections go on while one writer holds the lock.
    // synchronous=FULL syncs at every commit. foreign_keys is per connection, so it is set on each
    // one.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Every statement is finalized before sqlite3_close, which refuses to close a handle that still
  // has unfinalized statements.
  ~Connection() {
    statements_.clear();
    for (auto& statement : sync_statements_)
      statement.reset();
    sqlite3_close(db_);
  }

  // Runs one or more SQL statements with no parameters or results. migrate relies on this to apply
  // the whole schema text in one call.
  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw SqliteError(message);
    }
  }

  // A prepared statement, kept for the life of the connection and reset for each use.
  Statement& prepare(const std::string& sql) {
    // The SQL text is the key. Two calls with the same text get the same Statement, so a caller
    // must finish with one result before preparing that text again on this connection.
    auto it = statements_.find(sql);
    if (it == statements_.end())
      it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    // Resetting on every hand-out drops leftover rows and bindings from the previous user of this
    // statement.
    it->second->reset();
    return *it->second;
  }

  // Prepared on first use for this connection, then reused without a reset. write_rows resets each
  // statement after every step instead.
  Statement& sync_statement(SyncStatement kind) {
    auto& statement = sync_statements_[static_cast<std::size_t>(kind)];
    if (!statement)
      statement = std::make_unique<Statement>(db_, sync_sql(kind));
    return *statement;
  }

  // Resets every statement, so that none keeps a read snapshot open between requests.
  void idle() {
    for (auto& [sql, statement] : statements_)
      statement->reset();
    for (auto& statement : sync_statements_)
      if (statement)
        statement->reset();
  }

  // The database is a file of this process: nothing ends a connection behind its back.
  bool usable() const { return true; }

  // Held for the whole of each write transaction. Sixteen large syncs at once keep the write
  // lock for minutes in all: waiting on SQLite's busy timeout, the last of them failed with
  // "database is locked", while this queue has no time limit.
  std::mutex& writers() { return writers_; }

  // Rows changed by the most recent INSERT, UPDATE or DELETE on this handle. An INSERT whose ON
  // CONFLICT DO NOTHING applied counts 0, which is how write_rows and set_parent_password detect
  // an existing row.
  int changes() { return sqlite3_changes(db_); }
  // Rowid of the last successful insert on this handle. Read it before another insert runs on the
  // same connection.
  std::int64_t last_id() { return sqlite3_last_insert_rowid(db_); }

private:
  std::mutex& writers_;
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> statements_;
  std::array<std::unique_ptr<Statement>, sync_statement_kinds> sync_statements_;
};

// Rolls back unless committed. BEGIN IMMEDIATE takes the write lock at once, so a transaction
// never fails half-way for want of it.
class Transaction {
public:
  // writing_ is declared first, so the mutex is locked before BEGIN IMMEDIATE runs. Writers in
  // this process therefore queue on the mutex, not on SQLite's busy timeout.
  explicit Transaction(Connection& connection)
      : writing_(connection.writers()), connection_(connection) {
    connection_.exec("BEGIN IMMEDIATE");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // The destructor body runs before members are destroyed. ROLLBACK therefore happens while the
  // mutex is still held, and the next writer starts only after it. An early return or exception
  // before commit() discards the transaction's writes.
  ~Transaction() {
    if (!done_) {
      try {
        connection_.exec("ROLLBACK");
      } catch (...) {
        // Never throw from a destructor; the connection is dropped by the pool anyway.
      }
    }
  }
  // done_ is set only after COMMIT succeeds. If COMMIT throws, the destructor still tries a
  // ROLLBACK.
  void commit() {
    connection_.exec("COMMIT");
    done_ = true;
  }

private:
  // Unlocked only when the Transaction is destroyed, not at commit().
  std::unique_lock<std::mutex> writing_;
  Connection& connection_;
  bool done_ = false;
};

// Writes each row with the insert, and with the update when the insert found the row there.
// bind_row(statement, row) binds the row's values; its texts are bound without copies and
// unbound again before the next row, as the rows belong to the caller.
template <class Row, class BindRow>
int write_rows(Connection& c, std::int64_t school_id, const std::vector<const Row*>& rows,
               SyncStatement insert_kind, SyncStatement update_kind, BindRow bind_row) {
  Statement& insert = c.sync_statement(insert_kind);
  Statement& update = c.sync_statement(update_kind);
  // Counts only rows the insert created. For example, three rows of which two are new give 2, with
  // one update run for the third.
  int inserted = 0;
  for (const Row* row : rows) {
    insert.bind(1, school_id);
    bind_row(insert, *row);
    insert.step();
    // Resetting right after each step also clears the kept text bindings before the next row, so
    // no pointer into a caller's row stays bound.
    insert.reset();
    // changes() still reports the insert, because reset does not change that count. Zero means the
    // conflict clause applied and the row already existed.
    if (c.changes() > 0) {
      ++inserted;
      continue;
    }
    // The update binds the same values, matching rows by ?1 school_id and ?2 portal_id (plus ?3
    // date for attendance).
    update.bind(1, school_id);
    bind_row(update, *row);
    update.step();
    update.reset();
  }
  return inserted;
}

// Constructing it takes a pooled connection, then the writers mutex, then the SQLite write lock.
// All three stay held until the object is destroyed, so every other writer in the process waits
// for this sync. Nothing is kept unless commit() is called.
class SqliteSchoolSync final : public SchoolSync {
public:
  SqliteSchoolSync(Pool<Connection>& pool, std::int64_t school_id)
      : connection_(pool.acquire()), transaction_(*connection_), school_id_(school_id) {}

  // The school name changes only when one is given. Each class is upserted on (school_id,
  // class_id), so a resent class only gets its name refreshed. Classes missing from the list are
  // left in place.
  void school_details(const std::optional<std::string>& name,
                      const std::vector<std::pair<std::string, std::string>>& classes) override {
    auto& c = *connection_;
    if (name)
      c.prepare("UPDATE schools SET name = ?2 WHERE id = ?1")
          .bind(1, school_id_)
          .bind(2, *name)
          .step();
    for (const auto& [id, class_name] : classes)
      c.prepare("INSERT INTO classes(school_id, class_id, name) VALUES(?1, ?2, ?3) "
                "ON CONFLICT(school_id, class_id) DO UPDATE SET name = ?3")
          .bind(1, school_id_)
          .bind(2, id)
          .bind(3, class_name)
          .step();
  }

  // Makes everything written through this object durable. The mutex and connection are still
  // released only at destruction.
  void commit() override { transaction_.commit(); }

protected:
  // Parameter numbers follow the column order of insert_student and update_student. Texts are
  // bound with bind_kept because write_rows resets each statement before the next row; numbers
  // need no such care.
  int write_students(const std::vector<const StudentRow*>& rows) override {
    return write_rows(*connection_, school_id_, rows, SyncStatement::insert_student,
                      SyncStatement::update_student, [](Statement& s, const StudentRow& st) {
                        s.bind_kept(2, st.portal_id).bind_kept(3, st.name);
                        s.bind_kept(4, st.class_id).bind_kept(5, st.section);
                        s.bind_kept(6, st.roll_no).bind_kept(7, st.father_name);
                        s.bind_kept(8, st.father_mobile).bind_kept(9, st.mother_mobile);
                        s.bind(10, st.fee_total).bind(11, st.fee_discount);
                        s.bind(12, st.fee_paid).bind(13, st.fee_due);
                        s.bind_kept(14, st.fee_due_date).bind(15, st.is_active);
                      });
  }

  // Attendance rows are keyed on (school_id, portal_id, date), so a resent day overwrites only its
  // status.
  int write_attendance(const std::vector<const AttendanceRow*>& rows) override {
    return write_rows(*connection_, school_id_, rows, SyncStatement::insert_attendance,
                      SyncStatement::update_attendance, [](Statement& s, const AttendanceRow& r) {
                        s.bind_kept(2, r.portal_id).bind_kept(3, r.date).bind_kept(4, r.status);
                      });
  }

private:
  // Declared in this order: the transaction ends before the connection goes back.
  Pool<Connection>::Lease connection_;
  Transaction transaction_;
  // Bound as ?1 in every statement this sync runs.
  std::int64_t school_id_;
};

// Column positions must match the order in leave_columns. Both leave queries select those columns
// first.
LeaveRow read_leave(Statement& s) {
  LeaveRow row;
  row.id = s.integer(0);
  row.status = s.text(1);
  row.student_name = s.text(2);
  row.class_name = s.text(3);
  row.section = s.text(4);
  row.portal_id = s.text(5);
  row.from_date = s.text(6);
  row.to_date = s.text(7);
  row.reason = s.text(8);
  row.created_at = s.integer(9);
  return row;
}

// Shared by leave_requests and student_leaves, so both read rows in the layout read_leave expects.
constexpr const char* leave_columns = "id, status, student_name, class_name, section, portal_id, "
                                      "from_date, to_date, reason, created_at";

class SqliteStorage final : public Storage {
public:
  // The factory captures this so each new Connection refers to writers_. The pool therefore never
  // creates connections after this object is gone.
  explicit SqliteStorage(const std::string& path)
      : pool_([this, path] { return std::make_unique<Connection>(path, writers_); }) {}

  // Runs under a write transaction so that another process sees either the whole schema and
  // version row or neither. The schema text is applied on every start, so it has to tolerate
  // existing tables.
  void migrate() override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    c->exec(schema_sql(sqlite_dialect).c_str());
    c->exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    auto& s = c->prepare("SELECT max(version) FROM schema_version");
    std::optional<std::int64_t> stored;
    // max() over an empty table still returns one row, with NULL in it, so a fresh database leaves
    // stored empty.
    if (s.step() && !s.is_null(0))
      stored = s.integer(0);
    s.reset();
    // Throwing here leaves tx uncommitted, so its destructor rolls back any schema statements just
    // run.
    if (stored && *stored > schema_version)
      throw SqliteError("the database holds schema version " + std::to_string(*stored) +
                        ", newer than this release knows (" + std::to_string(schema_version) + ")");
    // The version row is written only when the table holds none.
    if (!stored)
      c->prepare("INSERT INTO schema_version(version) VALUES(?1)").bind(1, schema_version).step();
    tx.commit();
  }

  // A single upsert keyed on device_hash, so a later report from the same device replaces the
  // earlier fields.
  void record_report(const DeviceReport& r) override {
    auto c = pool_.acquire();
    c->prepare("INSERT INTO device_reports(device_hash, school_name, address, phone, status, "
               "received_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(device_hash) DO UPDATE "
               "SET school_name = ?2, address = ?3, phone = ?4, status = ?5, received_at = ?6")
        .bind(1, r.device_hash)
        .bind(2, r.school_name)
        .bind(3, r.address)
        .bind(4, r.phone)
        .bind(5, r.status)
        .bind(6, r.received_at)
        .step();
  }

  // Returns nothing when that device has never reported.
  std::optional<DeviceReport> report(const std::string& device_hash) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT school_name, address, phone, status, received_at "
                         "FROM device_reports WHERE device_hash = ?1");
    s.bind(1, device_hash);
    if (!s.step())
      return std::nullopt;
    return DeviceReport{device_hash, s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4)};
  }

  // Either re-registers the school already tied to this device hash or creates a new school. Every
  // write happens in one transaction, and a refusal returns before commit, so a refused attempt
  // changes nothing.
  ActivationResult activate(const Activation& a) override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    ActivationResult result;
    struct Existing {
      std::int64_t id;
      std::string token_hash;
      std::int64_t open_until;
    };
    std::optional<Existing> existing;
    // An empty device hash never matches an existing school. It always leads to a new school whose
    // device_hash is NULL.
    if (!a.device_hash.empty()) {
      auto& s = c->prepare("SELECT id, token_hash, reactivation_open_until FROM schools "
                           "WHERE device_hash = ?1");
      s.bind(1, a.device_hash);
      if (s.step())
        existing = Existing{s.integer(0), s.text(1), s.integer(2)};
    }
    if (existing) {
      // Allowed when a non-empty presented token hash equals the stored one, or while the
      // reactivation window is open. For example, with open_until 1000, now 999 passes and now
      // 1001 passes only with the matching token.
      bool allowed =
          (!a.presented_token_hash.empty() && a.presented_token_hash == existing->token_hash) ||
          existing->open_until >= a.now;
      // Set even on refusal, so the caller learns which school refused.
      result.school_id = existing->id;
      if (!allowed) {
        result.refused = true;
        return result;
      }
      // Stores the new token and setup key hashes. It also sets reactivation_open_until to 0, so
      // an opened window serves one reactivation only.
      c->prepare("UPDATE schools SET name = ?2, portal_prefix = ?3, token_hash = ?4, "
                 "setup_key_hash = ?5, updated_at = ?6, reactivation_open_until = 0 WHERE id = ?1")
          .bind(1, existing->id)
          .bind(2, a.school_name)
          .bind(3, a.portal_prefix)
          .bind(4, a.token_hash)
          .bind(5, a.setup_key_hash)
          .bind(6, a.now)
          .step();
      // Removes every session of the school, so logins made under the old token stop working.
      c->prepare("DELETE FROM sessions WHERE school_id = ?1").bind(1, existing->id).step();
    } else {
      // ?6 fills both created_at and updated_at with a.now.
      auto& s = c->prepare("INSERT INTO schools(device_hash, name, portal_prefix, token_hash, "
                           "setup_key_hash, created_at, updated_at) "
                           "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6)");
      if (a.device_hash.empty())
        s.bind_null(1);
      else
        s.bind(1, a.device_hash);
      s.bind(2, a.school_name).bind(3, a.portal_prefix).bind(4, a.token_hash);
      s.bind(5, a.setup_key_hash).bind(6, a.now).step();
      result.school_id = c->last_id();
      result.created = true;
    }
    tx.commit();
    return result;
  }

  // Returns false when no school has that id, since the update then changes no row.
  bool open_reactivation(std::int64_t school_id, std::int64_t until) override {
    auto c = pool_.acquire();
    c->prepare("UPDATE schools SET reactivation_open_until = ?2 WHERE id = ?1")
        .bind(1, school_id)
        .bind(2, until)
        .step();
    return c->changes() > 0;
  }

  // Finds a school by its stored token hash and returns both the id and the hash.
  std::optional<SchoolByHash> school_by_token(const std::string& hash) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT id, token_hash FROM schools WHERE token_hash = ?1");
    s.bind(1, hash);
    if (!s.step())
      return std::nullopt;
    return SchoolByHash{s.integer(0), s.text(1)};
  }

  std::optional<School> school(std::int64_t id) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT name, portal_prefix FROM schools WHERE id = ?1");
    s.bind(1, id);
    if (!s.step())
      return std::nullopt;
    return School{id, s.text(0), s.text(1)};
  }

  // count(*) always returns exactly one row, so the step result needs no check.
  int school_count() override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT count(*) FROM schools");
    s.step();
    return static_cast<int>(s.integer(0));
  }

  // The returned object holds the write lock until it is destroyed, so callers should commit and
  // drop it promptly.
  std::unique_ptr<SchoolSync> begin_sync(std::int64_t school_id) override {
    return std::make_unique<SqliteSchoolSync>(pool_, school_id);
  }

  // All notices go in under one transaction, so none are kept if any insert fails. The count
  // returned is the number given, since each plain insert adds one row.
  int add_notices(std::int64_t school_id, const std::vector<NoticeRow>& notices) override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    for (const auto& n : notices)
      c->prepare("INSERT INTO notices(school_id, notice_type, title, message, target_type, "
                 "target_ids, expires_at, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
          .bind(1, school_id)
          .bind(2, n.notice_type)
          .bind(3, n.title)
          .bind(4, n.message)
          .bind(5, n.target_type)
          .bind(6, n.target_ids_json)
          .bind(7, n.expires_at)
          .bind(8, n.created_at)
          .step();
    tx.commit();
    return static_cast<int>(notices.size());
  }

  // The status 'all' matches every status. Rows come newest first, with id breaking ties between
  // equal created_at values.
  std::vector<LeaveRow> leave_requests(std::int64_t school_id, const std::string& status) override {
    auto c = pool_.acquire();
    auto& s = c->prepare(std::string("SELECT ") + leave_columns +
                         " FROM leave_requests WHERE school_id = ?1 AND (?2 = 'all' OR status = "
                         "?2) ORDER BY created_at DESC, id DESC");
    s.bind(1, school_id).bind(2, status);
    std::vector<LeaveRow> rows;
    while (s.step())
      rows.push_back(read_leave(s));
    return rows;
  }

  // Both the id and the school must match, so a leave id from another school changes nothing and
  // gives false.
  bool set_leave_status(std::int64_t school_id, std::int64_t leave_id,
                        const std::string& status) override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    c->prepare("UPDATE leave_requests SET status = ?3 WHERE id = ?2 AND school_id = ?1")
        .bind(1, school_id)
        .bind(2, leave_id)
        .bind(3, status)
        .step();
    bool found = c->changes() > 0;
    tx.commit();
    return found;
  }

  // The setup key works once: the match requires no admin password yet, and the update clears
  // setup_key_hash. A second call with the same key finds no row and returns nothing. Only the
  // first returned id is kept.
  std::optional<std::int64_t> create_admin(const std::string& setup_key_hash,
                                           const std::string& password_hash) override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    auto& s = c->prepare("UPDATE schools SET admin_password_hash = ?2, setup_key_hash = NULL "
                         "WHERE setup_key_hash = ?1 AND admin_password_hash IS NULL RETURNING id");
    s.bind(1, setup_key_hash).bind(2, password_hash);
    std::optional<std::int64_t> id;
    if (s.step())
      id = s.integer(0);
    // Steps the RETURNING statement to completion, so it is no longer running when COMMIT is
    // issued.
    while (s.step()) {
    }
    tx.commit();
    return id;
  }

  // Gives nothing both when the school is absent and when no admin password has been set.
  std::optional<std::string> admin_password_hash(std::int64_t school_id) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT admin_password_hash FROM schools WHERE id = ?1");
    s.bind(1, school_id);
    if (!s.step() || s.is_null(0))
      return std::nullopt;
    return s.text(0);
  }

  // An account is found only by the exact triple of school, portal id and mobile.
  std::optional<std::string> parent_password_hash(std::int64_t school_id,
                                                  const std::string& portal_id,
                                                  const std::string& mobile) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT password_hash FROM parent_accounts "
                         "WHERE school_id = ?1 AND portal_id = ?2 AND mobile = ?3");
    s.bind(1, school_id).bind(2, portal_id).bind(3, mobile);
    if (!s.step())
      return std::nullopt;
    return s.text(0);
  }

  // With first_only, the account is created only if none exists. Otherwise only an existing
  // account is changed. Either way, zero changed rows returns false, and the transaction is rolled
  // back by tx's destructor. On success, the same parent's other sessions end.
  bool set_parent_password(std::int64_t school_id, const std::string& portal_id,
                           const std::string& mobile, const std::string& password_hash,
                           bool first_only, const std::string& keep_session_hash) override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    c->prepare(first_only
                   ? "INSERT INTO parent_accounts(school_id, portal_id, mobile, password_hash) "
                     "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(school_id, portal_id, mobile) DO NOTHING"
                   : "UPDATE parent_accounts SET password_hash = ?4 "
                     "WHERE school_id = ?1 AND portal_id = ?2 AND mobile = ?3")
        .bind(1, school_id)
        .bind(2, portal_id)
        .bind(3, mobile)
        .bind(4, password_hash)
        .step();
    if (c->changes() == 0)
      return false;
    // Ends every parent session for this student and mobile except the one whose token hash is
    // keep_session_hash.
    c->prepare("DELETE FROM sessions WHERE kind = 'parent' AND school_id = ?1 AND "
               "portal_id = ?2 AND mobile = ?3 AND token_hash <> ?4")
        .bind(1, school_id)
        .bind(2, portal_id)
        .bind(3, mobile)
        .bind(4, keep_session_hash)
        .step();
    // The kept session no longer needs a password set. If no session has that hash, this changes
    // nothing.
    c->prepare("UPDATE sessions SET must_set_password = 0 WHERE token_hash = ?1")
        .bind(1, keep_session_hash)
        .step();
    tx.commit();
    return true;
  }

  // Before inserting, removes sessions that expired more than 30 days (2,592,000 seconds) before
  // the new one's expiry. For example, a new expires_at of 10,000,000 deletes sessions with
  // expires_at below 7,408,000.
  void create_session(const Session& session) override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    c->prepare("DELETE FROM sessions WHERE expires_at < ?1")
        .bind(1, session.expires_at - 86400 * 30)
        .step();
    c->prepare("INSERT INTO sessions(token_hash, kind, school_id, portal_id, mobile, "
               "must_set_password, expires_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, session.token_hash)
        .bind(2, session.kind)
        .bind(3, session.school_id)
        .bind(4, session.portal_id)
        .bind(5, session.mobile)
        .bind(6, session.must_set_password ? 1 : 0)
        .bind(7, session.expires_at)
        .step();
    tx.commit();
  }

  // A session counts as expired once now reaches expires_at; the comparison is strict. Expired
  // rows stay until create_session prunes them.
  std::optional<Session> session(const std::string& token_hash, std::int64_t now) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT token_hash, kind, school_id, portal_id, mobile, "
                         "must_set_password, expires_at FROM sessions "
                         "WHERE token_hash = ?1 AND expires_at > ?2");
    s.bind(1, token_hash).bind(2, now);
    if (!s.step())
      return std::nullopt;
    return Session{s.text(0), s.text(1),         s.integer(2), s.text(3),
                   s.text(4), s.integer(5) != 0, s.integer(6)};
  }

  // Deleting a token hash that does not exist does nothing.
  void delete_session(const std::string& token_hash) override {
    auto c = pool_.acquire();
    c->prepare("DELETE FROM sessions WHERE token_hash = ?1").bind(1, token_hash).step();
  }

  // portal_id is taken from the argument rather than the row. The fee columns are read as doubles,
  // and is_active is narrowed to int.
  std::optional<StudentRow> student(std::int64_t school_id, const std::string& portal_id) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT name, class_id, section, roll_no, father_name, father_mobile, "
                         "mother_mobile, fee_total, fee_discount, fee_paid, fee_due, "
                         "fee_due_date, is_active FROM students "
                         "WHERE school_id = ?1 AND portal_id = ?2");
    s.bind(1, school_id).bind(2, portal_id);
    if (!s.step())
      return std::nullopt;
    StudentRow row;
    row.portal_id = portal_id;
    row.name = s.text(0);
    row.class_id = s.text(1);
    row.section = s.text(2);
    row.roll_no = s.text(3);
    row.father_name = s.text(4);
    row.father_mobile = s.text(5);
    row.mother_mobile = s.text(6);
    row.fee_total = s.real(7);
    row.fee_discount = s.real(8);
    row.fee_paid = s.real(9);
    row.fee_due = s.real(10);
    row.fee_due_date = s.text(11);
    row.is_active = static_cast<int>(s.integer(12));
    return row;
  }

  int student_count(std::int64_t school_id) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT count(*) FROM students WHERE school_id = ?1");
    s.bind(1, school_id).step();
    return static_cast<int>(s.integer(0));
  }

  // Gives nothing when the class has not been synced for this school.
  std::optional<std::string> class_name(std::int64_t school_id,
                                        const std::string& class_id) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT name FROM classes WHERE school_id = ?1 AND class_id = ?2");
    s.bind(1, school_id).bind(2, class_id);
    if (!s.step())
      return std::nullopt;
    return s.text(0);
  }

  // from_date is inclusive. Dates are compared and ordered as stored text, so they must share a
  // format whose text order is date order.
  std::vector<AttendanceRow> attendance(std::int64_t school_id, const std::string& portal_id,
                                        const std::string& from_date) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT date, status FROM attendance WHERE school_id = ?1 AND "
                         "portal_id = ?2 AND date >= ?3 ORDER BY date");
    s.bind(1, school_id).bind(2, portal_id).bind(3, from_date);
    std::vector<AttendanceRow> rows;
    while (s.step())
      rows.push_back({portal_id, s.text(0), s.text(1)});
    return rows;
  }

  // An empty expires_at marks a notice that never expires. Others stay while their text is not
  // earlier than now_ist, so both must share one sortable format.
  std::vector<NoticeRow> notices(std::int64_t school_id, const std::string& now_ist) override {
    auto c = pool_.acquire();
    auto& s = c->prepare("SELECT id, notice_type, title, message, target_type, target_ids, "
                         "expires_at, created_at FROM notices WHERE school_id = ?1 AND "
                         "(expires_at = '' OR expires_at >= ?2) ORDER BY created_at DESC, id DESC");
    s.bind(1, school_id).bind(2, now_ist);
    std::vector<NoticeRow> rows;
    while (s.step())
      rows.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5),
                      s.text(6), s.integer(7)});
    return rows;
  }

  // The new id is read before commit, while no other insert can have run on this connection.
  std::int64_t add_leave(std::int64_t school_id, const LeaveRow& l) override {
    auto c = pool_.acquire();
    Transaction tx(*c);
    c->prepare("INSERT INTO leave_requests(school_id, portal_id, status, student_name, "
               "class_name, section, from_date, to_date, reason, created_at) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(1, school_id)
        .bind(2, l.portal_id)
        .bind(3, l.status)
        .bind(4, l.student_name)
        .bind(5, l.class_name)
        .bind(6, l.section)
        .bind(7, l.from_date)
        .bind(8, l.to_date)
        .bind(9, l.reason)
        .bind(10, l.created_at)
        .step();
    auto id = c->last_id();
    tx.commit();
    return id;
  }

  // Same row layout and ordering as leave_requests, but filtered to one student instead of one
  // status.
  std::vector<LeaveRow> student_leaves(std::int64_t school_id,
                                       const std::string& portal_id) override {
    auto c = pool_.acquire();
    auto& s = c->prepare(std::string("SELECT ") + leave_columns +
                         " FROM leave_requests WHERE school_id = ?1 AND portal_id = ?2 "
                         "ORDER BY created_at DESC, id DESC");
    s.bind(1, school_id).bind(2, portal_id);
    std::vector<LeaveRow> rows;
    while (s.step())
      rows.push_back(read_leave(s));
    return rows;
  }

private:
  // Declared first: the pool's connections refer to it until they are closed.
  std::mutex writers_;
  // Declared after writers_, so it is destroyed first, and every connection closes while the mutex
  // it refers to still exists.
  Pool<Connection> pool_;
};

} // namespace

// Only the Storage interface leaves this file. Constructing the storage does not run migrate().
std::unique_ptr<Storage> make_sqlite_storage(const std::string& path) {
  return std::make_unique<SqliteStorage>(path);
}

} // namespace tarvelo::service

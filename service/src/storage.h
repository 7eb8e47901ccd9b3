// The storage interface of the service. Every method that changes data is one database
// transaction inside the backend: it all lands or none of it. Rows are scoped by school; no
// method lets one school reach another school's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo::service {

struct StudentRow {
  std::string portal_id;
  std::string name;
  std::string class_id;
  std::string section;
  std::string roll_no;
  std::string father_name;
  std::string father_mobile;
  std::string mother_mobile;
  double fee_total = 0;
  double fee_discount = 0;
  double fee_paid = 0;
  double fee_due = 0;
  std::string fee_due_date; // Empty means none.
  int is_active = 1;
};

struct AttendanceRow {
  std::string portal_id;
  std::string date; // YYYY-MM-DD
  std::string status;
};

struct NoticeRow {
  std::int64_t id = 0;
  std::string notice_type;
  std::string title;
  std::string message;
  std::string target_type;
  std::string target_ids_json; // A JSON list of texts, or empty for none.
  std::string expires_at;      // "YYYY-MM-DD HH:MM:SS" in IST, or empty for never.
  std::int64_t created_at = 0; // Unix seconds.
};

struct LeaveRow {
  std::int64_t id = 0;
  std::string status;
  std::string student_name;
  std::string class_name;
  std::string section;
  std::string portal_id;
  std::string from_date;
  std::string to_date;
  std::string reason;
  std::int64_t created_at = 0; // Unix seconds.
};

// Installations are known by the SHA-256 of their device id only: the id itself is what
// re-activates a school, so it is never stored.
struct DeviceReport {
  std::string device_hash;
  std::string school_name;
  std::string address;
  std::string phone;
  std::string status;
  std::int64_t received_at = 0;
};

struct UpsertCounts {
  int inserted = 0;
  int updated = 0;
  UpsertCounts& operator+=(const UpsertCounts& other) {
    inserted += other.inserted;
    updated += other.updated;
    return *this;
  }
};

struct School {
  std::int64_t id = 0;
  std::string name;
  std::string portal_prefix;
};

// A school found by the hash of a secret, with the stored hash so the caller can compare the two
// in constant time.
struct SchoolByHash {
  std::int64_t id = 0;
  std::string stored_hash;
};

struct Activation {
  std::string device_hash; // Empty when the installation cannot be identified.
  // The hash of the sync token the installation sent, or empty. A school that already has a
  // token is re-activated only with it, or while an operator has opened it for that.
  std::string presented_token_hash;
  std::string school_name;
  std::string portal_prefix;
  std::string token_hash;
  std::string setup_key_hash;
  std::int64_t now = 0;
};

struct ActivationResult {
  std::int64_t school_id = 0;
  bool created = false;
  // The school exists and the activation proved no right to it; nothing was changed.
  bool refused = false;
};

struct Session {
  std::string token_hash;
  std::string kind; // "admin" or "parent"
  std::int64_t school_id = 0;
  std::string portal_id; // Parent sessions only.
  std::string mobile;    // Parent sessions only.
  bool must_set_password = false;
  std::int64_t expires_at = 0;
};

// The version of the stored data's layout. A release that changes it migrates stored data
// from every earlier version in migrate(); a release refuses data of a later version.
constexpr int schema_version = 1;

// The rows of a sync reach the storage in chunks of at most this many, parsed from the body as
// it is read: a large sync never holds its body and all its rows at once.
constexpr std::size_t sync_chunk_rows = 2000;

// One sync of one school, written chunk by chunk in one transaction: nothing of it lands until
// commit(), and destroyed without it, it leaves everything as it was. Syncs of one school take
// turns. A row whose key comes twice keeps its last copy, and every copy but the first of a new
// key counts as an update, as if the rows were stored one after the other; that holds within a
// chunk (here, for every backend alike) and across chunks (the later chunk finds the row).
class SchoolSync {
public:
  virtual ~SchoolSync() = default;

  UpsertCounts students(const std::vector<StudentRow>& rows);
  UpsertCounts attendance(const std::vector<AttendanceRow>& rows);
  virtual void school_details(const std::optional<std::string>& name,
                              const std::vector<std::pair<std::string, std::string>>& classes) = 0;
  virtual void commit() = 0;

protected:
  // Rows whose keys differ; each returns how many of them were new.
  virtual int write_students(const std::vector<const StudentRow*>& rows) = 0;
  virtual int write_attendance(const std::vector<const AttendanceRow*>& rows) = 0;
};

// What the backends' SQL of the one schema differs in.
struct SqlDialect {
  const char* id_key;      // An auto-numbered primary key.
  const char* big_integer; // 64 bits: ids and Unix times.
  const char* real;
  const char* boolean;
  const char* keyed_table; // Ends a table that is only ever reached by its primary key.
};
extern const SqlDialect sqlite_dialect;
extern const SqlDialect postgres_dialect;
// The tables and indexes of the service, created where missing.
std::string schema_sql(const SqlDialect& dialect);

class Storage {
public:
  virtual ~Storage() = default;

  // Creates the tables that are missing and records the schema version; throws when the
  // database holds a later version than this release knows. Safe to run from several copies
  // at once.
  virtual void migrate() = 0;

  virtual void record_report(const DeviceReport& report) = 0;
  virtual std::optional<DeviceReport> report(const std::string& device_hash) = 0;

  // Creates a school, or re-activates the one activated before from the same installation when
  // the activation presents its current token (or the school is open for re-activation):
  // replaces its token and setup key, closes the opening and ends the school's sessions.
  virtual ActivationResult activate(const Activation& activation) = 0;
  // Lets the school be re-activated without its token until the given time (an operator's
  // decision, for a school that lost its token). False when there is no such school.
  virtual bool open_reactivation(std::int64_t school_id, std::int64_t until) = 0;
  virtual std::optional<SchoolByHash> school_by_token(const std::string& token_hash) = 0;
  virtual std::optional<School> school(std::int64_t school_id) = 0;
  virtual int school_count() = 0;

  // Starts a sync of the school's students or attendance; it waits while another sync of the
  // same school is open.
  virtual std::unique_ptr<SchoolSync> begin_sync(std::int64_t school_id) = 0;
  virtual int add_notices(std::int64_t school_id, const std::vector<NoticeRow>& notices) = 0;
  // Status "all" lists every request. Newest first.
  virtual std::vector<LeaveRow> leave_requests(std::int64_t school_id,
                                               const std::string& status) = 0;
  // False when the school has no request with that id.
  virtual bool set_leave_status(std::int64_t school_id, std::int64_t leave_id,
                                const std::string& status) = 0;

  // The portal web site's accounts.
  // Sets the admin password of the school whose unused setup key has this hash, when the school
  // has no admin yet, and uses the key up. Returns that school, or nothing when no school
  // without an admin has such a key.
  virtual std::optional<std::int64_t> create_admin(const std::string& setup_key_hash,
                                                   const std::string& password_hash) = 0;
  virtual std::optional<std::string> admin_password_hash(std::int64_t school_id) = 0;
  virtual std::optional<std::string> parent_password_hash(std::int64_t school_id,
                                                          const std::string& portal_id,
                                                          const std::string& mobile) = 0;
  // Sets a parent's password: with first_only, only when the parent has none yet. Then ends
  // the parent's other sessions and lets the keeping session see the child. False when
  // first_only found a password already set (and nothing changed).
  virtual bool set_parent_password(std::int64_t school_id, const std::string& portal_id,
                                   const std::string& mobile, const std::string& password_hash,
                                   bool first_only, const std::string& keep_session_hash) = 0;
  virtual void create_session(const Session& session) = 0;
  virtual std::optional<Session> session(const std::string& token_hash, std::int64_t now) = 0;
  virtual void delete_session(const std::string& token_hash) = 0;

  // The parent's view.
  virtual std::optional<StudentRow> student(std::int64_t school_id,
                                            const std::string& portal_id) = 0;
  virtual int student_count(std::int64_t school_id) = 0;
  virtual std::optional<std::string> class_name(std::int64_t school_id,
                                                const std::string& class_id) = 0;
  // Records on or after the given date, oldest first.
  virtual std::vector<AttendanceRow> attendance(std::int64_t school_id,
                                                const std::string& portal_id,
                                                const std::string& from_date) = 0;
  // Notices that have not expired at the given IST time, newest first.
  virtual std::vector<NoticeRow> notices(std::int64_t school_id, const std::string& now_ist) = 0;
  virtual std::int64_t add_leave(std::int64_t school_id, const LeaveRow& leave) = 0;
  virtual std::vector<LeaveRow> student_leaves(std::int64_t school_id,
                                               const std::string& portal_id) = 0;

  // Attempt counts that every copy of the service on this database shares, so that N copies do
  // not allow N times the attempts: counts one attempt of the key in the given minute and
  // returns the key's attempts in that minute, this one included. Nothing when the backend's
  // database belongs to one process; the service then counts in its own memory.
  virtual std::optional<int> count_attempt(const std::string& key, std::int64_t minute) {
    (void)key;
    (void)minute;
    return std::nullopt;
  }
};

// Opens the storage that a --db value names: "sqlite:PATH" or a "postgresql://" address.
// Throws std::invalid_argument for any other form.
std::unique_ptr<Storage> open_storage(const std::string& db);

} // namespace tarvelo::service

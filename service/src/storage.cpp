/*
 * Builds each backend's SQL from one schema template, removes repeated keys from a sync chunk
 * before a backend writes it, and picks the backend that a --db value names. A SchoolSync call
 * first runs last_of_each over the chunk. It then hands only the surviving rows to the backend's
 * write_students or write_attendance, and counts_of turns the backend's count of new rows into
 * inserted and updated counts. open_storage decides by the value's prefix alone.
 */
#include "storage.h"

#include "postgres_storage.h"
#include "sqlite_storage.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace tarvelo::service {

namespace {

// The schema of both backends; {name} stands for the dialect's word.
constexpr std::string_view schema_template = R"sql(
CREATE TABLE IF NOT EXISTS device_reports(
  device_hash TEXT PRIMARY KEY, school_name TEXT NOT NULL, address TEXT NOT NULL,
  phone TEXT NOT NULL, status TEXT NOT NULL, received_at {big} NOT NULL);
CREATE TABLE IF NOT EXISTS schools(
  id {id_key}, device_hash TEXT UNIQUE, name TEXT NOT NULL,
  portal_prefix TEXT NOT NULL, token_hash TEXT NOT NULL UNIQUE, setup_key_hash TEXT UNIQUE,
  admin_password_hash TEXT, reactivation_open_until {big} NOT NULL DEFAULT 0,
  created_at {big} NOT NULL, updated_at {big} NOT NULL);
CREATE TABLE IF NOT EXISTS classes(
  school_id {big} NOT NULL REFERENCES schools(id), class_id TEXT NOT NULL, name TEXT NOT NULL,
  PRIMARY KEY(school_id, class_id)){keyed};
CREATE TABLE IF NOT EXISTS students(
  school_id {big} NOT NULL REFERENCES schools(id), portal_id TEXT NOT NULL,
  name TEXT NOT NULL, class_id TEXT NOT NULL, section TEXT NOT NULL, roll_no TEXT NOT NULL,
  father_name TEXT NOT NULL, father_mobile TEXT NOT NULL, mother_mobile TEXT NOT NULL,
  fee_total {real} NOT NULL, fee_discount {real} NOT NULL, fee_paid {real} NOT NULL,
  fee_due {real} NOT NULL, fee_due_date TEXT NOT NULL, is_active INTEGER NOT NULL,
  PRIMARY KEY(school_id, portal_id)){keyed};
CREATE TABLE IF NOT EXISTS attendance(
  school_id {big} NOT NULL REFERENCES schools(id), portal_id TEXT NOT NULL, date TEXT NOT NULL,
  status TEXT NOT NULL, PRIMARY KEY(school_id, portal_id, date)){keyed};
CREATE TABLE IF NOT EXISTS notices(
  id {id_key}, school_id {big} NOT NULL REFERENCES schools(id),
  notice_type TEXT NOT NULL, title TEXT NOT NULL, message TEXT NOT NULL,
  target_type TEXT NOT NULL, target_ids TEXT NOT NULL, expires_at TEXT NOT NULL,
  created_at {big} NOT NULL);
CREATE INDEX IF NOT EXISTS notices_by_school ON notices(school_id, created_at);
CREATE TABLE IF NOT EXISTS leave_requests(
  id {id_key}, school_id {big} NOT NULL REFERENCES schools(id),
  portal_id TEXT NOT NULL, status TEXT NOT NULL, student_name TEXT NOT NULL,
  class_name TEXT NOT NULL, section TEXT NOT NULL, from_date TEXT NOT NULL, to_date TEXT NOT NULL,
  reason TEXT NOT NULL, created_at {big} NOT NULL);
CREATE INDEX IF NOT EXISTS leave_requests_by_school ON leave_requests(school_id, status);
CREATE TABLE IF NOT EXISTS parent_accounts(
  school_id {big} NOT NULL REFERENCES schools(id), portal_id TEXT NOT NULL, mobile TEXT NOT NULL,
  password_hash TEXT NOT NULL, PRIMARY KEY(school_id, portal_id, mobile)){keyed};
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY, kind TEXT NOT NULL, school_id {big} NOT NULL REFERENCES schools(id),
  portal_id TEXT NOT NULL, mobile TEXT NOT NULL, must_set_password {bool} NOT NULL,
  expires_at {big} NOT NULL){keyed};
CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions(expires_at);
CREATE INDEX IF NOT EXISTS sessions_by_school ON sessions(school_id, portal_id, mobile);
)sql";

// Keeps the last copy of every key; the earlier copies come back as their count.
template <class Row, class Key>
std::vector<const Row*> last_of_each(const std::vector<Row>& rows, Key key, int& dropped) {
  // Two passes. The first maps each key to the index of its last row, so a later copy overwrites
  // an earlier one. The second keeps the rows whose index is that mapped one, in their original
  // order. With keys a, b, a the map ends as a→2, b→1, the result points at rows 1 and 2, and
  // dropped is 1. The pointers point into rows, so they are only usable while the caller's vector
  // lives unchanged.
  std::unordered_map<std::string, std::size_t> last;
  last.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    last.insert_or_assign(key(rows[i]), i);
  std::vector<const Row*> distinct;
  distinct.reserve(last.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (last.at(key(rows[i])) == i)
      distinct.push_back(&rows[i]);
  dropped = static_cast<int>(rows.size() - distinct.size());
  return distinct;
}

// The rows the backend found already stored are distinct minus inserted, and each dropped copy
// also counts as an update, as if it had been written before its last copy. Keys a, b, a with only
// a new give distinct 2, inserted 1 and dropped 1, so the result is inserted 1, updated 2.
UpsertCounts counts_of(std::size_t distinct, int inserted, int dropped) {
  return {inserted, static_cast<int>(distinct) - inserted + dropped};
}

} // namespace

// The fields follow SqlDialect's order. The keyed-table ending has a leading space because it goes
// straight after the table's closing parenthesis; PostgreSQL adds nothing there.
const SqlDialect sqlite_dialect = {"INTEGER PRIMARY KEY AUTOINCREMENT", "INTEGER", "REAL",
                                   "INTEGER", " WITHOUT ROWID"};
const SqlDialect postgres_dialect = {"BIGSERIAL PRIMARY KEY", "BIGINT", "DOUBLE PRECISION",
                                     "BOOLEAN", ""};

// Copies the template one character at a time. At a '{' it tries each placeholder in full and
// writes the dialect's word instead, so "{big}" becomes INTEGER for SQLite and BIGINT for
// PostgreSQL. A '{' that starts no placeholder is copied as it stands.
std::string schema_sql(const SqlDialect& dialect) {
  const std::pair<std::string_view, const char*> words[] = {{"{id_key}", dialect.id_key},
                                                            {"{big}", dialect.big_integer},
                                                            {"{real}", dialect.real},
                                                            {"{bool}", dialect.boolean},
                                                            {"{keyed}", dialect.keyed_table}};
  std::string sql;
  for (std::size_t i = 0; i < schema_template.size();) {
    bool replaced = false;
    if (schema_template[i] == '{')
      for (const auto& [name, word] : words)
        if (schema_template.substr(i, name.size()) == name) {
          sql += word;
          i += name.size();
          replaced = true;
          break;
        }
    if (!replaced)
      sql += schema_template[i++];
  }
  return sql;
}

UpsertCounts SchoolSync::students(const std::vector<StudentRow>& rows) {
  int dropped = 0;
  auto distinct = last_of_each(
      rows, [](const StudentRow& row) -> const std::string& { return row.portal_id; }, dropped);
  // An empty chunk never reaches the backend and yields zero inserted and zero updated.
  return counts_of(distinct.size(), distinct.empty() ? 0 : write_students(distinct), dropped);
}

UpsertCounts SchoolSync::attendance(const std::vector<AttendanceRow>& rows) {
  int dropped = 0;
  // A portal id never holds a NUL (the item parser refuses it), so it separates the two.
  auto distinct = last_of_each(
      rows, [](const AttendanceRow& row) { return row.portal_id + '\0' + row.date; }, dropped);
  return counts_of(distinct.size(), distinct.empty() ? 0 : write_attendance(distinct), dropped);
}

// The length check makes a bare "sqlite:" with no path fall through to the exception, and
// substr(7) removes the seven characters of the prefix. A PostgreSQL address is passed on whole,
// scheme included.
std::unique_ptr<Storage> open_storage(const std::string& db) {
  if (db.starts_with("sqlite:") && db.size() > 7)
    return make_sqlite_storage(db.substr(7));
  if (db.starts_with("postgresql://") || db.starts_with("postgres://"))
    return make_postgres_storage(db);
  throw std::invalid_argument("--db must be sqlite:PATH or a postgresql:// address");
}

} // namespace tarvelo::service

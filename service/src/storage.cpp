#include "storage.h"

#include "postgres_storage.h"
#include "sqlite_storage.h"

#include <stdexcept>

namespace tarvelo::service {

std::unique_ptr<Storage> open_storage(const std::string& db) {
  if (db.starts_with("sqlite:") && db.size() > 7)
    return make_sqlite_storage(db.substr(7));
  if (db.starts_with("postgresql://") || db.starts_with("postgres://"))
    return make_postgres_storage(db);
  throw std::invalid_argument("--db must be sqlite:PATH or a postgresql:// address");
}

} // namespace tarvelo::service

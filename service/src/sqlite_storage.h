// The embedded default: one SQLite file in WAL mode, one connection per concurrent request.
#pragma once

#include "storage.h"

namespace tarvelo::service {

std::unique_ptr<Storage> make_sqlite_storage(const std::string& path);

} // namespace tarvelo::service

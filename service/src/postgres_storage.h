// PostgreSQL storage, for a deployment that outgrows one machine: several copies of the service
// can share one database, since the service keeps no state of its own.
#pragma once

#include "storage.h"

namespace tarvelo::service {

std::unique_ptr<Storage> make_postgres_storage(const std::string& address);

} // namespace tarvelo::service

// The command line of tarvelo-service.
#pragma once

#include "service.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::service {

struct Options {
  std::string db = "sqlite:tarvelo-service.db";
  std::string host = "127.0.0.1";
  int port = 8787;
  ServiceConfig config;
  std::vector<std::string> extra_origins;
  std::string tls_cert;
  std::string tls_key;
  int threads = 16;
  // Connections waiting for their request from one client address; 0 for no limit.
  int waiting_per_address = 64;
  // The operator's command: open this school for one re-activation without its token, then
  // exit instead of serving.
  std::int64_t allow_reactivation = 0;
};

// Throws std::invalid_argument with a message for the user on a bad command line.
Options parse_options(const std::vector<std::string>& args);

extern const char* const usage;

} // namespace tarvelo::service

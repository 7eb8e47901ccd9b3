// The command line of tarvelo-service.
#pragma once

#include "service.h"

#include <string>
#include <vector>

namespace tarvelo::service {

struct Options {
  std::string db = "sqlite:tarvelo-service.db";
  std::string host = "127.0.0.1";
  int port = 8787;
  ServiceConfig config;
  std::vector<std::string> extra_origins;
  // -1: decided by the listening address (loopback allows loopback page origins).
  int loopback_origins = -1;
  std::string tls_cert;
  std::string tls_key;
  int threads = 16;
};

// Throws std::invalid_argument with a message for the user on a bad command line.
Options parse_options(const std::vector<std::string>& args);
bool is_loopback_host(const std::string& host);

extern const char* const usage;

} // namespace tarvelo::service

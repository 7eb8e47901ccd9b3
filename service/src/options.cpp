/*
 * Turns the command line into an Options value for the service's start-up. parse_options walks the
 * arguments once, and each flag that takes a value consumes the next argument. Numbers are checked
 * by to_int against a fixed range for each flag. After the loop, two checks across flags run: the
 * certificate and key must come as a pair, and the origins collected from --allowed-origin are
 * copied into the service configuration. Every error is a std::invalid_argument whose message is
 * shown to the user together with the usage text.
 */
#include "options.h"

#include <charconv>
#include <stdexcept>

namespace tarvelo::service {

const char* const usage = R"(usage: tarvelo-service [options]
  --db sqlite:PATH | postgresql://...   storage (default sqlite:tarvelo-service.db, WAL mode)
  --listen HOST:PORT                    address to listen on (default 127.0.0.1:8787; port 0
                                        picks a free port); prints "listening on URL" when ready
  --latest-version X.Y.Z                version offered by /updates/version.php (default: this build's
                                        version)
  --allowed-origin ORIGIN               an origin whose pages may call the service (repeatable;
                                        tarvelo://app is always allowed)
  --loopback-origins                    also allow pages from http://127.0.0.1:<any port>,
                                        localhost and [::1] (development and tests only; off
                                        by default, also when listening on loopback behind a
                                        proxy)
  --body-limit-mb N                     largest request body (default 64)
  --attempts-per-minute N               sign-ins and activations per address (default 20)
  --trust-forwarded-for                 behind a reverse proxy: client address from
                                        X-Forwarded-For
  --tls-cert FILE --tls-key FILE        serve HTTPS itself instead of plain HTTP
  --threads N                           worker threads (default 16)
  --waiting-per-address N               connections that may wait for their request from one
                                        client address (default 64; 0 for no limit, behind a
                                        reverse proxy)
  --allow-reactivation SCHOOL_ID        operator's command, run instead of serving: lets the
                                        school be re-activated once without its sync token
                                        within 24 hours (for a school that lost its token;
                                        check who is asking first), then exits
)";

namespace {

// Accepts only the whole text as a decimal number within [min, max]. "12x" stops early, so end is
// not at the text's end and it is refused. Empty text and values too large for int set an error.
// For example, "--threads 0" fails the min check and throws "--threads needs a whole number from 1
// to 1024".
int to_int(const std::string& flag, const std::string& text, int min, int max) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
    throw std::invalid_argument(flag + " needs a whole number from " + std::to_string(min) +
                                " to " + std::to_string(max));
  return value;
}

} // namespace

// Flags may come in any order, and a single-valued flag given twice keeps its last value. For
// example, "--loopback-origins --no-loopback-origins" leaves the loopback origins off.
Options parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Advances i past the value it returns, so the loop's own ++i moves on to the next flag. A
    // value-taking flag given as the last argument throws instead of reading past the end.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size())
        throw std::invalid_argument(flag + " needs a value");
      return args[++i];
    };
    if (flag == "--db") {
      options.db = value();
    } else if (flag == "--listen") {
      auto address = value();
      // Splits at the last colon so that a bracketed IPv6 address keeps its inner colons:
      // "[::1]:8787" gives host "[::1]" and port "8787". No colon at all, or an empty host as in
      // ":8787", is refused.
      auto colon = address.rfind(':');
      if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("--listen needs HOST:PORT");
      options.host = address.substr(0, colon);
      // Removes the brackets, so "[::1]" becomes "::1"; main adds them back when it prints the
      // URL. The size check keeps "[]" as written.
      if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
        options.host = options.host.substr(1, options.host.size() - 2);
      // Port 0 is accepted, so the operating system picks a free port.
      options.port = to_int("--listen", address.substr(colon + 1), 0, 65535);
    } else if (flag == "--latest-version") {
      options.config.latest_version = value();
    } else if (flag == "--allowed-origin") {
      options.extra_origins.push_back(value());
    } else if (flag == "--loopback-origins") {
      options.config.allow_loopback_origins = true;
    } else if (flag == "--no-loopback-origins") {
      options.config.allow_loopback_origins = false;
    } else if (flag == "--body-limit-mb") {
      // Megabytes are converted to bytes only after the cast to size_t, so the largest value stays
      // exact instead of overflowing int: 4096 MB is 4294967296 bytes.
      options.config.body_limit =
          static_cast<std::size_t>(to_int(flag, value(), 1, 4096)) * 1024 * 1024;
    } else if (flag == "--attempts-per-minute") {
      options.config.attempts_per_minute = to_int(flag, value(), 1, 1000000);
    } else if (flag == "--trust-forwarded-for") {
      options.config.trust_forwarded_for = true;
    } else if (flag == "--tls-cert") {
      options.tls_cert = value();
    } else if (flag == "--tls-key") {
      options.tls_key = value();
    } else if (flag == "--allow-reactivation") {
      // The upper bound is the largest int; the value is stored in a 64-bit field.
      options.allow_reactivation = to_int(flag, value(), 1, 2147483647);
    } else if (flag == "--threads") {
      options.threads = to_int(flag, value(), 1, 1024);
    } else if (flag == "--waiting-per-address") {
      options.waiting_per_address = to_int(flag, value(), 0, 1024);
    } else {
      throw std::invalid_argument("unknown option " + flag);
    }
  }
  // Giving only one of the two files is refused, so TLS is either fully configured or off.
  if (options.tls_cert.empty() != options.tls_key.empty())
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  // Appended in command-line order after whatever allowed_origins the ServiceConfig already holds.
  for (const auto& origin : options.extra_origins)
    options.config.allowed_origins.push_back(origin);
  return options;
}

} // namespace tarvelo::service

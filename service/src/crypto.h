// Secrets of the service: random tokens, their stored hashes, constant-time comparison and the
// slow salted hash of passwords.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo::service {

// 256 bits from the operating system's cryptographic source, as 64 lower-case hex digits.
std::string random_token();

// SHA-256 of a token, as hex. Tokens carry 256 random bits, so a fast hash is enough for them;
// passwords use hash_password instead.
std::string token_hash(std::string_view token);

bool constant_time_equal(std::string_view a, std::string_view b);

// PBKDF2-HMAC-SHA256 with a random salt, written as "pbkdf2-sha256$ITERATIONS$SALT$HASH".
std::string hash_password(std::string_view password, int iterations = 310000);
bool verify_password(std::string_view password, std::string_view stored);

} // namespace tarvelo::service

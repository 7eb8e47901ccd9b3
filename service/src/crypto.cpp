/*
 * Generates random hex tokens and their SHA-256 hashes, and hashes and checks passwords with
 * salted PBKDF2-HMAC-SHA256 through OpenSSL. hash_password packs the scheme, iteration count, salt
 * and derived key into one dollar-separated string. verify_password splits that string, derives
 * the key again with the stored salt and count, and compares the hex forms with
 * constant_time_equal. A failing random source or digest throws std::runtime_error, while a
 * malformed stored string only makes verification return false.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace tarvelo::service {

namespace {

// Each byte becomes two lower-case digits, high nibble first: 0xA7 gives "a7", so the result is
// always twice size long.
std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

// An odd length or any pair that is not two hex digits returns false, and out may then hold the
// bytes decoded so far. Empty input gives true with out empty.
bool from_hex(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0)
    return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // The end check also rejects a pair whose second character is not a digit: in "az", from_chars
    // stops after 'a'.
    if (error != std::errc() || end != hex.data() + i + 2)
      return false;
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::vector<unsigned char> pbkdf2(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations) {
  // 32 bytes, the output length of SHA-256.
  std::vector<unsigned char> key(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return key;
}

} // namespace

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("the random source failed");
  // 32 random bytes give 64 hex characters.
  return to_hex(bytes.data(), bytes.size());
}

std::string token_hash(std::string_view token) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(token.data(), token.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  // EVP_Digest sets size to the digest length, 32 for SHA-256, so only those bytes of the larger
  // buffer are encoded.
  return to_hex(digest.data(), size);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The lengths of hashes are public; only the contents must not leak through timing.
  if (a.size() != b.size())
    return false;
  // CRYPTO_memcmp reads every byte whatever the position of the first difference.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password, int iterations) {
  // A fresh salt on each call, so one password hashed twice gives two different strings.
  std::vector<unsigned char> salt(16);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("the random source failed");
  auto key = pbkdf2(password, salt, iterations);
  // With 310000 iterations the result is "pbkdf2-sha256$310000$", 32 salt hex digits, "$" and 64
  // key hex digits.
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + to_hex(salt.data(), salt.size()) +
         "$" + to_hex(key.data(), key.size());
}

bool verify_password(std::string_view password, std::string_view stored) {
  constexpr std::string_view scheme = "pbkdf2-sha256$";
  if (!stored.starts_with(scheme))
    return false;
  stored.remove_prefix(scheme.size());
  auto first = stored.find('$');
  // The second '$' is searched for only when a first exists; the text splits into count, salt and
  // everything after the second '$' as the hash.
  auto second = first == std::string_view::npos ? first : stored.find('$', first + 1);
  if (second == std::string_view::npos)
    return false;
  int iterations = 0;
  auto count = stored.substr(0, first);
  auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  // Rejects trailing text such as "10x", a count below 1, and a count too large for int.
  if (error != std::errc() || end != count.data() + count.size() || iterations < 1)
    return false;
  std::vector<unsigned char> salt;
  if (!from_hex(stored.substr(first + 1, second - first - 1), salt))
    return false;
  auto key = pbkdf2(password, salt, iterations);
  // A stored hash of the wrong length returns false at once; otherwise both hex strings are
  // compared in constant time.
  return constant_time_equal(to_hex(key.data(), key.size()), stored.substr(second + 1));
}

} // namespace tarvelo::service

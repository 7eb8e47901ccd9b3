#include "print_window.h"

namespace tarvelo {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    auto c = static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[a >> 2]);
    out.push_back(kAlphabet[((a & 3) << 4) | (b >> 4)]);
    out.push_back(kAlphabet[((b & 15) << 2) | (c >> 6)]);
    out.push_back(kAlphabet[c & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    auto a = static_cast<unsigned char>(bytes[i]);
    out.push_back(kAlphabet[a >> 2]);
    out.push_back(kAlphabet[(a & 3) << 4]);
    out.append("==");
  } else if (rest == 2) {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(kAlphabet[a >> 2]);
    out.push_back(kAlphabet[((a & 3) << 4) | (b >> 4)]);
    out.push_back(kAlphabet[(b & 15) << 2]);
    out.push_back('=');
  }
  return out;
}

std::string print_window_address(std::string_view html) {
  return "data:text/html;base64," + base64_encode(html);
}

std::string PrintLabels::next(std::int64_t now_ms) {
  if (now_ms < 0)
    now_ms = 0;
  return "print_" + std::to_string(now_ms) + "_" + std::to_string(++sequence_);
}

} // namespace tarvelo

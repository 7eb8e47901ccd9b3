// What a print window is made of; the window itself is the shell's business.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo {

std::string base64_encode(std::string_view bytes);

// "data:text/html;base64," + the document's UTF-8 bytes in standard Base64 with padding.
std::string print_window_address(std::string_view html);

// Labels are "print_" + milliseconds since the epoch (0 before it) + "_" + a sequence number, so
// two calls within the same millisecond still get different labels.
class PrintLabels {
public:
  std::string next(std::int64_t now_ms);

private:
  std::atomic<std::uint64_t> sequence_{0};
};

} // namespace tarvelo

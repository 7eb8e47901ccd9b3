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

// The sheet a document asks for in the size of its first `@page` rule ("size: A4 landscape"), which
// the web view itself does not apply when printing. `paper` is the standard (PWG) paper name, empty
// when the rule names none; `landscape` is set only when the rule says so.
struct PageFormat {
  std::string paper;
  bool landscape = false;
  bool operator==(const PageFormat&) const = default;
};
PageFormat page_format_of(std::string_view html);

// Labels are "print_" + milliseconds since the epoch (0 before it) + "_" + a sequence number, so
// two calls within the same millisecond still get different labels.
class PrintLabels {
public:
  std::string next(std::int64_t now_ms);

private:
  std::atomic<std::uint64_t> sequence_{0};
};

} // namespace tarvelo

/*
 * Prepares print windows. A document's HTML becomes a Base64 data: address. The paper name and
 * orientation come from the size declaration of the first @page rule found in the lower-cased
 * text. Each print job gets a label from a millisecond time and an atomic counter.
 */
#include "print_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tarvelo {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each 3 input bytes become 4 characters, with padding rounding up: 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Only whole 3-byte groups are encoded here; a remainder of 1 or 2 bytes is handled below.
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
  // One leftover byte gives two characters and "==", e.g. "M" becomes "TQ=="; two leftover bytes
  // give three and "=", e.g. "Ma" becomes "TWE=".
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

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The value of the `size` declaration inside one `@page { ... }` block, or empty.
std::string_view size_value(std::string_view block) {
  for (std::size_t at = block.find("size"); at != std::string_view::npos;
       at = block.find("size", at + 4)) {
    // The preceding character must be a boundary, so "font-size" and "max-size" are skipped.
    bool starts_name =
        at == 0 || block[at - 1] == '{' || block[at - 1] == ';' || is_space(block[at - 1]);
    std::size_t colon = at + 4;
    while (colon < block.size() && is_space(block[colon]))
      ++colon;
    // A "size" not followed by optional spaces and a colon is skipped, and the search resumes 4
    // characters later.
    if (!starts_name || colon >= block.size() || block[colon] != ':')
      continue;
    std::size_t end = block.find_first_of(";}", colon);
    // The value runs to the next ';' or '}' or to the block's end; the block stops before its
    // closing brace, so the end case happens for a last declaration without ';'.
    return block.substr(colon + 1, end == std::string_view::npos ? end : end - colon - 1);
  }
  return {};
}

} // namespace

PageFormat page_format_of(std::string_view html) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPapers{{
      {"a3", "iso_a3"},
      {"a4", "iso_a4"},
      {"a5", "iso_a5"},
      {"letter", "na_letter"},
      {"legal", "na_legal"},
  }};
  // Lower-casing once lets "@PAGE", "A4" and "Landscape" match; the whole document is searched, so
  // the first "@page" anywhere is used.
  const std::string text = lower_ascii(html);
  std::size_t rule = text.find("@page");
  if (rule == std::string::npos)
    return {};
  std::size_t open = text.find('{', rule);
  if (open == std::string::npos)
    return {};
  // The block starts at '{', kept so "{size" still counts as a name start, and ends before the
  // first '}'.
  std::size_t close = text.find('}', open);
  std::string_view block =
      std::string_view(text).substr(open, close == std::string::npos ? close : close - open);

  PageFormat format;
  std::string_view value = size_value(block);
  // E.g. " A4 landscape" gives paper "iso_a4" and landscape true; unknown words such as "210mm"
  // are ignored, and a later paper name replaces an earlier one.
  while (!value.empty()) {
    std::size_t start = 0;
    while (start < value.size() && is_space(value[start]))
      ++start;
    std::size_t end = start;
    while (end < value.size() && !is_space(value[end]))
      ++end;
    std::string_view word = value.substr(start, end - start);
    if (word == "landscape")
      format.landscape = true;
    for (const auto& [name, pwg] : kPapers)
      if (word == name)
        format.paper = pwg;
    value.remove_prefix(end);
  }
  return format;
}

std::string PrintLabels::next(std::int64_t now_ms) {
  // Times before the epoch are written as 0.
  if (now_ms < 0)
    now_ms = 0;
  // The atomic increment keeps labels distinct even across concurrent calls; the first label ends
  // in "_1".
  return "print_" + std::to_string(now_ms) + "_" + std::to_string(++sequence_);
}

} // namespace tarvelo

/*
 * Serves the compiled files. A request path is normalised and tried as a store key, then with
 * ".html" and "/index.html" added, and, for page addresses only, falls back to "/index.html". Keys
 * are found by binary search over the sorted entries. Each entry is Brotli-decompressed at most
 * once into its own slot, under a once flag, so concurrent requests share one decode. A loaded
 * page holds a shared pointer to the decompressed text. An entry that fails to decode keeps its
 * error, so each later load of it fails the same way without decoding again.
 */
#include "page_store.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <cctype>
#include <utility>

namespace tarvelo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Malformed escapes ("%zz", a lone "%") are kept as they stand rather than guessed at.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // `i + 2 < size` needs both hex digits present: "%41" gives 'A', while "%4" at the end or
    // "%zz" is copied as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::string normalise_request_path(std::string_view raw) {
  std::size_t cut = raw.find_first_of("?#");
  if (cut != std::string_view::npos)
    raw = raw.substr(0, cut);
  // The slash is removed before decoding, so "a%2F" ends as "a/" with its slash kept; decoding
  // also follows the cut, so "%3F" stays in the path as '?'.
  if (!raw.empty() && raw.back() == '/')
    raw.remove_suffix(1);
  return percent_decode(raw);
}

bool is_page_address(std::string_view path) {
  // With no '/', npos + 1 wraps to 0 and the whole path is the segment.
  std::string_view segment = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = segment.find_last_of('.');
  // A dot at position 0 (".hidden") is no extension, so the segment counts as a page.
  if (dot == std::string_view::npos || dot == 0)
    return true;
  std::string extension(segment.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".html" || extension == ".htm";
}

std::string_view mime_type_for(std::string_view path) {
  // Matching is a case-sensitive suffix test where the first hit wins; ".jpeg" or "LOGO.PNG" fall
  // through to application/octet-stream.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  for (const auto& [extension, type] : kTypes)
    if (ends_with(path, extension))
      return type;
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  std::size_t decoded_size = expected_size;
  // An empty file compresses to a stream that still needs a non-null output pointer.
  uint8_t empty_sink = 0;
  uint8_t* target = expected_size ? reinterpret_cast<uint8_t*>(out.data()) : &empty_sink;
  BrotliDecoderResult status = BrotliDecoderDecompress(
      compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &decoded_size,
      target);
  // Anything but success with exactly expected_size bytes counts as damage.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != expected_size)
    return Error{"the stored page is damaged"};
  return out;
}

PageStore::PageStore(std::span<const PageEntry> entries)
    : entries_(entries), decoded_(std::make_unique<Decoded[]>(entries.size())) {}

const PageStore::Decoded& PageStore::decoded(const PageEntry& entry) const {
  // The slot index is the entry's offset in entries_, so `entry` must refer into this store's
  // span, as find returns.
  Decoded& slot = decoded_[static_cast<std::size_t>(&entry - entries_.data())];
  // Concurrent first requests wait here for a single decode; later calls only read the filled
  // slot.
  std::call_once(slot.once, [&] {
    auto body = brotli_decompress(entry.brotli, entry.size);
    if (body)
      slot.body = std::make_shared<const std::string>(std::move(body).value());
    else
      slot.error = body.error();
  });
  return slot;
}

const PageEntry* PageStore::find(std::string_view key) const {
  // Binary search relies on the entries being sorted by path in string_view byte order.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const PageEntry& e, std::string_view k) { return e.path < k; });
  if (it == entries_.end() || it->path != key)
    return nullptr;
  return &*it;
}

std::string PageStore::resolve_key(std::string_view request_path) const {
  std::string path = normalise_request_path(request_path);
  // The empty path and "/" both mean the dashboard page.
  if (path.empty() || path == "/")
    path = "/index.html";
  if (path.front() != '/')
    path.insert(path.begin(), '/');
  // E.g. "/result/builder" tries "/result/builder", "/result/builder.html", then
  // "/result/builder/index.html".
  for (std::string candidate : {path, path + ".html", path + "/index.html"}) {
    if (find(candidate))
      return candidate;
  }
  // "/clients" may fall back to the dashboard, but "/JS/missing.js" is not a page address and
  // yields an empty key.
  if (is_page_address(path) && find("/index.html"))
    return "/index.html";
  return {};
}

Result<Page> PageStore::load(std::string_view request_path) const {
  std::string key = resolve_key(request_path);
  // An empty key means nothing matched, so find is not called again.
  const PageEntry* entry = key.empty() ? nullptr : find(key);
  if (!entry)
    return Error{"no page for " + std::string(request_path)};
  const Decoded& content = decoded(*entry);
  if (!content.body)
    return Error{content.error + ": " + key};
  // `body` views the string that `storage` owns, so a copied Page keeps its bytes valid.
  return Page{key, std::string(mime_type_for(key)), *content.body, content.body};
}

} // namespace tarvelo

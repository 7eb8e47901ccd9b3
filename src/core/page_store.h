// The page store: every file the web view is served, Brotli-compressed at build time and
// decompressed on its first request, then kept (the whole store is about 1.3 MB decompressed).
#pragma once

#include "result.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace tarvelo {

struct PageEntry {
  std::string_view path;   // "/index.html", "/result/builder.html", "/JS/jspdf.umd.min.js"
  std::string_view brotli; // the file's bytes, Brotli-compressed
  std::size_t size;        // the uncompressed size
};

struct Page {
  std::string key;       // the store key actually served
  std::string mime;      // always set
  std::string_view body; // the decompressed bytes, shared and never changed
  // Keeps `body` alive for as long as this page is held, even past the store that made it.
  std::shared_ptr<const std::string> storage;
};

// Step 1 of the lookup: drops the query and fragment, one trailing "/" and percent-decodes.
std::string normalise_request_path(std::string_view raw);

// Whether a normalised request path names a page rather than a file that a page loads. Only a
// page may fall back to the dashboard: a missing script, style, font or image must fail, not
// arrive as the dashboard's HTML. A page's last segment has no extension or ends in ".html" or
// ".htm" (any case); a leading dot ("/.hidden") is not an extension.
bool is_page_address(std::string_view path);

// The MIME type for a store key, chosen by its extension.
std::string_view mime_type_for(std::string_view path);

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size);

// Safe to share between threads: the page server answers requests on several at once.
class PageStore {
public:
  // The entries must be sorted by path; the packer writes them that way.
  explicit PageStore(std::span<const PageEntry> entries);

  const PageEntry* find(std::string_view key) const;

  // The key that serves a request path: the path itself, then with ".html", then with
  // "/index.html", and finally, for a page address only, "/index.html". Empty when nothing
  // serves it.
  std::string resolve_key(std::string_view request_path) const;

  Result<Page> load(std::string_view request_path) const;

  std::span<const PageEntry> entries() const { return entries_; }

private:
  // One per entry, filled once by whichever request comes first; a damaged entry keeps its error.
  struct Decoded {
    std::once_flag once;
    std::shared_ptr<const std::string> body;
    std::string error;
  };

  const Decoded& decoded(const PageEntry& entry) const;

  std::span<const PageEntry> entries_;
  std::unique_ptr<Decoded[]> decoded_;
};

// The store compiled into this executable from dist/.
const PageStore& compiled_page_store();

} // namespace tarvelo

/*
 * Tests the page store, which serves the application's Brotli-compressed files. The tests cover
 * how a request path resolves to a stored key, which unknown paths fall back to the dashboard, and
 * how entries are decompressed once and shared. They also check the MIME type chosen by extension.
 * The fixture compresses its own bodies and hands the store sorted entries, so expected content is
 * known exactly. Each loaded Page carries a body view and a shared storage pointer that keeps
 * those bytes alive.
 */
#include "page_store.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo {
namespace {

std::string compress(const std::string& bytes) {
  // Room for the worst case plus slack; the encoder writes the real length back into size, and
  // resize trims to it.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small store shaped like the real one: pages at the root, a folder with its own index, a
// page whose name is also a folder, and a file name that needs percent-encoding.
class FixtureStore : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* key : {"/index.html", "/notices.html", "/result.html", "/result/builder.html",
                            "/result/index.html", "/students.html", "/logo.png", "/JS/app lib.js",
                            "/अभ्यास.html", "/empty.js"}) {
      // /empty.js gets a zero-length body to check that empty entries still decode.
      std::string body = std::string(key) == "/empty.js" ? "" : std::string("content of ") + key;
      bodies_.push_back(body);
      packed_.push_back(compress(body));
      keys_.emplace_back(key);
    }
    std::vector<std::size_t> order(keys_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      order[i] = i;
    // Sorting indices rather than entries keeps keys_, bodies_ and packed_ aligned while the
    // entries come out in key order.
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return keys_[a] < keys_[b]; });
    // Each entry carries its key, compressed bytes and uncompressed size.
    for (auto i : order)
      entries_.push_back({keys_[i], packed_[i], bodies_[i].size()});
  }

  // A fresh store per call, so nothing decoded in one test is reused by another.
  PageStore store() const { return PageStore{entries_}; }

  std::vector<std::string> keys_, bodies_, packed_;
  std::vector<PageEntry> entries_;
};

TEST_F(FixtureStore, ResolvesAddressesLikeTheHost) {
  // Query and fragment are stripped, a missing .html is added, a page name wins over its folder's
  // index, percent escapes are decoded once, and traversal or a bad escape such as %zz falls back
  // to the dashboard.
  struct Case {
    const char* request;
    const char* key;
  } cases[] = {
      {"/students.html?id=5", "/students.html"},
      {"/students.html#top", "/students.html"},
      {"/notices", "/notices.html"},
      {"/result", "/result.html"},
      {"/result/", "/result.html"},
      {"/result/builder.html", "/result/builder.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/no-such-page.html", "/index.html"},
      {"/JS/app%20lib.js", "/JS/app lib.js"},
      {"/%E0%A4%85%E0%A4%AD%E0%A5%8D%E0%A4%AF%E0%A4%BE%E0%A4%B8", "/अभ्यास.html"},
      {"/../students.html", "/index.html"},
      {"/..%2F..%2Fetc%2Fpasswd", "/index.html"},
      {"/%zz", "/index.html"},
      {"students.html", "/students.html"},
  };
  PageStore pages = store();
  for (const auto& c : cases)
    EXPECT_EQ(pages.resolve_key(c.request), c.key) << "request " << c.request;
}

// Only the last segment matters: no extension or an html or htm one, in any case, makes a page
// address. Any other extension, or a trailing dot, does not.
TEST(PageAddresses, OnlyPagesFallBackToTheDashboard) {
  struct Case {
    const char* path;
    bool page;
  } cases[] = {
      {"/notices", true},
      {"/result", true},
      {"/no-such-page.html", true},
      {"/result/Builder.HTML", true},
      {"/old/page.htm", true},
      {"/", true},
      {"", true},
      {"/.hidden", true},
      {"/v1.2/notices", true},
      {"/अभ्यास", true},
      {"/../../etc/passwd", true},
      {"/result/fonts/mukta-latin-400-normal.woff2", false},
      {"/missing.js", false},
      {"/JS/jspdf.umd.min.js", false},
      {"/theme.css", false},
      {"/photo.JPG", false},
      {"/favicon.ico", false},
      {"/notices.html.bak", false},
      {"/index.php", false},
      {"/students.", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_page_address(c.path), c.page) << c.path;
}

TEST_F(FixtureStore, MissingFilesAreNotAnsweredWithTheDashboard) {
  struct Case {
    const char* request;
    const char* key;
  } cases[] = {
      {"/result/fonts/mukta-latin-400-normal.woff2", ""},
      {"/no-such-script.js?v=2", ""},
      {"/result/logo.png", ""},
      {"/missing.css", ""},
      {"/result/no-such-page.html", "/index.html"},
      {"/result/no-such-page", "/index.html"},
      {"/logo.png", "/logo.png"},
  };
  // Missing files that are not pages resolve to the empty key so the host can answer 404. A
  // missing page in a subfolder still falls back to /index.html, and /result/logo.png is not
  // looked up at the root.
  PageStore pages = store();
  for (const auto& c : cases)
    EXPECT_EQ(pages.resolve_key(c.request), c.key) << "request " << c.request;
  // The error text quotes the requested path.
  auto font = pages.load("/result/fonts/mukta-latin-400-normal.woff2");
  ASSERT_FALSE(font);
  EXPECT_NE(font.error().find("/result/fonts/mukta-latin-400-normal.woff2"), std::string::npos);
}

TEST_F(FixtureStore, LoadsDecompressedContentWithItsType) {
  PageStore pages = store();
  // The type comes from the resolved key, so an address without an extension is still served as
  // HTML.
  auto page = pages.load("/notices");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page.value().body, "content of /notices.html");
  EXPECT_EQ(page.value().mime, "text/html; charset=utf-8");

  auto empty = pages.load("/empty.js");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty.value().body, "");
  EXPECT_EQ(empty.value().mime, "text/javascript; charset=utf-8");
}

TEST_F(FixtureStore, DecodesAnEntryOnceAndSharesItsBytes) {
  PageStore pages = store();
  auto first = pages.load("/notices");
  // Two spellings that resolve to the same key share one decoded copy: the same storage object and
  // the same body bytes. A different key gets its own copy.
  auto again = pages.load("/notices.html?second=1");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first.value().storage.get(), again.value().storage.get());
  EXPECT_EQ(first.value().body.data(), again.value().body.data());
  EXPECT_NE(pages.load("/students.html").value().storage.get(), first.value().storage.get());
}

// Eight threads load the same two keys at once; every thread must see one storage object per key,
// so each entry is decoded only once even under contention.
TEST_F(FixtureStore, RequestsOnManyThreadsGetTheSameBytes) {
  PageStore pages = store();
  constexpr int kThreads = 8;
  std::vector<const std::string*> seen(kThreads * 2, nullptr);
  std::vector<std::string> bodies(kThreads * 2);
  {
    // The jthreads join as this block ends, before the checks below read seen and bodies.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        for (int j = 0; j < 2; ++j) {
          auto page = pages.load(j == 0 ? "/result/builder.html" : "/JS/app%20lib.js");
          if (!page)
            continue;
          seen[i * 2 + j] = page.value().storage.get();
          // The body is copied out while the page still holds its storage.
          bodies[i * 2 + j] = std::string(page.value().body);
        }
      });
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i * 2], seen[0]);
    EXPECT_EQ(seen[i * 2 + 1], seen[1]);
    EXPECT_EQ(bodies[i * 2], "content of /result/builder.html");
    EXPECT_EQ(bodies[i * 2 + 1], "content of /JS/app lib.js");
  }
}

TEST_F(FixtureStore, AServedPageOutlivesItsStore) {
  std::optional<Page> kept;
  {
    PageStore pages = store();
    // The Page keeps a share of its storage, so its body stays readable after the store is gone.
    kept = pages.load("/logo.png").value();
  }
  EXPECT_EQ(kept->body, "content of /logo.png");
}

TEST_F(FixtureStore, DamagedContentIsAnErrorNotGarbage) {
  // The entry claims 40 bytes, but its content is not Brotli.
  std::vector<PageEntry> broken = {{"/index.html", "not brotli at all", 40}};
  PageStore pages{broken};
  auto page = pages.load("/");
  ASSERT_FALSE(page);
  EXPECT_NE(page.error().find("damaged"), std::string::npos);
  // The error is kept like a decoded page: the next request gets it again.
  auto again = pages.load("/index.html");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), page.error());
}

TEST(PageStore, EmptyStoreHasNothingToServe) {
  // With no entries, not even the dashboard fallback exists.
  PageStore pages{std::span<const PageEntry>{}};
  EXPECT_EQ(pages.resolve_key("/anything"), "");
  EXPECT_FALSE(pages.load("/anything"));
}

TEST(MimeTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/shared.css", "text/css; charset=utf-8"},
      {"/logo.png", "image/png"},
      {"/fonts/mukta-latin-400-normal.woff2", "font/woff2"},
      {"/icon.svg", "image/svg+xml"},
      {"/favicon.ico", "image/x-icon"},
      {"/data.json", "application/json"},
      {"/README", "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

} // namespace
} // namespace tarvelo

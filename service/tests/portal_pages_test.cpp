// The parents' pages as the service serves them: the files compiled in, their types and strict
// headers, the redirects to them, and no request path that reaches anything else.

#include "portal_pages.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace tarvelo::service::test {
namespace {

// Returns the first value stored under the name, or empty when there is none.
std::string header(const httplib::Headers& headers, const char* name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// The value of a header in a raw HTTP answer (names compared without case), or empty.
std::string raw_header(const std::string& answer, std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t start = answer.find("\r\n");
  while (start != std::string::npos && start + 2 < answer.size()) {
    std::size_t end = answer.find("\r\n", start + 2);
    if (end == std::string::npos || end == start + 2)
      break;
    std::string line = answer.substr(start + 2, end - start - 2);
    auto colon = line.find(':');
    std::string key = line.substr(0, colon);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (colon != std::string::npos && key == name)
      return line.substr(line.find_first_not_of(' ', colon + 1));
    start = end;
  }
  return {};
}

class PortalPagesTest : public ::testing::Test {
protected:
  // Members are built in declaration order, clock_ first. The comma expression runs migrate on the
  // new storage before the server is constructed over it, so the tables exist before the first
  // request.
  PortalPagesTest()
      : database_("sqlite"), storage_(open_storage(database_.db())),
        server_((storage_->migrate(), *storage_), test_config(clock_)) {}

  // The request is written by hand, with the target byte for byte as given, and asks the server to
  // close the connection after its one answer.
  std::string raw_get(const std::string& target) {
    return raw_exchange(server_.port(), "GET " + target +
                                            " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                            "Connection: close\r\n\r\n");
  }

  Clock clock_;
  TestDatabase database_;
  std::unique_ptr<Storage> storage_;
  TestServer server_;
};

// Each expectation carries the path, so a failure names the request that broke it.
void expect_strict_headers(const httplib::Headers& headers, const std::string& path) {
  EXPECT_EQ(header(headers, "Content-Security-Policy"),
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'self'; "
            "frame-ancestors 'none'")
      << path;
  EXPECT_EQ(header(headers, "X-Content-Type-Options"), "nosniff") << path;
  EXPECT_EQ(header(headers, "Referrer-Policy"), "no-referrer") << path;
  EXPECT_EQ(header(headers, "X-Frame-Options"), "DENY") << path;
}

TEST_F(PortalPagesTest, PagesModulesAndFontsComeWithTheirTypesAndStrictHeaders) {
  // holds is a piece of the body that only the expected file contains, so it shows which file was
  // served.
  struct Case {
    const char* path;
    const char* type;
    const char* holds;
  };
  const Case cases[] = {
      {"/portal/", "text/html; charset=utf-8", "src=\"parents.js\""},
      {"/portal/index.html", "text/html; charset=utf-8", "id=\"signInForm\""},
      {"/portal/index.html?school=12", "text/html; charset=utf-8", "id=\"signInForm\""},
      {"/portal/parents.js", "text/javascript; charset=utf-8", "from './parents-logic.js'"},
      {"/portal/parents-logic.js", "text/javascript; charset=utf-8", "../../web/lib/format.js"},
      {"/portal/parents.css", "text/css; charset=utf-8", "mukta-devanagari-400-normal.woff2"},
      {"/portal/fonts/mukta-devanagari-400-normal.woff2", "font/woff2", "wOF2"},
      {"/portal/fonts/mukta-latin-700-normal.woff2", "font/woff2", "wOF2"},
      {"/portal/logo.png", "image/png", "PNG"},
      // The shared modules, where the pages' relative imports lead.
      {"/web/lib/format.js", "text/javascript; charset=utf-8", "export function formatRupee"},
      {"/web/lib/dates.js", "text/javascript; charset=utf-8", "export function isoDateParts"},
  };
  for (const auto& c : cases) {
    auto reply = server_.get(c.path);
    EXPECT_EQ(reply.status, 200) << c.path;
    EXPECT_EQ(header(reply.headers, "Content-Type"), c.type) << c.path;
    EXPECT_NE(reply.text.find(c.holds), std::string::npos) << c.path;
    // Fonts may be cached for a week (604800 seconds is 7 × 24 × 3600), and everything else must
    // not be stored. The count check makes sure only one Cache-Control header is sent.
    bool font = std::string_view(c.path).starts_with("/portal/fonts/");
    EXPECT_EQ(header(reply.headers, "Cache-Control"), font ? "public, max-age=604800" : "no-store")
        << c.path;
    EXPECT_EQ(reply.headers.count("Cache-Control"), 1u) << c.path;
    expect_strict_headers(reply.headers, c.path);
  }
  // No inline script or handler in the page: the policy would block it anyway, so any is a fault.
  auto page = server_.get("/portal/").text;
  // Matches a <script tag with no src attribute, that is, an inline script.
  EXPECT_FALSE(std::regex_search(page, std::regex("<script(?![^>]*\\ssrc=)")));
  // Matches an event-handler attribute such as onclick= in any letter case.
  EXPECT_FALSE(std::regex_search(page, std::regex("\\son[a-z]+\\s*=", std::regex::icase)));
}

TEST_F(PortalPagesTest, TheServiceAddressAndTheFolderWithoutSlashLeadToThePagesKeepingTheSchool) {
  // The query string must come through unchanged, percent-escapes included.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/portal/"},
      {"/?school=7", "/portal/?school=7"},
      {"/portal", "/portal/"},
      {"/portal?school=12&x=%3C", "/portal/?school=12&x=%3C"},
  };
  for (const auto& [target, location] : cases) {
    auto answer = raw_get(target);
    EXPECT_EQ(raw_status(answer), 302) << target;
    EXPECT_EQ(raw_header(answer, "Location"), location) << target;
  }
}

// JSON answers take nosniff and no-store but not the page headers, so they carry no policy and no
// frame header. An unknown API path gets a JSON 404.
TEST_F(PortalPagesTest, JsonAnswersKeepTheirOwnHeaders) {
  auto reply = server_.get("/updates/version.php");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(header(reply.headers, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(header(reply.headers, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header(reply.headers, "Cache-Control"), "no-store");
  EXPECT_EQ(header(reply.headers, "Content-Security-Policy"), "");
  EXPECT_EQ(header(reply.headers, "X-Frame-Options"), "");
  auto unknown = server_.get("/api/portal/web/nothing");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["message"], "Not found.");
}

TEST_F(PortalPagesTest, NoSpellingOfAPathReachesAFileOutsideTheStoreOrUnderAnotherName) {
  // The list covers missing and unlisted files, bare folders, dot segments written plain and
  // percent-encoded, backslashes, an encoded NUL, a trailing slash, other letter case and a
  // missing extension.
  const char* targets[] = {
      "/portal/missing.js",
      "/portal/package.json",
      "/portal/fonts/",
      "/portal/fonts/mukta-devanagari-600-normal.woff2",
      "/web/lib/db.js", // a module of the application that the pages do not use
      "/web/lib/",
      "/portal/../portal/index.html",
      "/portal/./index.html",
      "/portal//index.html",
      "/portal/%2e%2e/portal/index.html",
      "/portal/%2E%2E%2Fportal%2Findex.html",
      "/portal/..%2f..%2f..%2fetc%2fpasswd",
      "/web/lib/../../portal/index.html",
      "/web/lib/%2e%2e/%2e%2e/etc/passwd",
      "/portal/..%5cindex.html",
      "/portal/index.html%00",
      "/portal/index.html/",
      "/portal/INDEX.HTML",
      "/portal/index",
  };
  for (const char* target : targets) {
    auto answer = raw_get(target);
    // Each refusal must still carry the frame header and must hold no HTML page.
    EXPECT_EQ(raw_status(answer), 404) << target;
    EXPECT_EQ(raw_header(answer, "X-Frame-Options"), "DENY") << target;
    EXPECT_EQ(answer.find("<html"), std::string::npos) << target;
  }
}

// Only the exact paths of the store map to a key, and "/portal/" maps to the index page.
TEST(PortalKey, OnlyExactStoredPathsHaveAKey) {
  EXPECT_EQ(portal_key("/portal/"), "/portal/index.html");
  EXPECT_EQ(portal_key("/portal/parents.css"), "/portal/parents.css");
  EXPECT_EQ(portal_key("/web/lib/format.js"), "/web/lib/format.js");
  for (std::string_view path : {"", "portal/index.html", "/portal/../web/lib/format.js",
                                "/portal/sub/../index.html", "/portal\\index.html", "/portal"})
    EXPECT_EQ(portal_key(path), "") << path;
  // The explicit length 19 keeps the trailing NUL inside the view, so the lookup sees it.
  EXPECT_EQ(portal_key(std::string_view("/portal/index.html\0", 19)), "");
}

} // namespace
} // namespace tarvelo::service::test

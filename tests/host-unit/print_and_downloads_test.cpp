/*
 * Tests the host helpers for printing and saving: the data: address that carries a print document,
 * the sheet read from its first @page rule, unique print-window labels, cleaned and de-duplicated
 * download names, and the content security policy text. Each helper is a pure function or takes an
 * exists callback, so the tests need neither windows nor a real folder.
 */
#include "csp.h"
#include "downloads.h"
#include "print_window.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo {
namespace {

// Padding follows standard base64: 1 byte gives two characters plus "==", 2 bytes give three plus
// "=", and 3 bytes give four. Invalid UTF-8 bytes are encoded as they are.
TEST(PrintWindowAddress, EncodesUtf8BytesInStandardBase64) {
  struct Case {
    const char* html;
    const char* address;
  } cases[] = {
      {"", "data:text/html;base64,"},
      {"f", "data:text/html;base64,Zg=="},
      {"fo", "data:text/html;base64,Zm8="},
      {"foo", "data:text/html;base64,Zm9v"},
      {"\xff\xfe\xfd", "data:text/html;base64,//79"},
      // The rupee sign is three UTF-8 bytes, not one UTF-16 unit.
      {"₹", "data:text/html;base64,4oK5"},
      {"राम", "data:text/html;base64,4KSw4KS+4KSu"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(print_window_address(c.html), c.address) << c.html;
}

// Only the size property inside the first @page block counts: matching ignores case and keyword
// order, sheet names map to iso_a4, iso_a5 or na_letter, landscape alone sets no sheet, and an
// unclosed rule is still read.
TEST(PageFormat, ReadsTheSheetFromTheFirstPageRule) {
  struct Case {
    const char* html;
    PageFormat format;
  } cases[] = {
      {"<style>@page { size: A4 landscape; margin: 10mm; }</style>", {"iso_a4", true}},
      {"<style>@page{size:landscape A4}</style>", {"iso_a4", true}},
      {"<style>@PAGE { margin: 0; SIZE : a5 portrait }</style>", {"iso_a5", false}},
      {"<style>@page { size: letter }</style>", {"na_letter", false}},
      {"<style>@page { size: landscape }</style>", {"", true}},
      // A longer property that ends in "size" is not the sheet.
      {"<style>@page { font-size: 12pt; margin: 0 } p { size: landscape }</style>", {}},
      {"<style>@page { margin: 0; }</style><p>size: A4 landscape</p>", {}},
      {"<p>No page rule; the word landscape is text</p>", {}},
      {"<style>@page { size: A4 landscape", {"iso_a4", true}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_format_of(c.html), c.format) << c.html;
}

TEST(PrintWindowAddress, LargeDocumentsAreEncodedWhole) {
  std::string html(5 * 1024 * 1024 + 1, 'x');
  std::string address = print_window_address(html);
  // The 22-character prefix plus ceil(n/3)*4: n = 5242881 gives 1747627*4 = 6990508, for 6990530
  // in all, with no line breaks.
  EXPECT_EQ(address.size(), 22 + (html.size() + 2) / 3 * 4);
  EXPECT_EQ(address.find('\n'), std::string::npos);
}

TEST(PrintLabels, SameMillisecondStillGivesDistinctLabels) {
  PrintLabels labels;
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  std::mutex guard;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        // 4 threads times 250 calls with the same time must give 1000 distinct labels, so the
        // counter is shared and safe to call concurrently.
        std::string label = labels.next(1765880000000);
        std::lock_guard lock(guard);
        seen.insert(label);
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen.begin()->rfind("print_1765880000000_", 0), 0u);
  // A negative time is clamped to 0, and a fresh counter starts at 1.
  EXPECT_EQ(PrintLabels{}.next(-5), "print_0_1");
}

TEST(Downloads, NamesAreCleanedToAPlainFileName) {
  struct Case {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"Backup_2026-12-16.json", "Backup_2026-12-16.json"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"..", "download"},
      {"", "download"},
      {"छात्र सूची.csv", "छात्र सूची.csv"},
      {"a\nb\tc.csv", "a_b_c.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clean_download_name(c.suggested), c.name) << c.suggested;
}

TEST(Downloads, NeverOverwriteAnExistingFile) {
  std::set<std::filesystem::path> existing = {"/d/fees.csv", "/d/fees (1).csv", "/d/notes",
                                              "/d/a.tar.gz"};
  auto exists = [&](const std::filesystem::path& p) { return existing.count(p) > 0; };
  EXPECT_EQ(unique_download_path("/d", "new.csv", exists), "/d/new.csv");
  // Both fees.csv and fees (1).csv are taken, so the number climbs to 2.
  EXPECT_EQ(unique_download_path("/d", "fees.csv", exists), "/d/fees (2).csv");
  EXPECT_EQ(unique_download_path("/d", "notes", exists), "/d/notes (1)");
  // The number goes before the last extension only.
  EXPECT_EQ(unique_download_path("/d", "a.tar.gz", exists), "/d/a.tar (1).gz");
  // The name is cleaned before the uniqueness search, so the path part never leaves /d.
  EXPECT_EQ(unique_download_path("/d", "../fees.csv", exists), "/d/fees (2).csv");
}

TEST(SecurityPolicy, RestrictsPluginsBaseAndConnections) {
  std::string policy = content_security_policy("tarvelo://app", "https://service.example/");
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("base-uri 'none'"), std::string::npos);
  // The service base loses its trailing slash here, and the origin is listed ahead of 'self'.
  EXPECT_NE(policy.find("connect-src tarvelo://app 'self' data: blob: https://service.example;"),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("img-src tarvelo://app 'self' data: blob:"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  // Pages run only their own script files: no inline scripts or event handlers.
  EXPECT_NE(policy.find("script-src tarvelo://app 'self';"), std::string::npos) << policy;
}

} // namespace
} // namespace tarvelo

// Serving from the compiled page store against the floor of copying the same uncompressed bytes
// from memory, per asset class, and the stored size against the raw size. The store decodes an
// entry on its first request and then hands out the kept bytes, so both are measured: the first
// request (on a fresh store each run) and every later one.
//
//   build/bench/page-store-bench [RESULTS_DIR]
//
// Writes page-store.md and page-store.json to RESULTS_DIR (default bench/results).

#include "page_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times each call of work on its own and returns the middle time, found with nth_element rather
// than a full sort. With an odd run count the result is one measured value: for 301 runs, index
// 150 has 150 times at or below it and 150 at or above it.
template <typename F> double median_microseconds(F&& work, int runs) {
  std::vector<double> times;
  times.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[runs / 2];
}

// The size check comes first, so substr is never asked to start before the beginning of text.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Scans every entry and keeps the one with the largest raw size among those with the extension and
// the wanted vendor class. A path under /JS/ or /fonts/ counts as vendor. Because the comparison
// is strict, a tie keeps the entry seen first. Returns null when nothing matches, and main skips
// that row.
const tarvelo::PageEntry* largest(const tarvelo::PageStore& store, std::string_view extension,
                                  bool vendor) {
  const tarvelo::PageEntry* best = nullptr;
  for (const auto& entry : store.entries()) {
    bool is_vendor = entry.path.starts_with("/JS/") || entry.path.starts_with("/fonts/");
    if (ends_with(entry.path, extension) && is_vendor == vendor &&
        (!best || entry.size > best->size))
      best = &entry;
  }
  return best;
}

} // namespace

int main(int argc, char** argv) {
  std::filesystem::path out_dir = argc > 1 ? argv[1] : "bench/results";
  std::filesystem::create_directories(out_dir);
  // One shared store serves every row, so an entry loaded once stays decoded for all later loads
  // from it.
  const tarvelo::PageStore& store = tarvelo::compiled_page_store();

  struct Row {
    std::string asset_class;
    const tarvelo::PageEntry* entry;
  };
  // The vendor row only looks at .js files under the vendor paths, and the logo is looked up by
  // its exact key; either can be null.
  std::vector<Row> rows = {{"html (largest page)", largest(store, ".html", false)},
                           {"js (largest own script)", largest(store, ".js", false)},
                           {"largest vendor file", largest(store, ".js", true)},
                           {"logo", store.find("/logo.png")}};

  std::ostringstream md, json;
  md << "| asset class | key | raw bytes | stored bytes | stored/raw | first request median us | "
        "serve median us | copy floor median us | serve/floor |\n"
        "|---|---|---|---|---|---|---|---|---|\n";
  json << "{\n  \"assets\": [\n";
  bool first_row = true;
  for (const auto& row : rows) {
    // A class with no matching entry is dropped from both the table and the JSON.
    if (!row.entry)
      continue;
    const auto& entry = *row.entry;
    // This load decodes the entry in the shared store. The timed serve loop below therefore sees
    // only kept bytes. Its body is the uncompressed reference every timed load is checked against.
    std::string raw(store.load(entry.path).value().body);
    // An odd run count makes the median a single measured time.
    constexpr int kRuns = 301;
    double first = median_microseconds(
        [&] {
          // A new store per run makes every run a first request. Building the store from the
          // entries is inside the timed region too.
          tarvelo::PageStore fresh(store.entries());
          auto page = fresh.load(entry.path);
          // Aborting on a failed or short load keeps a broken load from showing up as a fast time.
          if (!page || page.value().body.size() != raw.size())
            std::abort();
        },
        kRuns);
    double serve = median_microseconds(
        [&] {
          auto page = store.load(entry.path);
          if (!page || page.value().body.size() != raw.size())
            std::abort();
        },
        kRuns);
    double floor = median_microseconds(
        [&] {
          // The floor allocates a string of the same size and copies the raw bytes into it, with
          // no lookup or decoding.
          std::string copy(raw.size(), '\0');
          std::memcpy(copy.data(), raw.data(), raw.size());
          // The empty asm takes the buffer as an input and clobbers memory, so the compiler cannot
          // drop the copy as unused.
          asm volatile("" : : "r"(copy.data()) : "memory");
        },
        kRuns);
    // An empty raw body gives a ratio of 1.0 instead of dividing by zero. For example, 10,000 raw
    // bytes stored in 2,500 give 0.25.
    double stored_ratio = raw.empty() ? 1.0 : double(entry.brotli.size()) / double(raw.size());
    // std::fixed and setprecision(2) stay on the stream. Every later floating value in md,
    // including the whole-store line, keeps two decimals, while the integer sizes are unaffected.
    md << std::fixed << std::setprecision(2) << "| " << row.asset_class << " | " << entry.path
       << " | " << raw.size() << " | " << entry.brotli.size() << " | " << stored_ratio << " | "
       << first << " | " << serve << " | " << floor << " | " << serve / floor << " |\n";
    // A comma and newline go before every row but the first, so the array stays valid JSON when
    // rows are skipped.
    json << (first_row ? "" : ",\n") << "    {\"class\": \"" << row.asset_class << "\", \"key\": \""
         << entry.path << "\", \"raw\": " << raw.size() << ", \"stored\": " << entry.brotli.size()
         << ", \"first_us\": " << first << ", \"serve_us\": " << serve
         << ", \"floor_us\": " << floor << "}";
    first_row = false;
  }

  // The totals cover every entry in the store, not just the benchmarked rows: entry.size is the
  // raw size and the brotli field is the stored size.
  std::size_t raw_total = 0, stored_total = 0;
  for (const auto& entry : store.entries()) {
    raw_total += entry.size;
    stored_total += entry.brotli.size();
  }
  // What the first request of every file costs together, once per process.
  double decode_all = median_microseconds(
      [&] {
        tarvelo::PageStore fresh(store.entries());
        for (const auto& entry : fresh.entries())
          if (!fresh.load(entry.path))
            std::abort();
      },
      31);
  md << "\nWhole store: " << store.entries().size() << " files, " << raw_total << " bytes raw, "
     << stored_total << " bytes stored (" << std::setprecision(2)
     << double(stored_total) / double(raw_total) << "); decoding all of it once takes "
     << decode_all / 1000.0 << " ms.\n";
  json << "\n  ],\n  \"files\": " << store.entries().size() << ",\n  \"raw_total\": " << raw_total
       << ",\n  \"stored_total\": " << stored_total << ",\n  \"decode_all_us\": " << decode_all
       << "\n}\n";

  // Both files are written from the same streams that go to stdout, so the printed table and
  // page-store.md match.
  std::ofstream(out_dir / "page-store.md") << md.str();
  std::ofstream(out_dir / "page-store.json") << json.str();
  std::cout << md.str();
  return 0;
}

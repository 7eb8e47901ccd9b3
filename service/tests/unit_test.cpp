// The service's small parts: secrets, dates, the command line and the origin rule.

#include "crypto.h"
#include "json_input.h"
#include "options.h"
#include "service.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvelo::service {
namespace {

// 64 hex digits carry 256 bits. 100 draws that are all distinct show the tokens are not repeated
// or fixed.
TEST(Crypto, TokensAreRandomHexOf256Bits) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto token = random_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, PasswordsAreSaltedAndVerified) {
  auto first = hash_password("mother-pass", 1000);
  auto second = hash_password("mother-pass", 1000);
  EXPECT_NE(first, second); // a fresh salt each time
  EXPECT_EQ(first.find("mother-pass"), std::string::npos);
  EXPECT_TRUE(verify_password("mother-pass", first));
  EXPECT_FALSE(verify_password("mother-pasS", first));
  // Malformed stored hashes must fail to verify without throwing. The cases are an empty or
  // unprefixed text, missing fields, a zero or non-numeric iteration count, and a salt that is not
  // hex.
  for (const char* stored : {"", "plain", "pbkdf2-sha256$", "pbkdf2-sha256$0$00$00",
                             "pbkdf2-sha256$x$00$00", "pbkdf2-sha256$10$zz$00"})
    EXPECT_FALSE(verify_password("x", stored)) << stored;
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  // Texts of different lengths compare unequal.
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
}

TEST(Dates, IndianStandardTimeAndDateForms) {
  // Indian Standard Time is UTC plus 5:30, so epoch second 0 shows as 05:30 on the first day.
  EXPECT_EQ(ist_text(0), "1970-01-01 05:30:00");
  EXPECT_EQ(ist_text(1781000000), "2026-06-09 15:43:20");
  EXPECT_EQ(ist_text(1798741799), "2026-12-31 23:59:59"); // 18:29:59 UTC
  struct Case {
    const char* text;
    bool valid;
  };
  // The leap-year rules are exercised at the century boundary: 2000 is divisible by 400 and has 29
  // February, while 1900 is not. Single-digit fields, other orders, a trailing time and non-ASCII
  // digits are all refused.
  for (const auto& c :
       {Case{"2026-06-09", true}, Case{"2024-02-29", true}, Case{"2026-02-29", false},
        Case{"2000-02-29", true}, Case{"1900-02-29", false}, Case{"2026-13-01", false},
        Case{"2026-04-31", false}, Case{"2026-4-1", false}, Case{"09/06/2026", false},
        Case{"", false}, Case{"2026-06-09 10:00:00", false}, Case{"२०२६-०६-०९", false}})
    EXPECT_EQ(is_valid_date(c.text), c.valid) << c.text;
}

TEST(Origins, LoopbackPageServerOrigins) {
  for (const char* origin :
       {"http://127.0.0.1:8765", "http://localhost:3000", "http://[::1]:9000", "http://127.0.0.1"})
    EXPECT_TRUE(is_loopback_origin(origin)) << origin;
  // Refused: a scheme other than http, a loopback name used only as a prefix of a longer host, any
  // path, a non-loopback address, the literal "null" and the empty text.
  for (const char* origin : {"https://127.0.0.1:8765", "http://127.0.0.1.evil.example",
                             "http://127.0.0.1:8765/x", "http://10.0.0.1:80", "null", ""})
    EXPECT_FALSE(is_loopback_origin(origin)) << origin;
}

TEST(Options, CommandLine) {
  auto defaults = parse_options({});
  EXPECT_EQ(defaults.db, "sqlite:tarvelo-service.db");
  EXPECT_EQ(defaults.host, "127.0.0.1");
  EXPECT_EQ(defaults.port, 8787);
  // Listening on loopback is what production behind a proxy does: no loopback page origins.
  EXPECT_FALSE(defaults.config.allow_loopback_origins);
  EXPECT_TRUE(parse_options({"--loopback-origins"}).config.allow_loopback_origins);
  // The application's own origin is always allowed; --allowed-origin adds to it rather than
  // replacing it.
  EXPECT_EQ(defaults.config.allowed_origins, std::vector<std::string>{"tarvelo://app"});

  auto full = parse_options({"--db", "postgresql://svc@db/tarvelo", "--listen", "0.0.0.0:9000",
                             "--latest-version", "1.1.8", "--allowed-origin",
                             "https://portal.example", "--body-limit-mb", "100"});
  EXPECT_EQ(full.db, "postgresql://svc@db/tarvelo");
  EXPECT_EQ(full.host, "0.0.0.0");
  EXPECT_EQ(full.port, 9000);
  EXPECT_EQ(full.config.latest_version, "1.1.8");
  EXPECT_FALSE(full.config.allow_loopback_origins); // a public listener
  EXPECT_EQ(full.config.allowed_origins,
            (std::vector<std::string>{"tarvelo://app", "https://portal.example"}));
  // The body limit is given in mebibytes, so 100 means 104857600 bytes.
  EXPECT_EQ(full.config.body_limit, 100u * 1024 * 1024);
  EXPECT_EQ(parse_options({"--listen", "[::1]:0"}).host, "::1");
  EXPECT_FALSE(parse_options({"--no-loopback-origins"}).config.allow_loopback_origins);
  EXPECT_EQ(defaults.waiting_per_address, 64);
  // Zero is an accepted value for waiting-per-address, but -1 below is refused.
  EXPECT_EQ(parse_options({"--waiting-per-address", "0"}).waiting_per_address, 0);

  // Refused: a listen value without a host, a port above 65535, a flag with no value, a zero body
  // limit, an unsupported TLS flag, an unknown flag, a non-numeric port and a negative count. Each
  // must throw invalid_argument.
  const std::vector<std::vector<std::string>> bad = {
      {"--listen", "8787"},        {"--listen", "127.0.0.1:99999"}, {"--listen"},
      {"--body-limit-mb", "0"},    {"--tls-cert", "cert.pem"},      {"--frobnicate"},
      {"--listen", "127.0.0.1:x"}, {"--waiting-per-address", "-1"}};
  for (const auto& args : bad)
    EXPECT_THROW(parse_options(args), std::invalid_argument) << args[0];
  EXPECT_THROW(open_storage("mysql://x"), std::invalid_argument);
  // An unknown scheme and a SQLite address with an empty path are both refused when storage is
  // opened.
  EXPECT_THROW(open_storage("sqlite:"), std::invalid_argument);
}

TEST(SyncItems, EachParserRefusesHostileItemsWithAReason) {
  using nlohmann::json;
  // 20000 copies of a 3-byte character make 60000 bytes; this passes, and the same name with one
  // more ASCII character is refused as too long.
  const std::string devanagari_20000 = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i)
      text += "\u0915"; // 3 bytes each
    return text;
  }();
  struct Case {
    const char* kind;
    std::string item;      // JSON text
    const char* complaint; // empty when the item is accepted
  };
  const Case cases[] = {
      {"student", R"({"portal_id":"P-1","name":"Asha"})", ""},
      {"student", R"("text")", "must be an object"},
      {"student", R"({"portal_id":"","name":"Asha"})", "portal_id is missing"},
      {"student", R"({"portal_id":"P-1"})", "name is missing"},
      {"student", R"({"portal_id":"P-1","name":["A"]})", "name must be text"},
      {"student", R"({"portal_id":"P-1","name":"A\u0000B"})", "NUL"},
      {"student", R"({"portal_id":"P-1","name":"A","fee_paid":"lots"})", "fee_paid"},
      {"student", R"({"portal_id":"P-1","name":"A","is_active":"yes"})", "is_active"},
      {"student", R"({"portal_id":"P-1","name":"A","fee_due_date":"2026-02-30"})", "fee_due_date"},
      {"student", R"({"portal_id":"P-1","name":")" + devanagari_20000 + R"("})", ""},
      {"student", R"({"portal_id":"P-1","name":")" + devanagari_20000 + R"(x"})", "too long"},
      {"attendance", R"({"portal_id":"P-1","date":"2026-06-01","status":"late"})", ""},
      {"attendance", R"({"portal_id":"P-1","date":"2026-06-01","status":"gone"})", "status"},
      {"attendance", R"({"portal_id":"P-1","date":"2026-06-01T00:00","status":"late"})", "date"},
      {"attendance", R"({"date":"2026-06-01","status":"late"})", "portal_id"},
      {"notice", R"({"title":"T","target_type":"class","target_ids":["Class 5"]})", ""},
      {"notice", R"({"title":"T","target_type":"class"})", "target_ids"},
      {"notice", R"({"title":"T","target_type":"class","target_ids":[5]})", "target_ids"},
      {"notice", R"({"title":"T","target_type":"school"})", "target_type"},
      {"notice", R"({"title":"T","expires_at":"2026-08-15Tgarbage!"})", "expires_at"},
      {"notice", R"({"title":"T","expires_at":"2026-08-15 23:60:00"})", "expires_at"},
      {"notice", R"({"title":"T","expires_at":"2026-08-15 23:59:59"})", ""},
  };
  for (const auto& c : cases) {
    auto item = json::parse(c.item);
    std::string complaint;
    try {
      if (std::string(c.kind) == "student")
        parse_student(item);
      else if (std::string(c.kind) == "attendance")
        parse_attendance(item);
      else
        parse_notice(item, 0);
    } catch (const ItemError& e) {
      complaint = e.what();
    }
    // An empty expected complaint means the item must parse without an ItemError. Otherwise the
    // expected text only has to appear somewhere in the message.
    if (*c.complaint == 0)
      EXPECT_EQ(complaint, "") << c.kind << " " << c.item.substr(0, 80);
    else
      EXPECT_NE(complaint.find(c.complaint), std::string::npos)
          << c.kind << " " << c.item.substr(0, 80) << ": " << complaint;
  }
}

TEST(JsonInput, DepthIsLimitedAndLongListsAreReadItemByItem) {
  using nlohmann::json;
  EXPECT_EQ(parse_json(R"({"a":[1,{"b":null}]})"), json::parse(R"({"a":[1,{"b":null}]})"));
  // Nesting 16 levels deep is accepted and 17 levels is refused.
  EXPECT_THROW(parse_json(std::string(17, '[') + std::string(17, ']')), JsonInputError);
  EXPECT_NO_THROW(parse_json(std::string(16, '[') + std::string(16, ']')));
  EXPECT_THROW(parse_json("{\"a\":"), JsonInputError);
  std::vector<json> items;
  auto fields = stream_object(R"({"skip":[[1]],"list":[{"x":1},2,[3]],"keep":"k"})", "list",
                              {"keep"}, [&](std::size_t, json& item) { items.push_back(item); });
  EXPECT_EQ(fields, json::parse(R"({"keep":"k","list":[]})"));
  EXPECT_EQ(json(items), json::parse(R"([{"x":1},2,[3]])"));
  // A top level that is not an object is refused.
  EXPECT_THROW(stream_object("[1]", "list", {}, [](std::size_t, json&) {}), JsonInputError);
  // Only the top-level "action" counts, not the one inside the list; a non-text value gives an
  // empty result.
  EXPECT_EQ(top_level_text(R"({"list":[{"action":"no"}],"action":"sync_students"})", "action"),
            "sync_students");
  EXPECT_EQ(top_level_text(R"({"action":5})", "action"), "");
}

TEST(Log, PathsCannotForgeLines) {
  EXPECT_EQ(log_safe("/api/x\nGET /forged 200"), "/api/x\\x0aGET /forged 200");
  // Backslash is escaped too (as \x5c), so an escaped sequence in the log cannot be confused with
  // a literal one. The escape byte of a terminal color code becomes \x1b.
  EXPECT_EQ(log_safe("a\\b\x1b[31m"), "a\\x5cb\\x1b[31m");
}

TEST(Mobiles, WrittenDifferentlyAreOne) {
  for (const char* form : {"9876543210", "+91 98765 43210", "09876543210", "+91-9876543210"})
    EXPECT_EQ(mobile_key(form), "9876543210") << form;
  // A 9-digit number keeps its leading 91; only the longer written forms reduce to the 10-digit
  // key.
  EXPECT_EQ(mobile_key("919876543"), "919876543");
}

TEST(Limiter, CountsPerAddressAndMinute) {
  AttemptLimiter limiter(2);
  EXPECT_TRUE(limiter.allow("a", 600));
  EXPECT_TRUE(limiter.allow("a", 610));
  // With a limit of 2, the third attempt of "a" within the same minute is refused. "b" has a count
  // of its own, and 660 falls in the next minute after 600.
  EXPECT_FALSE(limiter.allow("a", 619));
  EXPECT_TRUE(limiter.allow("b", 619));
  EXPECT_TRUE(limiter.allow("a", 660));
}

} // namespace
} // namespace tarvelo::service

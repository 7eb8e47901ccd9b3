/*
 * Tests the message bridge between page script and host. A JSON text is parsed, its "op" selects
 * either an invoke of a registered command or an open-outside request, and every failure comes
 * back as an error value. The fixture registers one command and replaces the system opener with a
 * recorder, so each test can see exactly which addresses reached the system.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo {
namespace {

using nlohmann::json;

// The check is strict: an uppercase scheme, a leading space, an empty mailto, an https with no
// host and a tel number with a plus sign are all refused.
TEST(OutsideOpen, OnlyMailTelephoneAndWebAddressesLeave) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:office@school.example?subject=Help%20needed", true},
      {"tel:9876543210", true},
      {"https://wa.me/919876543210?text=Fee%20receipt", true},
      {"http://example.org/download", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"notes", false},
      {"", false},
      {"mailto:", false},
      {"tel:+919876543210", false},
      {" https://example.org", false},
      {"HTTPS://example.org", false},
      {"ftp://example.org/file", false},
      {"data:text/html,<script>1</script>", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outside_open_allowed(c.url), c.allowed) << c.url;
}

class BridgeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The command echoes its `html` argument; text_argument produces the error that names both the
    // argument and the command.
    bridge_.add_command("open_print_window", [](const json& args) -> Result<json> {
      auto html = text_argument(args, "html", "open_print_window");
      if (!html)
        return Error{html.error()};
      return json(html.value());
    });
    // The recorder stands in for the system opener and always reports success, so opened_ lists
    // every address the bridge let through.
    bridge_.set_outside_opener([this](const std::string& url) -> Status {
      opened_.push_back(url);
      return Done{};
    });
  }

  Result<json> send(const json& message) { return bridge_.handle(message.dump()); }

  Bridge bridge_;
  std::vector<std::string> opened_;
};

TEST_F(BridgeTest, UnknownCommandsAreRefusedByName) {
  // Lookup is by exact name: a one-letter extension of a real command is refused just like an
  // unknown one.
  for (std::string name : {"nope", "open_print_windows", "", "run_program", "<script>"}) {
    auto result = send({{"op", "invoke"}, {"command", name}, {"args", json::object()}});
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "command " + name + " not found");
  }
}

TEST_F(BridgeTest, MissingOrNonTextHtmlNamesArgumentAndCommand) {
  for (const json& args : {json::object(), json{{"html", 5}}, json{{"html", nullptr}},
                           json{{"html", json::array()}}}) {
    auto result = send({{"op", "invoke"}, {"command", "open_print_window"}, {"args", args}});
    ASSERT_FALSE(result) << args.dump();
    EXPECT_NE(result.error().find("`html`"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find("`open_print_window`"), std::string::npos) << result.error();
  }
}

TEST_F(BridgeTest, HindiAndRupeeRoundTripIntact) {
  // Devanagari, a three-byte rupee sign, a four-byte emoji, quotes and a backslash must survive
  // JSON escaping on the way in and out byte for byte.
  const std::string text = "शुल्क रसीद — ₹1,23,456 😀 \"quoted\" \\ back";
  auto result =
      send({{"op", "invoke"}, {"command", "open_print_window"}, {"args", {{"html", text}}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value().get<std::string>(), text);
}

TEST_F(BridgeTest, OpenOutsideHandsOnlyAllowedAddressesToTheSystem) {
  EXPECT_TRUE(send({{"op", "open-outside"}, {"url", "mailto:office@school.example"}}));
  auto refused = send({{"op", "open-outside"}, {"url", "file:///etc/passwd"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not allowed"), std::string::npos);
  // A non-string url is refused before the allow check.
  EXPECT_FALSE(send({{"op", "open-outside"}, {"url", 42}}));
  // Only the one allowed address reached the opener; refused ones never do.
  EXPECT_EQ(opened_, std::vector<std::string>{"mailto:office@school.example"});
}

TEST_F(BridgeTest, MalformedMessagesAreErrorsNotCrashes) {
  // Empty, truncated, non-object, wrong-typed op, unknown op, invoke without a command, and array
  // args.
  for (std::string message :
       {"", "{", "[]", "null", "{\"op\":5}", "{\"op\":\"launch\"}", "{\"op\":\"invoke\"}",
        "{\"op\":\"invoke\",\"command\":\"open_print_"
        "window\",\"args\":[1]}"}) {
    auto result = bridge_.handle(message);
    EXPECT_FALSE(result) << message;
  }
}

TEST(ConvertFilePath, GivesAnAddressThatIsNeverServed) {
  std::string url = convert_file_path("C:\\Users\\office\\photos\\राम 1.jpg");
  // The address uses its own scheme, never the page scheme, and has no raw spaces.
  EXPECT_EQ(url.rfind("tarvelo-file://localhost/", 0), 0u);
  EXPECT_EQ(url.find(' '), std::string::npos);
  EXPECT_EQ(url.find("tarvelo://"), std::string::npos);
  // The whole path becomes a single percent-encoded segment, with each slash written as %2F.
  EXPECT_EQ(convert_file_path("/a/b.png"), "tarvelo-file://localhost/%2Fa%2Fb.png");
}

} // namespace
} // namespace tarvelo

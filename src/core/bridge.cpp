/*
 * Dispatches JSON messages from the pages by their "op" text. "invoke" calls a command registered
 * with add_command with an object of arguments. "open-outside" hands an allowed URL to the opener,
 * and "convert-file-path" maps a path to a tarvelo-file URL. Every failure comes back as an Error
 * value, including parse errors and exceptions thrown by commands, because all of it runs inside
 * handle's try.
 */
#include "bridge.h"

#include <regex>

namespace tarvelo {

using nlohmann::json;

void Bridge::add_command(std::string name, Command command) {
  // A later registration under the same name replaces the earlier command.
  commands_.insert_or_assign(std::move(name), std::move(command));
}

Result<json> Bridge::handle(std::string_view message) const {
  try {
    json parsed = json::parse(message);
    if (!parsed.is_object() || !parsed.contains("op") || !parsed["op"].is_string())
      return Error{"malformed bridge message"};
    const std::string& op = parsed["op"].get_ref<const std::string&>();
    if (op == "invoke")
      return invoke(parsed);
    if (op == "open-outside")
      return open_outside(parsed);
    if (op == "convert-file-path") {
      if (!parsed.contains("path") || !parsed["path"].is_string())
        return Error{"a file path text is required"};
      return json(convert_file_path(parsed["path"].get_ref<const std::string&>()));
    }
    return Error{"bridge operation " + op + " not found"};
  } catch (const std::exception& e) {
    return Error{std::string("malformed bridge message: ") + e.what()};
  }
}

Result<json> Bridge::invoke(const json& message) const {
  if (!message.contains("command") || !message["command"].is_string())
    return Error{"command name must be a text"};
  const std::string& name = message["command"].get_ref<const std::string&>();
  auto it = commands_.find(name);
  if (it == commands_.end())
    return Error{"command " + name + " not found"};
  // A missing "args" is treated as an empty object; any present value that is not an object is
  // refused.
  json args = message.contains("args") ? message["args"] : json::object();
  if (!args.is_object())
    return Error{"invalid args for command `" + name + "`: an object is required"};
  return it->second(args);
}

Result<json> Bridge::open_outside(const json& message) const {
  if (!message.contains("url") || !message["url"].is_string())
    return Error{"a URL text is required"};
  const std::string& url = message["url"].get_ref<const std::string&>();
  if (!outside_open_allowed(url))
    return Error{"URL not allowed to open outside: " + url};
  // The URL is checked before the opener is looked up, so a disallowed URL gets the disallowed
  // error even when no opener is set.
  if (!opener_)
    return Error{"opening outside is not available"};
  Status opened = opener_(url);
  if (!opened)
    return Error{opened.error()};
  return json(nullptr);
}

Result<std::string> text_argument(const json& args, std::string_view name,
                                  std::string_view command) {
  std::string key(name);
  if (!args.is_object() || !args.contains(key))
    return Error{"invalid args `" + key + "` for command `" + std::string(command) + "`: command " +
                 std::string(command) + " missing required key " + key};
  if (!args[key].is_string())
    return Error{"invalid args `" + key + "` for command `" + std::string(command) +
                 "`: a text is required"};
  return args[key].get<std::string>();
}

bool outside_open_allowed(std::string_view url) {
  static const std::regex kPattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url.begin(), url.end(), kPattern);
}

std::string convert_file_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "tarvelo-file://localhost/";
  for (unsigned char c : path) {
    // Only the URI unreserved characters pass through; every other byte, including '/' and UTF-8
    // bytes, is percent-encoded. For example, "a b/c" becomes "a%20b%2Fc", so the whole path
    // becomes one segment after "localhost/".
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

} // namespace tarvelo

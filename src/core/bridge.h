// The host bridge: the page side sends one JSON message per call, the host answers with a result
// or an error text. Only the commands in the table exist; everything else is refused.
#pragma once

#include "result.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarvelo {

// Messages the injected script sends (see bridge_script.h):
//   {"op": "invoke", "command": NAME, "args": {...}}
//   {"op": "open-outside", "url": URL}
//   {"op": "convert-file-path", "path": PATH}
class Bridge {
public:
  using Command = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;
  using OutsideOpener = std::function<Status(const std::string& url)>;

  void add_command(std::string name, Command command);
  void set_outside_opener(OutsideOpener opener) { opener_ = std::move(opener); }

  // Never throws: malformed messages become errors for the page's promise.
  Result<nlohmann::json> handle(std::string_view message) const;

private:
  Result<nlohmann::json> invoke(const nlohmann::json& message) const;
  Result<nlohmann::json> open_outside(const nlohmann::json& message) const;

  std::map<std::string, Command, std::less<>> commands_;
  OutsideOpener opener_;
};

// A required text argument of a command; the error names both the argument and the command.
Result<std::string> text_argument(const nlohmann::json& args, std::string_view name,
                                  std::string_view command);

// Only mail, telephone and web addresses may leave the application.
bool outside_open_allowed(std::string_view url);

// An address for a local file. The host serves no local files, so it does not load; older
// records that hold a photo path show a broken image rather than reading the disk.
std::string convert_file_path(std::string_view path);

} // namespace tarvelo

// Reading JSON request bodies with bounded cost. A parsed document costs many times its text
// (an empty object is three bytes of text and about a hundred in memory), and a parser that
// recurses follows any nesting, so bodies are read through a SAX handler that limits the
// nesting and, for the big lists of a sync, builds one list item at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvelo::service {

// Deeper than any body the application sends: {"notices":[{"target_ids":["..."]}]} is 4.
constexpr int max_json_depth = 16;

// A body that is not JSON, or nested deeper than allowed; the message is for the caller.
class JsonInputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The whole document, refused when it is not valid JSON or nests deeper than max_depth.
nlohmann::json parse_json(std::string_view text, int max_depth = max_json_depth);

// The value of the top-level text member `name` of a JSON object, read without building the
// document; empty when the body is no object or has no such text member. Stops reading as soon
// as the member is found.
std::string top_level_text(std::string_view text, const std::string& name);

// Reads a JSON object whose member `list` is a long list: every item of that list goes to
// on_item(index, item) as soon as it is complete, so only one item is held at a time. Returns
// the members named in `wanted` (and `list` as an empty list when it was one, or as whatever
// else it was). Members not wanted are skipped without being built. Throws JsonInputError.
using ItemSink = std::function<void(std::size_t index, nlohmann::json& item)>;
nlohmann::json stream_object(std::string_view text, const std::string& list,
                             const std::set<std::string>& wanted, const ItemSink& on_item,
                             int max_depth = max_json_depth);

} // namespace tarvelo::service

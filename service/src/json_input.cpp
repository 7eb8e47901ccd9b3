/*
 * Parses request bodies through nlohmann::json's SAX interface under a nesting limit, in three
 * ways: parse_json builds the whole document, stream_object keeps chosen top-level members and
 * hands each item of one named top-level array to a callback instead of storing it, and
 * top_level_text extracts one top-level string member and stops. Reader follows the depth and a
 * mode saying whether the current value is stored, streamed or skipped, and passes stored values
 * to a ValueBuilder, which assembles them from the events. Failures become JsonInputError with the
 * first message Reader recorded, or the not-JSON message when it recorded none.
 */
#include "json_input.h"

#include <utility>
#include <vector>

namespace tarvelo::service {

using nlohmann::json;

namespace {

const char* const not_json = "The request body is not valid JSON.";
const char* const too_deep = "The request body is nested too deeply.";
const char* const not_object = "The request body must be a JSON object.";

// Builds one JSON value from SAX events; done() tells when the value is complete.
class ValueBuilder {
public:
  // At the top level a scalar becomes the root; inside a container it is appended or stored under
  // the last key.
  void scalar(json value) { place(std::move(value)); }
  // The opened container is pushed so that later events land inside it until close().
  void open(json container) { stack_.push_back(place(std::move(container))); }
  void close() { stack_.pop_back(); }
  void key(std::string name) { key_ = std::move(name); }
  bool done() const { return stack_.empty(); }
  json& value() { return root_; }

private:
  // Only the innermost open container ever grows, so pointers to the outer ones stay valid.
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A duplicate key in one object overwrites the earlier value.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  json root_;
  // Pointers into root_, innermost container last; empty when no container is open.
  std::vector<json*> stack_;
  std::string key_;
};

// The SAX handler behind both readers. Depth counts the open containers; the top-level object
// is depth 1 and the items of its long list start at depth 2.
class Reader {
public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Whole-document mode.
  explicit Reader(int max_depth) : max_depth_(max_depth), whole_(true) {}
  // Streaming mode.
  Reader(int max_depth, const std::string& list, const std::set<std::string>& wanted,
         const ItemSink& on_item)
      : max_depth_(max_depth), whole_(false), list_(&list), wanted_(&wanted), on_item_(&on_item) {
    // Starts as an empty object, so a body with none of the wanted members yields {}.
    fields_ = json::object();
  }

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(number_integer_t value) { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) { return scalar(value); }
  bool string(string_t& value) { return scalar(std::move(value)); }
  // JSON text never produces binary values, so any such event is refused.
  bool binary(binary_t&) { return fail(not_json); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    // At depth 1 in streaming mode the key picks the mode: with list "items" and wanted
    // {"school"}, "items" streams, "school" is kept and any other member is skipped.
    if (!whole_ && depth_ == 1) {
      member_ = name;
      mode_ = member_ == *list_            ? Mode::list_member
              : wanted_->contains(member_) ? Mode::member
                                           : Mode::skip;
      return true;
    }
    if (building())
      builder_.key(std::move(name));
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    // Records the not-JSON message unless an earlier message was recorded.
    return fail(not_json);
  }

  const std::string& error() const { return error_; }
  json& document() { return builder_.value(); }
  json& fields() { return fields_; }

private:
  enum class Mode { top, member, list_member, list, item, skip };

  // A list member whose value is an object rather than an array stays in list_member mode and is
  // built whole, like a wanted member.
  bool building() const {
    return whole_ || mode_ == Mode::member || mode_ == Mode::item ||
           (mode_ == Mode::list_member && depth_ > 1);
  }

  bool fail(const char* message) {
    // The first message wins, so later errors cannot replace it.
    if (error_.empty())
      error_ = message;
    return false;
  }

  bool scalar(json value) {
    if (whole_) {
      builder_.scalar(std::move(value));
      return true;
    }
    // A document that is a bare value such as 42 is not an object.
    if (depth_ == 0)
      return fail(not_object);
    if (depth_ == 1) {
      // A top-level member that is a plain value.
      if (mode_ == Mode::member || mode_ == Mode::list_member)
        fields_[member_] = std::move(value);
      mode_ = Mode::top;
      return true;
    }
    // A scalar item of the list goes straight to the callback with its index.
    if (mode_ == Mode::list) {
      json item = std::move(value);
      (*on_item_)(index_++, item);
      return true;
    }
    if (building())
      builder_.scalar(std::move(value));
    return true;
  }

  bool open(json container) {
    // The check comes before the increment: with max_depth 3, three nested containers pass and the
    // fourth fails.
    if (depth_ >= max_depth_)
      return fail(too_deep);
    ++depth_;
    if (whole_) {
      builder_.open(std::move(container));
      return true;
    }
    // The document itself must be an object; a top-level array fails here.
    if (depth_ == 1)
      return container.is_object() || fail(not_object);
    if (depth_ == 2 && mode_ == Mode::list_member && container.is_array()) {
      mode_ = Mode::list;
      // The list member is recorded as an empty array, so its presence shows in the result without
      // its items.
      fields_[member_] = json::array();
      return true;
    }
    // A container directly inside the streamed list is one item, built whole.
    if (depth_ == 3 && mode_ == Mode::list)
      mode_ = Mode::item;
    if (building())
      builder_.open(std::move(container));
    return true;
  }

  bool close() {
    --depth_;
    if (whole_) {
      builder_.close();
      return true;
    }
    // The closing of the top-level object itself.
    if (depth_ == 0)
      return true;
    if (depth_ == 1) {
      // The end of a top-level member that was a list or an object.
      if (mode_ == Mode::member || mode_ == Mode::list_member) {
        builder_.close();
        // Closing the member's container empties the builder's stack, so the finished value can be
        // moved into fields_.
        fields_[member_] = std::move(builder_.value());
      }
      mode_ = Mode::top;
      return true;
    }
    if (building())
      builder_.close();
    if (depth_ == 2 && mode_ == Mode::item) {
      (*on_item_)(index_++, builder_.value());
      builder_.value() = nullptr;
      mode_ = Mode::list;
    }
    return true;
  }

  int max_depth_;
  bool whole_;
  const std::string* list_ = nullptr;
  const std::set<std::string>* wanted_ = nullptr;
  const ItemSink* on_item_ = nullptr;
  int depth_ = 0;
  Mode mode_ = Mode::top;
  std::string member_;
  // Numbers the list's items from 0, scalars and containers alike.
  std::size_t index_ = 0;
  ValueBuilder builder_;
  json fields_;
  std::string error_;
};

// Finds one top-level text member and stops.
class MemberFinder : public nlohmann::json_sax<json> {
public:
  // name_ keeps a reference, so the name must outlive the finder; top_level_text's argument does.
  explicit MemberFinder(const std::string& name) : name_(name) {}
  bool null() override { return seen(); }
  bool boolean(bool) override { return seen(); }
  bool number_integer(number_integer_t) override { return seen(); }
  bool number_unsigned(number_unsigned_t) override { return seen(); }
  bool number_float(number_float_t, const string_t&) override { return seen(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && is_wanted_) {
      // Returning false stops the parse once the string is copied.
      found = value;
      return false;
    }
    return seen();
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  // A top-level array stops the parse at once, leaving found empty.
  bool start_array(std::size_t) override { return depth_ > 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1)
      is_wanted_ = name == name_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
  std::string found;

private:
  // A wanted member with a value other than a string stops the parse with found empty.
  bool seen() { return !(depth_ == 1 && is_wanted_); }
  bool open() {
    if (depth_ == 1 && is_wanted_)
      return false;
    // Input nested deeper than max_json_depth stops the parse.
    return ++depth_ <= max_json_depth;
  }
  bool close() {
    --depth_;
    return true;
  }
  const std::string& name_;
  int depth_ = 0;
  bool is_wanted_ = false;
};

} // namespace

json parse_json(std::string_view text, int max_depth) {
  Reader reader(max_depth);
  // A false result means the text was malformed or a handler refused it.
  if (!json::sax_parse(text, &reader))
    throw JsonInputError(reader.error().empty() ? not_json : reader.error());
  return std::move(reader.document());
}

std::string top_level_text(std::string_view text, const std::string& name) {
  MemberFinder finder(name);
  // The result is ignored because stopping early also returns false; an empty result means the
  // member is absent, not a string, or came after malformed input.
  json::sax_parse(text, &finder);
  return finder.found;
}

json stream_object(std::string_view text, const std::string& list,
                   const std::set<std::string>& wanted, const ItemSink& on_item, int max_depth) {
  Reader reader(max_depth, list, wanted, on_item);
  if (!json::sax_parse(text, &reader))
    throw JsonInputError(reader.error().empty() ? not_json : reader.error());
  // Items of the list have already gone to on_item; only the kept members and the empty list
  // placeholder are returned.
  return std::move(reader.fields());
}

} // namespace tarvelo::service

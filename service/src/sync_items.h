// The items of a sync, one parser per kind: each takes one item as the application sent it and
// returns the row to store, or throws ItemError with what is wrong with it. An item that fails
// is reported and skipped; the rest of the sync is stored.
#pragma once

#include "storage.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvelo::service {

// Texts are limited in characters, not bytes: a line of Devanagari takes three bytes a letter.
constexpr std::size_t max_text_characters = 20000;

class ItemError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Characters of valid UTF-8 text (the JSON reader has already refused invalid UTF-8).
std::size_t utf8_length(std::string_view text);

bool is_valid_date(const std::string& text);
// "YYYY-MM-DD HH:MM:SS" with a real date and a real time of day.
bool is_valid_date_time(const std::string& text);

StudentRow parse_student(const nlohmann::json& item);
AttendanceRow parse_attendance(const nlohmann::json& item);
// created_at is the time the service received the notice.
NoticeRow parse_notice(const nlohmann::json& item, std::int64_t created_at);

// The portal id of an item, for the error report; empty when the item has none that is text.
std::string item_portal_id(const nlohmann::json& item);

} // namespace tarvelo::service

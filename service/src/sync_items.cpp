/*
 * Checks one JSON item of a sync and turns it into a storage row, or throws ItemError naming the
 * field at fault. The parsers read fields through member, item_text and item_number, which treat a
 * missing or null field as empty text or zero. So only the required fields and the checked formats
 * can make an item fail. Dates and times are checked by hand through digits, and the callers reach
 * it only after checking the text's length and separators.
 */
#include "sync_items.h"

#include <algorithm>

namespace tarvelo::service {

using nlohmann::json;

namespace {

// Yields a pointer into object, or null when the name is absent; the pointer is only good while
// object lives.
const json* member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Record fields that the application sends as text but that may come as numbers (a class id or
// a roll number typed as a number).
std::string item_text(const json& item, const char* name) {
  // Text is checked for its length in characters and for NUL. An integer is written in decimal (7
  // becomes "7"), and any other number goes through dump. A boolean, array or object throws.
  const json* value = member(item, name);
  if (!value || value->is_null())
    return {};
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (utf8_length(text) > max_text_characters)
      throw ItemError(std::string(name) + " is too long.");
    // Text columns cannot hold NUL in every backend, so no backend takes it.
    if (text.find('\0') != std::string::npos)
      throw ItemError(std::string(name) + " must not hold a NUL character.");
    return text;
  }
  if (value->is_number_integer())
    return std::to_string(value->get<std::int64_t>());
  if (value->is_number())
    return value->dump();
  throw ItemError(std::string(name) + " must be text.");
}

// A missing or null field counts as 0; a number written as text, such as "12", is refused.
double item_number(const json& item, const char* name) {
  const json* value = member(item, name);
  if (!value || value->is_null())
    return 0;
  if (value->is_number())
    return value->get<double>();
  throw ItemError(std::string(name) + " must be a number.");
}

bool is_status(const std::string& status) {
  return status == "present" || status == "absent" || status == "late" || status == "leave" ||
         status == "holiday";
}

void require_object(const json& item, const char* what) {
  if (!item.is_object())
    throw ItemError(std::string("A ") + what + " must be an object.");
}

// Returns -1 at the first byte that is not an ASCII digit, else the decimal value, so "09" gives
// 9. The caller must make sure text holds from + count bytes.
int digits(const std::string& text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

} // namespace

// Counts every byte that is not a continuation byte (bits 10xxxxxx), so each character counts
// once. A three-byte Devanagari letter has one lead byte and two continuation bytes, and counts 1.
std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool is_valid_date(const std::string& text) {
  // Checked by hand rather than with a regular expression: a big sync checks 180,000 dates.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return false;
  int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1)
    return false;
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February gets a 29th day in leap years: 1900 is not one (divisible by 100 but not by 400),
  // while 2000 is.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool is_valid_date_time(const std::string& text) {
  if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
      !is_valid_date(text.substr(0, 10)))
    return false;
  // Each part must be two ASCII digits in range; seconds end at 59, so 23:59:60 is refused.
  int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::string item_portal_id(const json& item) {
  if (!item.is_object())
    return {};
  const json* value = member(item, "portal_id");
  // Unlike item_text, this never throws and accepts only text: a numeric id, or text over 200
  // bytes, gives empty.
  return value && value->is_string() && value->get_ref<const std::string&>().size() <= 200
             ? value->get<std::string>()
             : std::string();
}

StudentRow parse_student(const json& item) {
  require_object(item, "student");
  StudentRow row;
  // Only portal_id and name must be present; an id sent as the number 42 is stored as "42".
  row.portal_id = item_text(item, "portal_id");
  if (row.portal_id.empty())
    throw ItemError("portal_id is missing.");
  row.name = item_text(item, "name");
  if (row.name.empty())
    throw ItemError("name is missing.");
  row.class_id = item_text(item, "class_id");
  row.section = item_text(item, "section");
  row.roll_no = item_text(item, "roll_no");
  row.father_name = item_text(item, "father_name");
  row.father_mobile = item_text(item, "father_mobile");
  row.mother_mobile = item_text(item, "mother_mobile");
  row.fee_total = item_number(item, "fee_total");
  row.fee_discount = item_number(item, "fee_discount");
  row.fee_paid = item_number(item, "fee_paid");
  row.fee_due = item_number(item, "fee_due");
  row.fee_due_date = item_text(item, "fee_due_date");
  if (!row.fee_due_date.empty() && !is_valid_date(row.fee_due_date))
    throw ItemError("fee_due_date must be a date written YYYY-MM-DD.");
  // Absent or null keeps the default 1. True or any nonzero number, such as 0.5, gives 1. Text
  // such as "1" is refused.
  if (const json* active = member(item, "is_active"); active && !active->is_null()) {
    if (active->is_boolean())
      row.is_active = active->get<bool>() ? 1 : 0;
    else if (active->is_number())
      row.is_active = active->get<double>() != 0 ? 1 : 0;
    else
      throw ItemError("is_active must be 0 or 1.");
  }
  return row;
}

AttendanceRow parse_attendance(const json& item) {
  require_object(item, "record");
  AttendanceRow row;
  row.portal_id = item_text(item, "portal_id");
  if (row.portal_id.empty())
    throw ItemError("portal_id is missing.");
  row.date = item_text(item, "date");
  // An empty or missing date fails here too, since the check demands exactly ten characters.
  if (!is_valid_date(row.date))
    throw ItemError("date must be a date written YYYY-MM-DD.");
  row.status = item_text(item, "status");
  if (!is_status(row.status))
    throw ItemError("status must be present, absent, late, leave or holiday.");
  return row;
}

NoticeRow parse_notice(const json& item, std::int64_t created_at) {
  require_object(item, "notice");
  NoticeRow row;
  row.notice_type = item_text(item, "notice_type");
  if (row.notice_type.empty())
    row.notice_type = "general";
  row.title = item_text(item, "title");
  row.message = item_text(item, "message");
  row.target_type = item_text(item, "target_type");
  if (row.target_type.empty())
    row.target_type = "all";
  if (row.target_type != "all" && row.target_type != "class" && row.target_type != "student")
    throw ItemError("target_type must be all, class or student.");
  // The list is kept as its JSON text, so target_ids_json is empty only when no list came.
  const json* ids = member(item, "target_ids");
  if (ids && !ids->is_null()) {
    if (!ids->is_array() ||
        !std::all_of(ids->begin(), ids->end(), [](const json& id) { return id.is_string(); }))
      throw ItemError("target_ids must be a list of texts.");
    row.target_ids_json = ids->dump();
  }
  // When target_ids_json is empty, ids may be null, and the || stops before ids is read; when it
  // is not empty, ids points at a list. So a class or student notice needs at least one id, while
  // an "all" notice keeps any list it came with.
  if (row.target_type != "all" && (row.target_ids_json.empty() || ids->empty()))
    throw ItemError("target_ids must name at least one target.");
  row.expires_at = item_text(item, "expires_at");
  if (!row.expires_at.empty()) {
    // A plain date means the end of that day: a ten-character value gets " 23:59:59" added before
    // the full check.
    if (row.expires_at.size() == 10)
      row.expires_at += " 23:59:59";
    if (!is_valid_date_time(row.expires_at))
      throw ItemError("expires_at must be written YYYY-MM-DD HH:MM:SS.");
  }
  row.created_at = created_at;
  return row;
}

} // namespace tarvelo::service

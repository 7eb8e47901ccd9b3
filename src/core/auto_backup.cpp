/*
 * Handles automatic backup file names as text only. It names a file, recognises names, tells
 * whether today's backup exists, and picks old backups to delete. Time order equals text order, so
 * sorting the names is enough, and any file not matching the exact pattern is ignored.
 */
#include "auto_backup.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace tarvelo {
namespace {

constexpr std::string_view kPrefix = "Tarvelo_AutoBackup_";

} // namespace

std::string auto_backup_name(const LocalMoment& when) {
  char text[64];
  // Zero padding to fixed widths is what makes a descending text sort also a newest-first time
  // sort.
  std::snprintf(text, sizeof text, "%s%04d-%02d-%02d_%02d-%02d-%02d.json",
                std::string(kPrefix).c_str(), when.year, when.month, when.day, when.hour,
                when.minute, when.second);
  return text;
}

bool is_auto_backup_name(std::string_view name) {
  // The pattern checks ranges per field but not per month, so day 31 passes in every month.
  static const std::regex kPattern(
      R"(^Tarvelo_AutoBackup_\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])_([01]\d|2[0-3])-[0-5]\d-[0-5]\d\.json$)");
  return std::regex_match(name.begin(), name.end(), kPattern);
}

std::string_view auto_backup_day(std::string_view name) {
  // Valid only for names is_auto_backup_name accepts: it takes the 10 characters that follow the
  // 19-character prefix.
  return name.substr(kPrefix.size(), 10);
}

bool auto_backup_due(const std::vector<std::string>& names, std::string_view today) {
  return std::none_of(names.begin(), names.end(), [today](const std::string& name) {
    return is_auto_backup_name(name) && auto_backup_day(name) == today;
  });
}

std::vector<std::string> auto_backups_newest_first(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return !is_auto_backup_name(name); });
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

std::vector<std::string> auto_backups_to_delete(std::vector<std::string> names, std::size_t keep) {
  names = auto_backups_newest_first(std::move(names));
  if (names.size() <= keep)
    return {};
  // With keep 14 and 20 backups, the 6 oldest are returned; files that are not backups were
  // already dropped and so are never returned.
  return {names.begin() + static_cast<std::ptrdiff_t>(keep), names.end()};
}

std::string auto_backup_partial_name(std::string_view name) {
  return "." + std::string(name) + ".partial";
}

} // namespace tarvelo

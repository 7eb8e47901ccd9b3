// Automatic backups: the host keeps one backup file of the school per day in a folder of its
// own. This is the portable part: the file names it writes, whether today's file is still due,
// and which of its files to delete so that the newest ones stay.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// How many automatic backups stay in the folder.
inline constexpr std::size_t kAutoBackupsKept = 14;

// The local moment a backup is written, as the file name shows it.
struct LocalMoment {
  int year, month, day, hour, minute, second;
};

// "Tarvelo_AutoBackup_2026-12-16_09-05-00.json". Names sort by time as text.
std::string auto_backup_name(const LocalMoment& when);

// Whether `name` is a file this host writes, and nothing else: only such files are ever listed,
// served or deleted.
bool is_auto_backup_name(std::string_view name);

// "2026-12-16", the day part of a name that is_auto_backup_name accepts.
std::string_view auto_backup_day(std::string_view name);

// True when none of `names` (the folder's files) is an automatic backup of `today` (YYYY-MM-DD).
bool auto_backup_due(const std::vector<std::string>& names, std::string_view today);

// Of the folder's files, the automatic backups beyond the newest `keep`; other files never.
std::vector<std::string> auto_backups_to_delete(std::vector<std::string> names,
                                                std::size_t keep = kAutoBackupsKept);

// The automatic backups among `names`, newest first.
std::vector<std::string> auto_backups_newest_first(std::vector<std::string> names);

// The hidden name a backup is written under until it is complete; renamed to `name` then.
std::string auto_backup_partial_name(std::string_view name);

} // namespace tarvelo

/*
 * Checks the naming and housekeeping rules for the host's automatic backups: how a file name is
 * built from a local moment, which names count as backups, when a new backup is due for a day, and
 * which old ones are pruned. Each function works on plain name lists rather than the disk. Partial
 * files and other kinds of backup must be ignored everywhere, so every step sees only finished
 * automatic backups.
 */
#include "auto_backup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace tarvelo {
namespace {

TEST(AutoBackupName, IsTheLocalMomentPaddedSoThatNamesSortByTime) {
  EXPECT_EQ(auto_backup_name({2026, 12, 16, 9, 5, 0}),
            "Tarvelo_AutoBackup_2026-12-16_09-05-00.json");
  // Single-digit fields are zero-padded, so plain string order matches time order, as the next
  // comparison of 09 against 10 relies on.
  EXPECT_EQ(auto_backup_name({2027, 1, 2, 23, 59, 59}),
            "Tarvelo_AutoBackup_2027-01-02_23-59-59.json");
  EXPECT_LT(auto_backup_name({2026, 12, 16, 9, 5, 0}), auto_backup_name({2026, 12, 16, 10, 0, 0}));
  EXPECT_TRUE(is_auto_backup_name(auto_backup_name({2026, 2, 28, 0, 0, 0})));
}

// Recognition is an exact match on the whole name: month 13, hour 24, an uppercase extension, a
// date without a time, a trailing suffix or any path part all make the name foreign.
TEST(AutoBackupName, OnlyTheHostsOwnFilesAreRecognised) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"Tarvelo_AutoBackup_2026-12-16_09-05-00.json", true},
      {"Tarvelo_AutoBackup_2026-12-16_09-05-00.json.partial", false},
      {".Tarvelo_AutoBackup_2026-12-16_09-05-00.json.partial", false},
      {"Tarvelo_AutoBackup_2026-12-16_09-05-00.JSON", false},
      {"Tarvelo_AutoBackup_2026-13-16_09-05-00.json", false},
      {"Tarvelo_AutoBackup_2026-12-16_24-05-00.json", false},
      {"Tarvelo_AutoBackup_2026-12-16.json", false},
      {"Tarvelo_Backup_School_2026-12-16.json", false},
      {"../Tarvelo_AutoBackup_2026-12-16_09-05-00.json", false},
      {"Tarvelo_AutoBackup_2026-12-16_09-05-00.json/../../x", false},
      {"notes.json", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_auto_backup_name(c.name), c.ours) << c.name;
}

TEST(AutoBackupDue, OncePerDayWhateverElseIsInTheFolder) {
  // Only the first name here counts: the hidden partial from the 16th is not a finished backup, so
  // the 16th is still due while the 15th already has one.
  std::vector<std::string> names = {"Tarvelo_AutoBackup_2026-12-15_23-59-59.json",
                                    "Tarvelo_Backup_School_2026-12-16.json", "notes.txt",
                                    ".Tarvelo_AutoBackup_2026-12-16_08-00-00.json.partial"};
  EXPECT_TRUE(auto_backup_due(names, "2026-12-16"));
  EXPECT_FALSE(auto_backup_due(names, "2026-12-15"));
  names.push_back("Tarvelo_AutoBackup_2026-12-16_08-00-01.json");
  EXPECT_FALSE(auto_backup_due(names, "2026-12-16"));
  // An empty folder always needs a backup.
  EXPECT_TRUE(auto_backup_due({}, "2026-12-16"));
}

TEST(AutoBackupPrune, KeepsTheNewestAndNeverTouchesOtherFiles) {
  std::vector<std::string> names;
  // Twenty daily backups plus three foreign names; only the twenty are candidates for pruning.
  for (int day = 1; day <= 20; ++day)
    names.push_back(auto_backup_name({2026, 11, day, 10, 0, 0}));
  names.push_back("notes.json");
  names.push_back("Tarvelo_Backup_School_2026-11-01.json");
  names.push_back(".Tarvelo_AutoBackup_2026-11-21_10-00-00.json.partial");
  std::vector<std::string> deleted = auto_backups_to_delete(names);
  ASSERT_EQ(deleted.size(), 6u);
  for (int day = 1; day <= 6; ++day)
    EXPECT_NE(
        std::find(deleted.begin(), deleted.end(), auto_backup_name({2026, 11, day, 10, 0, 0})),
        deleted.end())
        << day;
  // The default keeps fourteen: 20 backups minus 6 deleted, and a list of exactly fourteen backups
  // yields nothing to delete.
  EXPECT_TRUE(auto_backups_to_delete({names.begin(), names.begin() + 14}).empty());
  // With an explicit keep count of 19, one of the 20 goes.
  EXPECT_EQ(auto_backups_to_delete(names, 19).size(), 1u);
  // The three foreign names are dropped from this list too, leaving only the 20 backups.
  std::vector<std::string> newest = auto_backups_newest_first(names);
  ASSERT_EQ(newest.size(), 20u);
  EXPECT_EQ(newest.front(), auto_backup_name({2026, 11, 20, 10, 0, 0}));
}

TEST(AutoBackupPartialName, IsHiddenAndNeverRecognisedAsABackup) {
  std::string partial = auto_backup_partial_name("Tarvelo_AutoBackup_2026-12-16_09-05-00.json");
  EXPECT_EQ(partial, ".Tarvelo_AutoBackup_2026-12-16_09-05-00.json.partial");
  EXPECT_FALSE(is_auto_backup_name(partial));
}

} // namespace
} // namespace tarvelo

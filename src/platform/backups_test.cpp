#include "platform/backups.h"

#include <gtest/gtest.h>

#include <string>

TEST(BackupNames, WhatABackupsNameKeeps) {
  const struct {
    const char* name;
    const char* original;  // nullptr: no backup's name
    std::int64_t number;
  } cases[] = {
      {"ADRESSEN.kvt~", "ADRESSEN.kvt", 0},
      {"ADRESSEN.kvt.~1~", "ADRESSEN.kvt", 1},
      {"ADRESSEN.kvt.~12~", "ADRESSEN.kvt", 12},
      {"a.~b.kvt.~3~", "a.~b.kvt", 3},
      {"ADRESSEN.kvt.~01~", "ADRESSEN.kvt.~01", 0},  // no number a save makes: a simple one's
      {"ADRESSEN.kvt.~~", nullptr, 0},
      {"ADRESSEN.kvt", nullptr, 0},
      {"~", nullptr, 0},
      {"x~~", nullptr, 0},
      {".~1~", ".~1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BackupOf> b = backupNamed(c.name);
    ASSERT_EQ(b.has_value(), c.original != nullptr);
    if (!b) continue;
    EXPECT_EQ(b->original, c.original);
    EXPECT_EQ(b->number, c.number);
  }
  EXPECT_EQ(backupNamed(simpleBackupName("X.kvt"))->original, "X.kvt");
  EXPECT_EQ(backupNamed(numberedBackupName("X.kvt", 7))->number, 7);
}

TEST(BackupNames, TheWordsOfGnusVersionControl) {
  const struct {
    const char* word;
    std::optional<BackupForm> form;
  } cases[] = {
      {"simple", BackupForm::simple},     {"never", BackupForm::simple},  {"numbered", BackupForm::numbered},
      {"t", BackupForm::numbered},        {"existing", BackupForm::existing}, {"nil", BackupForm::existing},
      {"off", BackupForm::off},           {"none", BackupForm::off},      {"Simple", std::nullopt},
      {"yes", std::nullopt},              {" off", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(backupFormNamed(c.word), c.form) << c.word;
}

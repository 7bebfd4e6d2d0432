#pragma once
// The backup copy that a save keeps of the file it replaces, and the names such copies have.
//
// Before a write replaces a file, the earlier file stays beside it under a backup name, as GNU
// tools and editors keep theirs (their VERSION_CONTROL words): `simple` gives NAME~ (one level,
// each save replaces it), `numbered` NAME.~1~, NAME.~2~, ... (one more each save, none ever
// replaced), `existing` numbered where a numbered one exists already and simple elsewhere, `off`
// none. A backup is the earlier file itself, given one more name (a hard link, or a rename where
// links are not to be had): no byte is copied, and it keeps its mode and owner.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class BackupForm { simple, numbered, existing, off };

// The form a KARVENTO_BACKUP word names, GNU's synonyms included (never, t, nil, none); none
// for a word it does not know.
std::optional<BackupForm> backupFormNamed(std::string_view word);

// The host name of the file that a backup's host name keeps ("ADRESSEN.kvt" for
// "ADRESSEN.kvt~" and "ADRESSEN.kvt.~3~"); none when the name is no backup's. number is 0
// for a simple backup.
struct BackupOf {
  std::string original;
  std::int64_t number = 0;
};
std::optional<BackupOf> backupNamed(std::string_view hostName);

// The name of the simple backup and of a numbered one of a host name.
std::string simpleBackupName(const std::string& hostName);
std::string numberedBackupName(const std::string& hostName, std::int64_t number);

// The highest number of the numbered backups of hostName in a host directory (0: none).
std::int64_t highestBackupNumber(const std::string& dir, const std::string& hostName);

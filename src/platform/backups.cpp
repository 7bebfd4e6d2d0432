#include "platform/backups.h"

#include <dirent.h>

#include <algorithm>

std::optional<BackupForm> backupFormNamed(std::string_view word) {
  if (word == "simple" || word == "never") return BackupForm::simple;
  if (word == "numbered" || word == "t") return BackupForm::numbered;
  if (word == "existing" || word == "nil") return BackupForm::existing;
  if (word == "off" || word == "none") return BackupForm::off;
  return std::nullopt;
}

std::optional<BackupOf> backupNamed(std::string_view name) {
  if (name.size() < 2 || name.back() != '~') return std::nullopt;
  name.remove_suffix(1);
  // NAME.~N~: the digits without a leading zero, as the numbers are made.
  const std::size_t mark = name.rfind(".~");
  if (mark != std::string_view::npos && mark > 0) {
    const std::string_view digits = name.substr(mark + 2);
    if (!digits.empty() && digits.size() <= 18 && digits.front() != '0' &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return BackupOf{std::string(name.substr(0, mark)), std::stoll(std::string(digits))};
    }
  }
  if (name.empty() || name.back() == '~') return std::nullopt;
  return BackupOf{std::string(name), 0};
}

std::string simpleBackupName(const std::string& hostName) { return hostName + "~"; }

std::string numberedBackupName(const std::string& hostName, std::int64_t number) {
  return hostName + ".~" + std::to_string(number) + "~";
}

std::int64_t highestBackupNumber(const std::string& dir, const std::string& hostName) {
  std::int64_t highest = 0;
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return 0;
  while (const dirent* de = ::readdir(dp)) {
    const std::optional<BackupOf> b = backupNamed(de->d_name);
    if (b && b->number > highest && b->original == hostName) highest = b->number;
  }
  ::closedir(dp);
  return highest;
}

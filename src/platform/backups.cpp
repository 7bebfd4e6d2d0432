#include "platform/backups.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/codepage.h"
#include "platform/drive_names.h"
#include "platform/name_rules.h"
#include "platform/read_only.h"
#include "platform/write_calls.h"

using namespace diskNames;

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

namespace {

// Link errors that say the file system has no hard links for us, rather than that it failed.
bool noLinksHere(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV;
}

}  // namespace

ErrorCode planBackup(BackupForm form, const LiftedProtection& lifted, const std::string& path, const struct stat& st,
                     const FileIdentity& found, BackupPlan& b) {
  if (form == BackupForm::off) return ErrorCode::none;
  const std::string dir = parentDirectory(path);
  const std::string name(baseName(path));
  const std::int64_t highest = form == BackupForm::simple ? 0 : highestBackupNumber(dir, name);
  if (form == BackupForm::existing) form = highest > 0 ? BackupForm::numbered : BackupForm::simple;
  b.form = form;
  if (form == BackupForm::numbered) {
    b.numberedOf = path;
    b.number = highest + 1;
    b.path = numberedBackupName(path, b.number);
  } else {
    b.path = simpleBackupName(path);
    // Replaced only when it is what a save left there: a file or link of the user's, or of the
    // target's owner (whose file a backup made by root is). A rename replaces a link itself,
    // never the file it leads to.
    struct stat there {};
    if (::lstat(b.path.c_str(), &there) == 0) {
      const bool ours = there.st_uid == ::geteuid() || there.st_uid == st.st_uid;
      if (!ours || !(S_ISREG(there.st_mode) || S_ISLNK(there.st_mode))) return ErrorCode::backupNameTaken;
    } else if (errno != ENOENT) {
      return writeErrorFromErrno(errno);
    }
  }
  if (sameFile(lifted.file, found) && (st.st_mode & 07777) != lifted.mode) {
    b.earlier = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (b.earlier >= 0 && !sameFile(identityOf(b.earlier), found)) {
      ::close(std::exchange(b.earlier, -1));
    }
    b.mode = lifted.mode;
  }
  return ErrorCode::none;
}

ErrorCode keepBackup(const WriteCalls& host, const std::string& target, const std::string& temp, BackupPlan& b) {
  if (b.form == BackupForm::off) return ErrorCode::none;
  if (b.earlier >= 0 && ::fchmod(b.earlier, static_cast<mode_t>(b.mode)) != 0) return writeErrorFromErrno(errno);
  // A simple backup goes in under a name of the write's own and is renamed over the one before,
  // so that the name holds a whole backup at every moment.
  if (b.form == BackupForm::simple) {
    const std::string staged = temp + "~";
    ::unlink(staged.c_str());  // a killed save's, whose temporary file had this one's name
    if (host.link(target.c_str(), staged.c_str()) != 0) {
      if (!noLinksHere(errno)) return writeErrorFromErrno(errno);
      b.byRename = true;
      return ErrorCode::none;
    }
    // The backup before it goes with the rename: held open meanwhile and closed aside, since
    // the last close of a large file frees its pages, tens of milliseconds.
    FileLock replaced;
    replaced.fd = ::open(b.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    const bool renamed = host.rename(staged.c_str(), b.path.c_str(), 0) == 0;
    const int err = errno;
    releaseLockAside(replaced);
    // Also after a rename that did nothing: the backup was this very file already (a save
    // repeated after a failure), and the staged name stays then.
    ::unlink(staged.c_str());
    if (!renamed) return renameErrorFromErrno(err);
    b.made = true;
    return ErrorCode::none;
  }
  for (int tries = 0; tries < 100; ++tries) {
    if (host.link(target.c_str(), b.path.c_str()) == 0) {
      b.made = true;
      return ErrorCode::none;
    }
    if (errno != EEXIST) {
      if (!noLinksHere(errno)) return writeErrorFromErrno(errno);
      b.byRename = true;
      return ErrorCode::none;
    }
    b.path = numberedBackupName(b.numberedOf, ++b.number);  // another name there: never replaced
  }
  return ErrorCode::backupNameTaken;
}

bool backupByRename(const WriteCalls& host, const std::string& temp, const BackupPlan& b) {
  return host.rename(temp.c_str(), b.path.c_str(), b.form == BackupForm::numbered ? RENAME_NOREPLACE : 0) == 0;
}

void dropNewBackup(const BackupPlan& b) {
  if (b.form == BackupForm::numbered && b.made) ::unlink(b.path.c_str());
}

ErrorCode restoreBackup(DiskAndPrinter& d, std::string_view name, std::int64_t number, std::string& backupPath,
                        bool& swapped) {
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  const std::string target = joinHost(p.hostDir, e.found ? e.host : hostName(p.last));
  if (e.found && !S_ISREG(e.st.st_mode)) return ErrorCode::fileProtected;
  auto isBackup = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (number > 0) {
    backupPath = numberedBackupName(target, number);
  } else if (backupPath = simpleBackupName(target); !isBackup(backupPath)) {
    const std::string base(baseName(target));
    const std::int64_t newest = highestBackupNumber(p.hostDir, base);
    if (newest == 0) return ErrorCode::fileNotFound;
    backupPath = numberedBackupName(target, newest);
  }
  if (!isBackup(backupPath)) return ErrorCode::fileNotFound;
  FileLock held;  // the file, so that no run loads or saves it meanwhile; it goes with the backup's name
  if (e.found) {
    if (ErrorCode err = lockPath(target, held); err != ErrorCode::none) return err;
  }
  const WriteCalls& host = writeCalls();
  if (host.rename(backupPath.c_str(), target.c_str(), e.found ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0) {
    return renameErrorFromErrno(errno);
  }
  swapped = e.found;
  return syncDirectory(p.hostDir);
}

// Replacing a file so that a crash, a full disk or a killed run leaves the old one whole.
#include "platform/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <utility>

#include "platform/codepage.h"
#include "platform/disk.h"
#include "platform/drive_names.h"
#include "platform/host_signals.h"
#include "platform/name_rules.h"
#include "platform/owned_file.h"
#include "platform/unfinished_write.h"
#include "platform/write_calls.h"

using namespace diskNames;

namespace {

mode_t currentUmask() {
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// The name a temporary file of a write has: ".karvento-" and the six characters of mkstemp,
// with a "~" for the backup's name on its way; ".kvtool-" is what kvtool's exports left before
// they were written here.
bool isWriteTemporary(std::string_view name) {
  if (name.starts_with(".karvento-") && name.ends_with("~")) name.remove_suffix(1);
  for (std::string_view prefix : {std::string_view(".karvento-"), std::string_view(".kvtool-")}) {
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
  }
  return false;
}

// Removes the temporary files of killed writes in a host directory. A write holds the lock of
// its temporary file from its first moment (see makeTemporary), so one that can be locked here
// has nobody writing it; it is removed while the lock is held, and only if the name still names
// it. Where the lock cannot be had for certain (a file system without locks) nothing is removed.
void removeLeftovers(const std::string& dir) {
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return;
  while (dirent* de = ::readdir(dp)) {
    if (!isWriteTemporary(de->d_name)) continue;
    const std::string path = joinHost(dir, de->d_name);
    // For writing where it can be: NFS locks only such descriptors.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) continue;
    FileLock lock;
    lock.fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!lockHeld(fd)) continue;  // a write is filling it, or locks do not work here
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dp);
}

// Where a write to a host path lands.
struct Landing {
  std::string path;  // what is replaced: where the links lead, or the path itself
  bool exists = false;
  struct stat st {};
  // Reached only by the kernel (a /proc link of a pipe or of a deleted file): written in place
  // or not at all, never replaced under a name.
  bool throughMagicLink = false;
};

// A link in a sticky directory that every user may write is followed only when it is the
// user's or the directory owner's (the kernel's protected_symlinks rule).
bool mayFollow(const std::string& link, const struct stat& st) {
  struct stat dir {};
  if (::stat(parentDirectory(link).c_str(), &dir) != 0) return true;  // then nothing is reached through it
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || st.st_uid == ::geteuid() || st.st_uid == dir.st_uid;
}

// Follows the links one by one, each judged by mayFollow, and never through realpath: what is
// replaced is the file they lead to now, in the directory of the last link.
ErrorCode landingOf(const std::string& named, Landing& out) {
  out = Landing{};
  std::string at = named;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (hops == 0 && errno != ENOENT) return writeErrorFromErrno(errno);
      // Nothing there: the name itself is made. Links that lead nowhere get their target made,
      // as the shell's redirect does, so that the link stays.
      out.path = hops > 0 ? at : named;
      if (hops > 0 && ::stat(named.c_str(), &out.st) == 0) {
        out.path = named;
        out.exists = true;
        out.throughMagicLink = true;
      }
      return ErrorCode::none;
    }
    if (!S_ISLNK(st.st_mode)) {
      out.path = at;
      out.exists = true;
      out.st = st;
      return ErrorCode::none;
    }
    if (!mayFollow(at, st)) return ErrorCode::foreignLink;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), to, sizeof to);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof to) return writeErrorFromErrno(n < 0 ? errno : ENAMETOOLONG);
    const std::string text(to, static_cast<std::size_t>(n));
    at = text.front() == '/' ? text : joinHost(parentDirectory(at), text);
  }
  return writeErrorFromErrno(ELOOP);
}

// The temporary file beside the target, locked at once; a cleaner of another run that came
// between its creation and the lock has removed it (it has no links then), and another is made.
ErrorCode makeTemporary(const std::string& dir, PreparedWrite& w) {
  removeLeftovers(dir);
  for (int tries = 0; !isLocked(w.tempFile); ++tries) {
    if (tries == 10) return ErrorCode::fileInUse;
    std::string temp = joinHost(dir, ".karvento-XXXXXX");  // hidden from every listing
    int fd = writeCalls().createTemporary(temp.data(), O_CLOEXEC);
    if (fd < 0) return writeErrorFromErrno(errno);
    noteUnfinishedWrite(temp.c_str());
    FileLock lock;
    if (lockDescriptor(fd, lock) != ErrorCode::none) continue;
    struct stat own {};
    if (::fstat(lock.fd, &own) != 0 || own.st_nlink == 0) continue;
    w.temp = std::move(temp);
    w.tempFile = std::move(lock);
  }
  return ErrorCode::none;
}

// The new file takes the earlier one's mode and owner (only root can give it away), or the
// mode a new file gets.
ErrorCode takeMode(PreparedWrite& w, const Landing& l, mode_t without) {
  const int fd = w.tempFile.fd;
  if (l.exists && (l.st.st_uid != ::geteuid() || l.st.st_gid != ::getegid())) {
    if (::fchown(fd, l.st.st_uid, l.st.st_gid) != 0) {
      // Only root can; the owner stays ours otherwise.
    }
  }
  const mode_t mode = (l.exists ? l.st.st_mode & 07777 : 0666 & ~currentUmask()) & ~without;
  if (::fchmod(fd, mode) != 0) return writeErrorFromErrno(errno);
  return ErrorCode::none;
}

// The backup of an existing target, planned before anything is written: its form and name, and
// whether its name is free to take.
ErrorCode planBackup(const DiskAndPrinter& d, const Landing& l, const FileIdentity& found, BackupPlan& b) {
  BackupForm form = d.settings.backup;
  if (form == BackupForm::off || !l.exists) return ErrorCode::none;
  const std::string dir = parentDirectory(l.path);
  const std::string name(baseName(l.path));
  const std::int64_t highest = form == BackupForm::simple ? 0 : highestBackupNumber(dir, name);
  if (form == BackupForm::existing) form = highest > 0 ? BackupForm::numbered : BackupForm::simple;
  b.form = form;
  if (form == BackupForm::numbered) {
    b.numberedOf = l.path;
    b.number = highest + 1;
    b.path = numberedBackupName(l.path, b.number);
  } else {
    b.path = simpleBackupName(l.path);
    // Replaced only when it is what a save left there: a file or link of the user's, or of the
    // target's owner (whose file a backup made by root is). A rename replaces a link itself,
    // never the file it leads to.
    struct stat st {};
    if (::lstat(b.path.c_str(), &st) == 0) {
      const bool ours = st.st_uid == ::geteuid() || st.st_uid == l.st.st_uid;
      if (!ours || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return ErrorCode::backupNameTaken;
    } else if (errno != ENOENT) {
      return writeErrorFromErrno(errno);
    }
  }
  if (sameFile(d.lifted.file, found) && (l.st.st_mode & 07777) != d.lifted.mode) {
    b.earlier = ::open(l.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (b.earlier >= 0 && !sameFile(identityOf(b.earlier), found)) {
      ::close(std::exchange(b.earlier, -1));
    }
    b.mode = d.lifted.mode;
  }
  return ErrorCode::none;
}

// Link errors that say the file system has no hard links for us, rather than that it failed.
bool noLinksHere(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV;
}

ErrorCode renameError(int err);

// The earlier file given its backup name, just before the new file takes the target's. A
// simple backup goes in under a name of the write's own and is renamed over the one before, so
// that the name holds a whole backup at every moment.
ErrorCode keepBackup(const WriteCalls& host, const PreparedWrite& w, BackupPlan& b) {
  if (b.form == BackupForm::off) return ErrorCode::none;
  if (b.earlier >= 0 && ::fchmod(b.earlier, static_cast<mode_t>(b.mode)) != 0) return writeErrorFromErrno(errno);
  if (b.form == BackupForm::simple) {
    const std::string staged = w.temp + "~";
    ::unlink(staged.c_str());  // a killed save's, whose temporary file had this one's name
    if (host.link(w.target.c_str(), staged.c_str()) != 0) {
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
    if (!renamed) return renameError(err);
    b.made = true;
    return ErrorCode::none;
  }
  for (int tries = 0; tries < 100; ++tries) {
    if (host.link(w.target.c_str(), b.path.c_str()) == 0) {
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

// Where no link could be made: the earlier file, swapped out under the temporary name, is
// renamed to the backup's (a numbered one only to a free name). False when it cannot be. Needs
// no memory: it comes after the swap.
bool backupByRename(const WriteCalls& host, const PreparedWrite& w, const BackupPlan& b) {
  return host.rename(w.temp.c_str(), b.path.c_str(), b.form == BackupForm::numbered ? RENAME_NOREPLACE : 0) == 0;
}

// A save that did not replace the target takes back a numbered backup it made: the target
// still holds that file. A simple one has replaced the backup before it, and stays.
void dropNewBackup(const BackupPlan& b) {
  if (b.form == BackupForm::numbered && b.made) ::unlink(b.path.c_str());
}

ErrorCode renameError(int err) {
  if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) return ErrorCode::fileProtected;
  return writeErrorFromErrno(err);
}

// The rename made durable. File systems that cannot sync a directory say EINVAL.
ErrorCode syncDirectory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return ErrorCode::none;
  int rc = writeCalls().syncDirectory(dfd);
  int err = errno;
  ::close(dfd);
  if (rc != 0 && err != EINVAL && err != EROFS && err != EBADF) return diskErrorFromErrno(err);
  return ErrorCode::none;
}

// The temporary file's bytes on the disk, before any name leads to it. Write errors that a
// file system keeps until a close (NFS) come out at the close of a second descriptor, while the
// first keeps the lock.
ErrorCode flushTemporary(PreparedWrite& w) {
  const WriteCalls& host = writeCalls();
  if (host.sync(w.tempFile.fd) != 0) return writeErrorFromErrno(errno);
  const int second = ::fcntl(w.tempFile.fd, F_DUPFD_CLOEXEC, 0);
  if (second < 0) return writeErrorFromErrno(errno);
  if (host.close(second) != 0) return writeErrorFromErrno(errno);
  return ErrorCode::none;
}

// Puts the new file in the target's place. Where the host can swap the two, the earlier file
// waits under the temporary name until the directory is synced, so that a directory that
// cannot be made durable gets it back; elsewhere the new file stays, and the failure is said.
ErrorCode commitFile(PreparedWrite& w) {
  const WriteCalls& host = writeCalls();
  if (!isLocked(w.tempFile)) return ErrorCode::noFileOpen;
  if (w.temp.empty()) {  // in place: the device's descriptor
    const int fd = std::exchange(w.tempFile.fd, -1);
    if (host.close(fd) != 0) return writeErrorFromErrno(errno);
    w.committed = true;
    return ErrorCode::none;
  }
  // Nothing from the rename on may need memory: a failure there would leave the files swapped.
  const std::string dir = parentDirectory(w.target);
  if (ErrorCode err = flushTemporary(w); err != ErrorCode::none) return err;
  if (w.replaces) {
    if (ErrorCode c = keepBackup(host, w, w.backup); c != ErrorCode::none) return c;
  }
  bool swapped = false;
  if (w.replaces) {
    if (host.rename(w.temp.c_str(), w.target.c_str(), RENAME_EXCHANGE) == 0) {
      swapped = true;
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      const int err = errno;
      dropNewBackup(w.backup);
      return renameError(err);
    }
  }
  if (!swapped && host.rename(w.temp.c_str(), w.target.c_str(), 0) != 0) {
    const int err = errno;
    dropNewBackup(w.backup);
    return renameError(err);
  }
  if (ErrorCode c = syncDirectory(dir); c != ErrorCode::none) {
    if (swapped) {
      // Back as it was; the new file, under the temporary name again, goes with w.
      if (host.rename(w.temp.c_str(), w.target.c_str(), RENAME_EXCHANGE) == 0) {
        dropNewBackup(w.backup);
        return c;
      }
    } else if (!w.replaces) {
      ::unlink(w.target.c_str());
      return c;
    }
    w.committed = true;
    forgetUnfinishedWrite();
    return c;
  }
  // The earlier file, unless it is to be the backup and can be.
  if (swapped && !(w.backup.byRename && backupByRename(host, w, w.backup))) ::unlink(w.temp.c_str());
  w.committed = true;
  forgetUnfinishedWrite();
  return ErrorCode::none;
}

}  // namespace

PreparedWrite::~PreparedWrite() {
  if (backup.earlier >= 0) ::close(backup.earlier);
  if (!committed && isLocked(tempFile) && !temp.empty()) {
    ::unlink(temp.c_str());
    forgetUnfinishedWrite();
  }
}

ErrorCode prepareWrite(DiskAndPrinter& d, std::string_view name, PreparedWrite& w, WriteRules rules) {
  ignoreHostSignals();
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  // A new file takes the name as typed; an existing one keeps its name on disk.
  Landing l;
  if (ErrorCode err = landingOf(joinHost(p.hostDir, e.found ? e.host : hostName(p.last)), l); err != ErrorCode::none) {
    return err;
  }
  if (l.exists) {
    if (!S_ISREG(l.st.st_mode) || l.throughMagicLink) return ErrorCode::fileProtected;  // a directory or device
    // Whose file it is comes before its protection: a refusal changes nothing on disk, not
    // even the read-only attribute that the recovery would lift.
    const FileIdentity found = identityOfPath(l.path);
    const std::string targetPath = canonicalPath(l.path);
    if (const OwnedFile* held = heldFile(d, found)) {
      if (found != held->lock.identity) return ErrorCode::fileChanged;  // written in place
    } else if (targetPath == d.owned.hostPath || targetPath == d.source.hostPath) {
      return ErrorCode::fileChanged;  // another file put in its place
    } else if (ErrorCode err = lockPath(l.path, w.targetLock); err == ErrorCode::fileInUse) {
      return err;
    }
    // Read-only: the owner has no write permission. Checked here, because root is not
    // stopped by the mode bits.
    if ((l.st.st_mode & S_IWUSR) == 0 && !rules.passwordGiven) return ErrorCode::fileProtected;
    if (ErrorCode err = planBackup(d, l, found, w.backup); err != ErrorCode::none) return err;
  }
  if (ErrorCode err = makeTemporary(parentDirectory(l.path), w); err != ErrorCode::none) return err;
  if (ErrorCode err = takeMode(w, l, rules.passwordGiven ? 0222 : 0); err != ErrorCode::none) return err;
  w.target = std::move(l.path);
  w.replaces = l.exists;
  return ErrorCode::none;
}

ErrorCode writeMore(PreparedWrite& w, std::span<const std::string_view> pieces) {
  if (!isLocked(w.tempFile)) return ErrorCode::noFileOpen;
  return writeEveryPiece(w.tempFile.fd, pieces);
}

ErrorCode writeMore(PreparedWrite& w, std::string_view bytes) { return writeMore(w, std::span(&bytes, 1)); }

ErrorCode commitWrite(DiskAndPrinter& d, PreparedWrite& w) {
  // Spelt before the rename, since what comes after it must not need memory.
  std::string targetPath = canonicalPath(w.target);
  const ErrorCode c = commitFile(w);
  if (!w.committed) return c;
  // From the rename on the new file is the owned one, still under the lock it was written in.
  // The file the database was loaded from stays held beside it; a file saved before is let go.
  const bool loaded = (d.owned.loaded && targetPath == d.owned.hostPath) || targetPath == d.source.hostPath;
  // A lock let go here may hold the replaced file's last descriptor: closed aside.
  if (d.owned.loaded && targetPath != d.owned.hostPath) {
    releaseLockAside(d.source.lock);
    d.source = std::move(d.owned);
  }
  if (targetPath == d.source.hostPath) {
    releaseLockAside(d.source.lock);
    d.source = OwnedFile{};
  }
  releaseLockAside(d.owned.lock);
  d.owned.lock = std::move(w.tempFile);
  d.owned.lock.identity = identityOf(d.owned.lock.fd);
  d.owned.hostPath = std::move(targetPath);
  d.owned.loaded = loaded;
  releaseLockAside(w.targetLock);
  return c;
}

ErrorCode writeWholeFile(DiskAndPrinter& d, std::string_view name, std::string_view bytes) {
  PreparedWrite w;
  if (ErrorCode err = prepareWrite(d, name, w); err != ErrorCode::none) return err;
  if (ErrorCode err = writeMore(w, bytes); err != ErrorCode::none) return err;
  return commitWrite(d, w);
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
    return renameError(errno);
  }
  swapped = e.found;
  return syncDirectory(p.hostDir);
}

ErrorCode prepareOutputWrite(const std::string& hostPath, PreparedWrite& w) {
  ignoreHostSignals();
  Landing l;
  if (ErrorCode err = landingOf(hostPath, l); err != ErrorCode::none) return err;
  if (l.exists && ::faccessat(AT_FDCWD, l.path.c_str(), W_OK, AT_EACCESS) != 0) return writeErrorFromErrno(errno);
  // A device or pipe is written as it is; so is a file of another user, whose owner a new file
  // could not keep.
  const bool inPlace = l.exists && (!S_ISREG(l.st.st_mode) || l.throughMagicLink ||
                                    (l.st.st_uid != ::geteuid() && ::geteuid() != 0));
  if (inPlace) {
    const int fd = ::open(l.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return writeErrorFromErrno(errno);
    w.tempFile.fd = fd;
    w.target = std::move(l.path);
    return ErrorCode::none;
  }
  if (l.exists) (void)lockPath(l.path, w.targetLock);  // so that no cleaner takes it while it is swapped out
  if (ErrorCode err = makeTemporary(parentDirectory(l.path), w); err != ErrorCode::none) return err;
  if (ErrorCode err = takeMode(w, l, 0); err != ErrorCode::none) return err;
  w.target = std::move(l.path);
  w.replaces = l.exists;
  return ErrorCode::none;
}

ErrorCode commitOutputWrite(PreparedWrite& w) {
  const ErrorCode c = commitFile(w);
  // A failed one leaves its temporary file to the destructor, which removes it.
  if (w.committed) releaseLock(w.tempFile);
  releaseLock(w.targetLock);
  return c;
}

ErrorCode writeNewFile(const std::string& hostDir, mode_t mode, std::string_view bytes,
                       const std::function<std::string(int)>& candidate, std::string& name) {
  ignoreHostSignals();
  PreparedWrite w;
  if (ErrorCode err = makeTemporary(hostDir, w); err != ErrorCode::none) return err;
  if (::fchmod(w.tempFile.fd, mode) != 0) return writeErrorFromErrno(errno);
  if (ErrorCode err = writeMore(w, bytes); err != ErrorCode::none) return err;
  if (ErrorCode err = flushTemporary(w); err != ErrorCode::none) return err;
  const WriteCalls& host = writeCalls();
  for (int n = 1;; ++n) {
    std::string next = candidate(n);
    if (next.empty()) return writeErrorFromErrno(EEXIST);
    const std::string target = joinHost(hostDir, next);
    int err = host.rename(w.temp.c_str(), target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      // A file system that cannot rename without replacing still links without it.
      err = ::link(w.temp.c_str(), target.c_str()) == 0 ? 0 : errno;
      if (err == 0) ::unlink(w.temp.c_str());
    }
    if (err == EEXIST) continue;
    if (err != 0) return writeErrorFromErrno(err);
    // Under its name from here on, whatever the directory's sync says: a second copy where the
    // disk is sick, never one less.
    w.committed = true;
    forgetUnfinishedWrite();
    name = std::move(next);
    return syncDirectory(hostDir);
  }
}

ErrorCode linkRefused(DiskAndPrinter& d, std::string_view name) {
  Place p;
  Entry e;
  if (resolveFileName(d, name, p, e) != ErrorCode::none) return ErrorCode::none;
  Landing l;
  const ErrorCode err = landingOf(joinHost(p.hostDir, e.found ? e.host : hostName(p.last)), l);
  return err == ErrorCode::foreignLink ? err : ErrorCode::none;
}

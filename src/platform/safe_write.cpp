// Replacing a file so that a crash, a full disk or a killed run leaves the old one whole.
#include "platform/safe_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

#include "platform/codepage.h"
#include "platform/disk.h"
#include "platform/drive_names.h"
#include "platform/host_signals.h"
#include "platform/name_rules.h"
#include "platform/owned_file.h"
#include "platform/unfinished_write.h"
#include "platform/write_calls.h"
#include "platform/write_landing.h"
#include "platform/write_temporary.h"

using namespace diskNames;

namespace {

mode_t currentUmask() {
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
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
  if (ErrorCode err = flushTemporary(w.tempFile); err != ErrorCode::none) return err;
  if (w.replaces) {
    if (ErrorCode c = keepBackup(host, w.target, w.temp, w.backup); c != ErrorCode::none) return c;
  }
  bool swapped = false;
  if (w.replaces) {
    if (host.rename(w.temp.c_str(), w.target.c_str(), RENAME_EXCHANGE) == 0) {
      swapped = true;
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      const int err = errno;
      dropNewBackup(w.backup);
      return renameErrorFromErrno(err);
    }
  }
  if (!swapped && host.rename(w.temp.c_str(), w.target.c_str(), 0) != 0) {
    const int err = errno;
    dropNewBackup(w.backup);
    return renameErrorFromErrno(err);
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
  if (swapped && !(w.backup.byRename && backupByRename(host, w.temp, w.backup))) ::unlink(w.temp.c_str());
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
    if (ErrorCode err = planBackup(d.settings.backup, d.lifted, l.path, l.st, found, w.backup); err != ErrorCode::none) {
      return err;
    }
  }
  if (ErrorCode err = makeTemporary(parentDirectory(l.path), w.temp, w.tempFile); err != ErrorCode::none) return err;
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
  if (ErrorCode err = makeTemporary(parentDirectory(l.path), w.temp, w.tempFile); err != ErrorCode::none) return err;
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
  if (ErrorCode err = makeTemporary(hostDir, w.temp, w.tempFile); err != ErrorCode::none) return err;
  if (::fchmod(w.tempFile.fd, mode) != 0) return writeErrorFromErrno(errno);
  if (ErrorCode err = writeMore(w, bytes); err != ErrorCode::none) return err;
  if (ErrorCode err = flushTemporary(w.tempFile); err != ErrorCode::none) return err;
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

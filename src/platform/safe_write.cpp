// Replacing a file so that a crash, a full disk or a killed run leaves the old one whole.
#include "platform/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/codepage.h"
#include "platform/disk.h"
#include "platform/drive_names.h"
#include "platform/host_signals.h"

using namespace diskNames;

namespace {

mode_t currentUmask() {
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// The name a temporary file of a save has: ".karvento-" and the six characters of mkstemp.
bool isSaveTemporary(std::string_view name) {
  constexpr std::string_view prefix = ".karvento-";
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Removes the temporary files of killed saves in a host directory. A save holds the lock of its
// temporary file from its first moment (see prepareWrite), so one that can be locked here has
// nobody writing it; it is removed while the lock is held, and only if the name still names it.
// Where the lock cannot be had for certain (a file system without locks) nothing is removed.
void removeLeftovers(const std::string& dir) {
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return;
  while (dirent* de = ::readdir(dp)) {
    if (!isSaveTemporary(de->d_name)) continue;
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
    if (!lockHeld(fd)) continue;  // a save is writing it, or locks do not work here
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dp);
}

}  // namespace

PreparedWrite::~PreparedWrite() {
  if (!committed && isLocked(tempFile)) ::unlink(temp.c_str());
}

ErrorCode prepareWrite(DiskAndPrinter& d, std::string_view name, PreparedWrite& w) {
  ignoreHostSignals();
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  // A new file takes the name as typed; an existing one keeps its name on disk.
  std::string target = joinHost(p.hostDir, e.found ? e.host : hostName(p.last));
  struct stat st {};
  bool exists = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Replace the file the link leads to, not the link; a dangling link is replaced itself.
      if (std::optional<std::string> r = diskNames::resolvedPath(target)) {
        target = std::move(*r);
        exists = ::stat(target.c_str(), &st) == 0;
      }
    } else {
      exists = true;
    }
  } else if (errno != ENOENT) {
    return writeErrorFromErrno(errno);
  }
  if (exists) {
    if (!S_ISREG(st.st_mode)) return ErrorCode::fileProtected;  // a directory or device
    // Whose file it is comes before its protection: a refusal changes nothing on disk, not
    // even the read-only attribute that the recovery would lift.
    const FileIdentity found = identityOfPath(target);
    const std::string targetPath = canonicalPath(target);
    if (const OwnedFile* held = heldFile(d, found)) {
      if (found != held->lock.identity) return ErrorCode::fileChanged;  // written in place
    } else if (targetPath == d.owned.hostPath || targetPath == d.source.hostPath) {
      return ErrorCode::fileChanged;  // another file put in its place
    } else if (ErrorCode err = lockPath(target, w.targetLock); err == ErrorCode::fileInUse) {
      return err;
    }
    // Read-only: the owner has no write permission. Checked here, because root is not
    // stopped by the mode bits.
    if ((st.st_mode & S_IWUSR) == 0) return ErrorCode::fileProtected;
  }

  const std::string dir = parentOf(target);
  removeLeftovers(dir);
  // The temporary file is locked at once; a cleaner of another run that came between its
  // creation and the lock has removed it (it has no links then), and another is made.
  for (int tries = 0; !isLocked(w.tempFile); ++tries) {
    if (tries == 10) return ErrorCode::fileInUse;
    std::string temp = joinHost(dir, ".karvento-XXXXXX");  // hidden from every listing
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return writeErrorFromErrno(errno);
    FileLock lock;
    if (lockDescriptor(fd, lock) != ErrorCode::none) continue;
    struct stat own {};
    if (::fstat(lock.fd, &own) != 0 || own.st_nlink == 0) continue;
    w.temp = std::move(temp);
    w.tempFile = std::move(lock);
  }
  const int fd = w.tempFile.fd;
  int err = 0;
  if (exists) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root can; the owner stays ours otherwise.
      }
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  } else if (::fchmod(fd, 0666 & ~currentUmask()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(w.temp.c_str());
    releaseLock(w.tempFile);
    return writeErrorFromErrno(err);
  }
  w.target = std::move(target);
  return ErrorCode::none;
}

ErrorCode writeMore(PreparedWrite& w, std::string_view bytes) {
  if (!isLocked(w.tempFile)) return ErrorCode::noFileOpen;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(w.tempFile.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return writeErrorFromErrno(errno);
    if (n == 0) return ErrorCode::diskFull;
    done += static_cast<std::size_t>(n);
  }
  return ErrorCode::none;
}

ErrorCode commitWrite(DiskAndPrinter& d, PreparedWrite& w) {
  if (!isLocked(w.tempFile)) return ErrorCode::noFileOpen;
  if (::fsync(w.tempFile.fd) != 0) return writeErrorFromErrno(errno);
  if (::rename(w.temp.c_str(), w.target.c_str()) != 0) {
    int err = errno;
    if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) err = EEXIST;  // fileProtected
    return writeErrorFromErrno(err);
  }
  w.committed = true;
  // From the rename on the new file is the owned one, still under the lock it was written in.
  // The file the database was loaded from stays held beside it; a file saved before is let go.
  std::string targetPath = canonicalPath(w.target);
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
  // Make the rename itself durable. File systems that cannot sync a directory say EINVAL.
  int dfd = ::open(parentOf(w.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    int rc = ::fsync(dfd);
    int err = errno;
    ::close(dfd);
    if (rc != 0 && err != EINVAL && err != EROFS && err != EBADF) return diskErrorFromErrno(err);
  }
  return ErrorCode::none;
}

ErrorCode writeWholeFile(DiskAndPrinter& d, std::string_view name, std::string_view bytes) {
  PreparedWrite w;
  if (ErrorCode err = prepareWrite(d, name, w); err != ErrorCode::none) return err;
  if (ErrorCode err = writeMore(w, bytes); err != ErrorCode::none) return err;
  return commitWrite(d, w);
}

#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/errors.h"

namespace {

FileIdentity identityFrom(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace

FileIdentity identityOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return identityFrom(st);
}

FileIdentity identityOfPath(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return {};
  return identityFrom(st);
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd(std::exchange(other.fd, -1)), identity(std::exchange(other.identity, {})) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    releaseLock(*this);
    fd = std::exchange(other.fd, -1);
    identity = std::exchange(other.identity, {});
  }
  return *this;
}

FileLock::~FileLock() { releaseLock(*this); }

void releaseLock(FileLock& lock) {
  if (lock.fd >= 0) ::close(lock.fd);  // the lock goes with the last descriptor
  lock.fd = -1;
  lock.identity = {};
}

void releaseLockAside(FileLock& lock) {
  if (lock.fd < 0) return;
  const int fd = std::exchange(lock.fd, -1);
  lock.identity = {};
  ::flock(fd, LOCK_UN);
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
  }
}

namespace {

// flock without waiting: 0, or the errno (EWOULDBLOCK: held elsewhere).
int tryLock(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

void takeOver(int fd, FileLock& out) {
  releaseLock(out);
  out.fd = fd;
  out.identity = identityOf(fd);
}

}  // namespace

bool lockHeld(int fd) { return tryLock(fd) == 0; }

ErrorCode lockDescriptor(int fd, FileLock& out) {
  if (tryLock(fd) == EWOULDBLOCK) {
    ::close(fd);
    return ErrorCode::fileInUse;
  }
  // Any other failure (ENOLCK, a file system without locks): nothing can be coordinated there,
  // and the file is taken as free, as before locks existed.
  takeOver(fd, out);
  return ErrorCode::none;
}

ErrorCode lockPath(const std::string& hostPath, FileLock& out) {
  // A save of another process may rename a new file over the name between the open and the
  // lock; then the lock is on a file that no longer has the name, and the name is tried again.
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int tries = 0; tries < 100; ++tries) {
    // For reading: a descriptor opened for writing would tell file watchers, when it closes,
    // that the file was written.
    int fd = ::open(hostPath.c_str(), O_RDONLY | flags);
    if (fd < 0) return diskErrorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return ErrorCode::fileNotFound;
    }
    int err = tryLock(fd);
    if (err == EBADF) {
      // NFS grants an exclusive lock only on a descriptor open for writing.
      int writable = ::open(hostPath.c_str(), O_RDWR | flags);
      if (writable >= 0) {
        ::close(fd);
        fd = writable;
        err = tryLock(fd);
      }
    }
    if (err == EWOULDBLOCK) {
      ::close(fd);
      return ErrorCode::fileInUse;
    }
    FileLock taken;
    takeOver(fd, taken);
    if (!sameFile(taken.identity, identityOfPath(hostPath))) continue;  // replaced meanwhile
    out = std::move(taken);
    return ErrorCode::none;
  }
  return ErrorCode::fileInUse;
}

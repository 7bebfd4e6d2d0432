#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/host_signals.h"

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

namespace {

// One thread closes what is let go aside, kept once started: a thread started for each close
// would slow every save.
class Closer {
 public:
  // False when the caller must close fd itself: no thread to be had, or a forked child, which
  // has no closer and may find the lock held by a thread that it does not have.
  bool take(int fd) {
    const pid_t self = ::getpid();
    const pid_t owner = owner_.load(std::memory_order_acquire);
    if (owner != 0 && owner != self) return false;
    try {
      const std::lock_guard<std::mutex> hold(lock_);
      if (owner_.load(std::memory_order_relaxed) == 0) {
        const ProgramSignalsBlocked quiet;
        std::thread(&Closer::run, this).detach();
        owner_.store(self, std::memory_order_release);
      }
      pending_.push_back(fd);
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    ready_.notify_one();
    return true;
  }

 private:
  void run() {
    std::vector<int> closing;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [&] { return !pending_.empty(); });
        closing.swap(pending_);
      }
      for (int fd : closing) ::close(fd);
      closing.clear();
    }
  }

  std::atomic<pid_t> owner_{0};  // the process whose thread closes
  std::mutex lock_;
  std::condition_variable ready_;
  std::vector<int> pending_;
};

}  // namespace

void releaseLockAside(FileLock& lock) {
  if (lock.fd < 0) return;
  const int fd = std::exchange(lock.fd, -1);
  lock.identity = {};
  ::flock(fd, LOCK_UN);
  // Kept for the whole run, never destroyed: its thread may be closing when the program ends.
  static Closer* const closer = new Closer;
  if (!closer->take(fd)) ::close(fd);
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

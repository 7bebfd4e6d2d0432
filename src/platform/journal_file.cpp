#include "platform/journal_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/drive_names.h"
#include "platform/host_signals.h"
#include "platform/write_calls.h"

using namespace diskNames;

namespace {

constexpr std::string_view newPrefix = ".karvento-neu-";
constexpr std::string_view suffix = ".kvt-journal";

// 0, or the errno of a sync that failed.
int syncDirectory(const std::string& dir, int (*sync)(int)) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;  // nothing to sync through; the file's own sync still tells
  const int err = sync(dfd) == 0 ? 0 : errno;
  ::close(dfd);
  return err;
}

// A sync that failed lost what it was to make durable (the kernel drops the failed pages, and
// the next sync succeeds), so the journal can no longer be trusted. A file system that cannot
// sync such a file at all takes nothing away.
bool lostWrites(int err) { return err != 0 && err != EINVAL && err != ENOTSUP && err != EROFS; }

// Whether the name still names the open file: a cleaner may have removed or replaced it.
bool stillNamed(int fd, const std::string& path) {
  struct stat own {};
  struct stat named {};
  return ::fstat(fd, &own) == 0 && own.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
         own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

}  // namespace

// The key path only writes; this thread makes what was written durable, one fdatasync for as
// many entries as came meanwhile. Its calls are taken from the table when it starts: a test
// replaces the table from the main thread.
struct JournalSyncer {
  std::mutex mutex;
  std::condition_variable wake;
  bool pending = false;
  bool stop = false;
  bool finalSync = false;
  int failure = 0;  // the errno of the first sync that lost writes
  int fd = -1;
  std::string dir;
  int (*syncFile)(int);
  int (*syncDir)(int);
  std::thread thread;

  JournalSyncer(int descriptor, std::string directory)
      : fd(descriptor), dir(std::move(directory)), syncFile(writeCalls().syncJournal), syncDir(writeCalls().syncDirectory) {
    pending = true;  // the head, and the name in its directory
    const ProgramSignalsBlocked quiet;
    thread = std::thread([this] { run(); });
  }
  ~JournalSyncer() { halt(true); }

  void run() {
    bool nameDurable = false;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return pending || stop; });
      if (stop && !(pending && finalSync)) return;
      pending = false;
      lock.unlock();
      int err = syncFile(fd) == 0 ? 0 : errno;
      if (!nameDurable && !lostWrites(err)) err = syncDirectory(dir, syncDir);
      nameDurable = true;
      lock.lock();
      if (failure == 0 && lostWrites(err)) failure = err;
    }
  }
  int failed() {
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
  }
  void written() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending = true;
    }
    wake.notify_one();
  }
  void halt(bool sync) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      finalSync = sync;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
  }
};

JournalFile::JournalFile() = default;
JournalFile::JournalFile(JournalFile&&) noexcept = default;
JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
  if (this != &other) {
    syncer.reset();  // before the descriptor it syncs goes
    lock = std::move(other.lock);
    path = std::move(other.path);
    syncer = std::move(other.syncer);
  }
  return *this;
}
JournalFile::~JournalFile() { syncer.reset(); }

std::string journalPathBeside(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : hostPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  return joinHost(dir.empty() ? "/" : dir, "." + name + "-journal");
}

namespace {

ErrorCode startWith(JournalFile& j, int fd, std::string path, std::string_view head) {
  FileLock lock;
  if (ErrorCode err = lockDescriptor(fd, lock); err != ErrorCode::none) return err;
  if (ErrorCode err = writeEveryByte(lock.fd, head); err != ErrorCode::none) {
    ::unlink(path.c_str());
    return err;
  }
  removeJournal(j);
  j.lock = std::move(lock);
  j.path = std::move(path);
  j.syncer = std::make_unique<JournalSyncer>(j.lock.fd, parentOf(j.path));
  return ErrorCode::none;
}

}  // namespace

ErrorCode beginJournal(JournalFile& j, const std::string& path, const std::string& databasePath,
                       std::string_view head) {
  struct stat st {};
  mode_t mode = S_IRUSR | S_IWUSR;
  if (::stat(databasePath.c_str(), &st) == 0) mode = (st.st_mode & 0666) | S_IRUSR | S_IWUSR;
  // An empty leftover that nobody holds goes. One with entries stays, as one that a live run
  // holds does: only a load replays or rescues a journal, and nothing else removes one unread.
  for (int tries = 0; tries < 2; ++tries) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);  // not narrowed by the umask: as readable as the file, and no more
      return startWith(j, fd, path, head);
    }
    if (errno != EEXIST) return writeErrorFromErrno(errno);
    JournalFile old;
    std::string bytes;
    if (ErrorCode err = takeJournal(old, path, bytes); err != ErrorCode::none && err != ErrorCode::fileNotFound) {
      return err;
    }
    if (!bytes.empty()) return ErrorCode::fileInUse;
    removeJournal(old);
  }
  return ErrorCode::fileInUse;
}

std::string journalOf(const DiskAndPrinter& d, std::string_view name, bool& live) {
  std::string file;
  if (existingFile(d, name, file) != ErrorCode::none) return {};
  std::string path = journalPathBeside(canonicalPath(file));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  live = !lockHeld(fd);
  ::close(fd);
  return path;
}

ErrorCode beginNewDatabaseJournal(JournalFile& j, const std::string& dir, std::string_view head) {
  std::string path = joinHost(dir, std::string(newPrefix) + "XXXXXX" + std::string(suffix));
  int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return writeErrorFromErrno(errno);
  return startWith(j, fd, std::move(path), head);
}

ErrorCode appendJournal(JournalFile& j, std::string_view entry) {
  if (!journalOpen(j)) return ErrorCode::noFileOpen;
  if (const int err = j.syncer ? j.syncer->failed() : 0; err != 0) return writeErrorFromErrno(err);
  if (ErrorCode err = writeEveryByte(j.lock.fd, entry); err != ErrorCode::none) return err;
  if (j.syncer) j.syncer->written();
  return ErrorCode::none;
}

void removeJournal(JournalFile& j) {
  if (j.syncer) j.syncer->halt(false);
  j.syncer.reset();
  if (journalOpen(j) && stillNamed(j.lock.fd, j.path) && ::unlink(j.path.c_str()) == 0) {
    // Else a power cut may bring the journal back, and the next load rescues what a save holds.
    syncDirectory(parentOf(j.path), writeCalls().syncDirectory);
  }
  releaseLock(j.lock);
  j.path.clear();
}

ErrorCode takeJournal(JournalFile& j, const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ErrorCode::fileNotFound : diskErrorFromErrno(errno);
  FileLock lock;
  if (ErrorCode err = lockDescriptor(fd, lock); err != ErrorCode::none) return err;
  struct stat st {};
  if (::fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode) || !stillNamed(lock.fd, path)) return ErrorCode::fileNotFound;
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(lock.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return diskErrorFromErrno(errno);
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  removeJournal(j);
  bytes = std::move(data);
  j.lock = std::move(lock);
  j.path = path;
  j.syncer = std::make_unique<JournalSyncer>(j.lock.fd, parentOf(path));
  return ErrorCode::none;
}

ErrorCode cutJournal(JournalFile& j, std::size_t length) {
  if (!journalOpen(j)) return ErrorCode::noFileOpen;
  if (::ftruncate(j.lock.fd, static_cast<off_t>(length)) != 0) return writeErrorFromErrno(errno);
  if (::lseek(j.lock.fd, 0, SEEK_END) < 0) return diskErrorFromErrno(errno);
  if (j.syncer) j.syncer->written();
  return ErrorCode::none;
}

namespace {

// The entries of dir whose names `wanted` takes, as host paths in name order.
std::vector<std::string> entriesWhere(const std::string& dir, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> found;
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return found;
  while (dirent* de = ::readdir(dp)) {
    if (wanted(de->d_name)) found.push_back(joinHost(dir, de->d_name));
  }
  ::closedir(dp);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> newDatabaseJournals(const std::string& dir) {
  return entriesWhere(dir, [](std::string_view name) {
    return name.size() > newPrefix.size() + suffix.size() && name.starts_with(newPrefix) && name.ends_with(suffix);
  });
}

std::vector<std::string> journalsWithoutFile(const std::string& dir) {
  return entriesWhere(dir, [&](std::string_view name) {
    if (name.size() <= 1 + suffix.size() || !name.starts_with('.') || !name.ends_with(suffix) ||
        name.starts_with(newPrefix)) {
      return false;
    }
    // ".KUNDEN.kvt-journal" belongs to "KUNDEN.kvt": anything under that name is the load's to judge.
    const std::string file = joinHost(dir, std::string(name.substr(1, name.size() - 1 - suffix.size())) + ".kvt");
    struct stat st{};
    return ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
  });
}

ErrorCode writeRescueFile(const std::string& dir, const std::string& stem, std::string_view bytes, bool readOnly,
                          std::string& name) {
  // Written under the save's own temporary name and lock: a rescue that is killed leaves what
  // the next save's cleanup takes away.
  std::string temp = joinHost(dir, ".karvento-XXXXXX");
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return writeErrorFromErrno(errno);
  FileLock lock;
  lockDescriptor(fd, lock);
  const mode_t umaskNow = ::umask(022);
  ::umask(umaskNow);
  mode_t mode = 0666 & ~umaskNow;
  if (readOnly) mode &= ~static_cast<mode_t>(0222);
  ErrorCode err = writeEveryByte(lock.fd, bytes);
  if (err == ErrorCode::none && writeCalls().sync(lock.fd) != 0) err = writeErrorFromErrno(errno);
  if (err == ErrorCode::none && ::fchmod(lock.fd, mode) != 0) err = writeErrorFromErrno(errno);
  for (int n = 1; err == ErrorCode::none; ++n) {
    std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".kvt";
    if (::link(temp.c_str(), joinHost(dir, candidate).c_str()) == 0) {
      name = std::move(candidate);
      break;
    }
    if (errno != EEXIST || n == 999) err = writeErrorFromErrno(errno);
  }
  ::unlink(temp.c_str());
  // The journal goes once this returns none: its rescue's name must be on the disk by then.
  // The file stays either way, a second copy where the disk is sick.
  if (err == ErrorCode::none) {
    if (const int synced = syncDirectory(dir, writeCalls().syncDirectory); lostWrites(synced)) {
      err = writeErrorFromErrno(synced);
    }
  }
  return err;
}

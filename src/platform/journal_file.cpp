#include "platform/journal_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/drive_names.h"
#include "platform/host_signals.h"
#include "platform/name_rules.h"
#include "platform/own_files.h"
#include "platform/safe_write.h"
#include "platform/write_calls.h"

using namespace diskNames;

namespace {

constexpr std::string_view newPrefix = ".karvento-neu-";
constexpr std::string_view suffix = ".kvt-journal";
constexpr std::string_view asideEnding = "-defekt";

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
      if (!nameDurable && !lostWrites(err)) err = syncDirectoryWith(dir, syncDir);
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
    size = other.size;
    mode = other.mode;
  }
  return *this;
}
JournalFile::~JournalFile() { syncer.reset(); }

std::string journalPathBeside(const std::string& hostPath) {
  return joinHost(parentDirectory(hostPath), "." + std::string(baseName(hostPath)) + std::string(journalEnding));
}

std::string journalPathElsewhere(const std::string& stateDirectory, const std::string& hostPath, bool make) {
  if (stateDirectory.empty()) return {};
  const std::string dir = joinHost(stateDirectory, "journal");
  if (!ownPrivateDirectory(stateDirectory, make) || !ownPrivateDirectory(dir, make)) return {};
  // The path's FNV-1a tells the files apart; the name, cut short, tells a person which it is.
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : hostPath) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const std::string name(baseName(hostPath).substr(0, 100));
  return joinHost(dir, "." + name + "-" + hex + std::string(journalEnding));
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
  struct stat st {};
  j.mode = ::fstat(lock.fd, &st) == 0 ? st.st_mode & 07777 : 0600;
  j.size = static_cast<std::int64_t>(head.size());
  j.lock = std::move(lock);
  j.path = std::move(path);
  j.syncer = std::make_unique<JournalSyncer>(j.lock.fd, parentDirectory(j.path));
  return ErrorCode::none;
}

// What lies at path, judged before it is opened: none when it is the run's own file.
ErrorCode judgeBeforeOpening(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? ErrorCode::fileNotFound : diskErrorFromErrno(errno);
  return isOwnFile(st) ? ErrorCode::none : ErrorCode::foreignFile;
}

// Opens the run's own file at path for reading and writing, never through a link nor waiting
// on a FIFO, and makes sure that what was opened is what was judged: foreignFile otherwise.
ErrorCode openOwn(const std::string& path, int& fd) {
  if (ErrorCode err = judgeBeforeOpening(path); err != ErrorCode::none) return err;
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ErrorCode::fileNotFound : errno == ELOOP ? ErrorCode::foreignFile : diskErrorFromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !isOwnFile(st) || !stillNamed(fd, path)) {
    ::close(fd);
    fd = -1;
    return ErrorCode::foreignFile;
  }
  return ErrorCode::none;
}

}  // namespace

ErrorCode beginJournal(JournalFile& j, const std::string& path, const std::string& databasePath,
                       std::string_view head) {
  struct stat st {};
  mode_t mode = S_IRUSR | S_IWUSR;
  // Never writable by others: the next load takes no journal that they could have written.
  if (::stat(databasePath.c_str(), &st) == 0) mode = (st.st_mode & 0644) | S_IRUSR | S_IWUSR;
  // An empty leftover of the run's own that nobody holds goes. One with entries stays, as one
  // that a live run holds does: only a load replays or rescues a journal, and nothing else
  // removes one unread. Nothing here reads one.
  for (int tries = 0; tries < 2; ++tries) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);  // not narrowed by the umask: as readable as the file, and no more
      return startWith(j, fd, path, head);
    }
    if (errno != EEXIST) return writeErrorFromErrno(errno);
    int old = -1;
    if (ErrorCode err = openOwn(path, old); err != ErrorCode::none) {
      if (err == ErrorCode::fileNotFound) continue;
      return err;
    }
    FileLock lock;
    if (ErrorCode err = lockDescriptor(old, lock); err != ErrorCode::none) return err;
    struct stat found {};
    if (::fstat(lock.fd, &found) != 0 || found.st_size > 0) return ErrorCode::fileInUse;
    if (stillNamed(lock.fd, path)) ::unlink(path.c_str());
  }
  return ErrorCode::fileInUse;
}

std::string journalOf(const DiskAndPrinter& d, std::string_view name, bool& live) {
  std::string file;
  if (existingFile(d, name, file) != ErrorCode::none) return {};
  std::string path = journalPathBeside(canonicalPath(file));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !isOwnFile(st)) {  // no load would take it
    ::close(fd);
    return {};
  }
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
    syncDirectoryWith(parentDirectory(j.path), writeCalls().syncDirectory);
  }
  releaseLock(j.lock);
  j.path.clear();
}

ErrorCode markJournal(JournalFile& j, std::string_view entry) {
  if (!journalOpen(j)) return ErrorCode::noFileOpen;
  if (ErrorCode err = writeEveryByte(j.lock.fd, entry); err != ErrorCode::none) return err;
  if (j.syncer) j.syncer->written();
  return ErrorCode::none;
}

ErrorCode takeJournal(JournalFile& j, const std::string& path, std::int64_t maxBytes,
                      const std::function<bool(std::string_view)>& read) {
  int fd = -1;
  if (ErrorCode err = openOwn(path, fd); err != ErrorCode::none) return err;
  FileLock lock;
  if (ErrorCode err = lockDescriptor(fd, lock); err != ErrorCode::none) return err;
  struct stat st {};
  if (::fstat(lock.fd, &st) != 0 || !stillNamed(lock.fd, path)) return ErrorCode::fileNotFound;
  const bool tooLarge = st.st_size > maxBytes;
  if (!tooLarge) {
    std::string piece(std::size_t{1} << 16, '\0');
    for (;;) {
      const ssize_t n = ::read(lock.fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return diskErrorFromErrno(errno);
      if (n == 0 || !read(std::string_view(piece.data(), static_cast<std::size_t>(n)))) break;
    }
  }
  removeJournal(j);
  j.lock = std::move(lock);
  j.path = path;
  j.size = st.st_size;
  j.mode = st.st_mode & 07777;
  j.syncer = std::make_unique<JournalSyncer>(j.lock.fd, parentDirectory(path));
  return tooLarge ? ErrorCode::damagedFile : ErrorCode::none;
}

ErrorCode takeJournal(JournalFile& j, const std::string& path, std::string& bytes) {
  std::string data;
  const ErrorCode err = takeJournal(j, path, INT64_MAX, [&](std::string_view piece) {
    data += piece;
    return true;
  });
  if (err == ErrorCode::none) bytes = std::move(data);
  return err;
}

ErrorCode moveJournalAside(JournalFile& j, std::string& name) {
  if (!journalOpen(j)) return ErrorCode::noFileOpen;
  if (j.syncer) j.syncer->halt(true);
  j.syncer.reset();
  const std::string dir = parentDirectory(j.path);
  const std::string base = std::string(baseName(j.path)) + std::string(asideEnding);
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = base + (n == 1 ? "" : "-" + std::to_string(n));
    const std::string to = joinHost(dir, candidate);
    int err = writeCalls().rename(j.path.c_str(), to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      err = ::link(j.path.c_str(), to.c_str()) == 0 ? 0 : errno;
      if (err == 0) ::unlink(j.path.c_str());
    }
    if (err == EEXIST) continue;
    if (err != 0) return writeErrorFromErrno(err);
    syncDirectoryWith(dir, writeCalls().syncDirectory);
    releaseLock(j.lock);
    j.path.clear();
    name = std::move(candidate);
    return ErrorCode::none;
  }
  return writeErrorFromErrno(EEXIST);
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
    return name.size() > newPrefix.size() + suffix.size() && name.starts_with(newPrefix) &&
           !databaseOfJournal(name).empty();
  });
}

std::vector<std::string> journalsWithoutFile(const std::string& dir) {
  return entriesWhere(dir, [&](std::string_view name) {
    const std::string_view file = databaseOfJournal(name);
    if (file.empty() || name.starts_with(newPrefix)) return false;
    // ".KUNDEN.KVT-journal" belongs to "KUNDEN.KVT": anything under that name is the load's to judge.
    struct stat st{};
    return ::lstat(joinHost(dir, std::string(file)).c_str(), &st) != 0 && errno == ENOENT;
  });
}

std::vector<LeftJournal> journalsElsewhereWithoutFile(const std::string& stateDirectory, const std::string& dir) {
  std::vector<LeftJournal> found;
  // A look makes nothing, and looks only into a place of the user's alone.
  const std::string probe = journalPathElsewhere(stateDirectory, joinHost(dir, "x"), false);
  if (probe.empty()) return found;
  for (std::string& path : entriesWhere(parentDirectory(probe), [](std::string_view) { return true; })) {
    // ".KUNDEN.kvt-0123456789abcdef-journal": the file's name, then its path's hash.
    const std::string_view name = baseName(path);
    constexpr std::size_t hashPart = 17;
    if (!name.starts_with('.') || name.size() <= 1 + hashPart + journalEnding.size() || !name.ends_with(journalEnding)) {
      continue;
    }
    std::string file(name.substr(1, name.size() - 1 - hashPart - journalEnding.size()));
    const std::string host = canonicalPath(joinHost(dir, file));
    // Only a journal of a file of dir has this name: another directory's, or one whose name was
    // cut short, has another hash.
    if (journalPathElsewhere(stateDirectory, host, false) != path) continue;
    struct stat st {};
    if (::lstat(host.c_str(), &st) == 0 || errno != ENOENT) continue;
    found.push_back({std::move(path), std::move(file)});
  }
  return found;
}

ErrorCode writeRescueFile(const std::string& dir, const std::string& stem, std::string_view bytes, unsigned mode,
                          bool readOnly, std::string& name) {
  // Written under the save's own temporary name and lock: a rescue that is killed leaves what
  // the next save's cleanup takes away. The journal goes once this returns none: its rescue's
  // name is on the disk by then.
  mode_t m = (mode & 0644) | S_IRUSR;
  if (readOnly) m &= ~static_cast<mode_t>(0222);
  return writeNewFile(dir, m, bytes, [&](int n) {
    return n > 999 ? std::string() : stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".kvt";
  }, name);
}

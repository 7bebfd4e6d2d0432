#include "platform/write_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/name_rules.h"
#include "platform/unfinished_write.h"
#include "platform/write_calls.h"

namespace {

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

}  // namespace

ErrorCode makeTemporary(const std::string& dir, std::string& temp, FileLock& file) {
  removeLeftovers(dir);
  // A cleaner of another run that came between a file's creation and its lock has removed it (it
  // has no links then), and another is made.
  for (int tries = 0; !isLocked(file); ++tries) {
    if (tries == 10) return ErrorCode::fileInUse;
    std::string made = joinHost(dir, ".karvento-XXXXXX");  // hidden from every listing
    int fd = writeCalls().createTemporary(made.data(), O_CLOEXEC);
    if (fd < 0) return writeErrorFromErrno(errno);
    noteUnfinishedWrite(made.c_str());
    FileLock lock;
    if (lockDescriptor(fd, lock) != ErrorCode::none) continue;
    struct stat own {};
    if (::fstat(lock.fd, &own) != 0 || own.st_nlink == 0) continue;
    temp = std::move(made);
    file = std::move(lock);
  }
  return ErrorCode::none;
}

ErrorCode flushTemporary(const FileLock& file) {
  const WriteCalls& host = writeCalls();
  if (host.sync(file.fd) != 0) return writeErrorFromErrno(errno);
  const int second = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (second < 0) return writeErrorFromErrno(errno);
  if (host.close(second) != 0) return writeErrorFromErrno(errno);
  return ErrorCode::none;
}

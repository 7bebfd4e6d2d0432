// Files read whole, and the database files that a run owns.
#include "platform/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/disk.h"
#include "platform/drive_names.h"
#include "platform/large_buffers.h"

using namespace diskNames;

namespace {

// Reads an open regular file whole into bytes (the descriptor stays open).
ErrorCode readDescriptor(int fd, std::string& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ErrorCode::fileNotFound;
  // Read straight into the string, sized by the file; a file that grows meanwhile grows it.
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  preferLargePages(data.data(), data.capacity());
  populateLargeBuffer(data.data(), data.capacity());
  data.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() + data.size() / 2 + 65536);
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return diskErrorFromErrno(errno);
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  bytes = std::move(data);
  return ErrorCode::none;
}

}  // namespace

OwnedFile* heldFile(DiskAndPrinter& d, const FileIdentity& identity) {
  if (ownsFile(d.owned.lock, identity)) return &d.owned;
  if (ownsFile(d.source.lock, identity)) return &d.source;
  return nullptr;
}

ErrorCode readWholeFile(DiskAndPrinter& d, std::string_view name, std::string& bytes) {
  std::string path;
  if (ErrorCode err = existingFile(d, name, path); err != ErrorCode::none) return err;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return diskErrorFromErrno(errno);
  ErrorCode err = readDescriptor(fd, bytes);
  ::close(fd);
  return err;
}

ErrorCode readOwnedFile(DiskAndPrinter& d, std::string_view name, std::string& bytes, OwnedFile& claim) {
  std::string path;
  if (ErrorCode err = existingFile(d, name, path); err != ErrorCode::none) return err;
  claim = OwnedFile{};
  claim.hostPath = canonicalPath(path);
  // A file this run owns already is read as it is: a second lock of ours would conflict.
  if (heldFile(d, identityOfPath(path)) != nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return diskErrorFromErrno(errno);
    claim.lock.identity = identityOf(fd);
    ErrorCode err = readDescriptor(fd, bytes);
    ::close(fd);
    return err;
  }
  if (ErrorCode err = lockPath(path, claim.lock); err != ErrorCode::none) return err;
  // Read through the locked descriptor: what is read is the file that is locked.
  if (::lseek(claim.lock.fd, 0, SEEK_SET) != 0) return diskErrorFromErrno(errno);
  ErrorCode err = readDescriptor(claim.lock.fd, bytes);
  claim.lock.identity = identityOf(claim.lock.fd);
  return err;
}

void ownFile(DiskAndPrinter& d, OwnedFile&& claim) {
  if (OwnedFile* held = isLocked(claim.lock) ? nullptr : heldFile(d, claim.lock.identity)) {
    held->lock.identity = claim.lock.identity;  // an owned file, read again
    held->hostPath = std::move(claim.hostPath);
    if (held != &d.owned) d.owned = std::move(*held);
  } else {
    d.owned = std::move(claim);
  }
  d.owned.loaded = true;
  d.source = OwnedFile{};
}

ErrorCode holdFile(DiskAndPrinter& d, std::string_view name) {
  std::string path;
  if (ErrorCode err = existingFile(d, name, path); err != ErrorCode::none) return err;
  if (heldFile(d, identityOfPath(path)) != nullptr) return ErrorCode::none;
  OwnedFile claim;
  claim.hostPath = canonicalPath(path);
  if (ErrorCode err = lockPath(path, claim.lock); err != ErrorCode::none) return err;
  d.owned = std::move(claim);
  return ErrorCode::none;
}

void releaseOwnedFile(DiskAndPrinter& d) {
  d.owned = OwnedFile{};
  d.source = OwnedFile{};
}

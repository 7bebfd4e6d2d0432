// Files read whole, and the database files that a run owns.
#include "platform/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/drive_names.h"
#include "platform/large_buffers.h"
#include "platform/processors.h"

using namespace diskNames;

namespace {

// A large file is read in parts side by side: copying tens of megabytes out of the page cache
// is most of a read. Returns how much was read from the start, and leaves the descriptor's
// offset there; 0 when a part came short (the file shrank) or failed, for the plain read to
// say what it finds.
std::size_t readInParts(int fd, char* into, std::size_t size) {
  constexpr std::size_t perPart = std::size_t{4} << 20;
  const unsigned parts = std::min<unsigned>({usableProcessors(), 8u, static_cast<unsigned>(size / perPart)});
  if (parts < 2) return 0;
  std::vector<char> whole(parts, 0);
  runInParts(parts, [&](unsigned i) {
    std::size_t at = size * i / parts;
    const std::size_t end = size * (i + 1) / parts;
    while (at < end) {
      const ssize_t n = ::pread(fd, into + at, end - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
    whole[i] = 1;
  });
  const bool all = std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; });
  if (!all || ::lseek(fd, static_cast<off_t>(size), SEEK_SET) != static_cast<off_t>(size)) {
    ::lseek(fd, 0, SEEK_SET);
    return 0;
  }
  return size;
}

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
  std::size_t used = readInParts(fd, data.data(), static_cast<std::size_t>(st.st_size));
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

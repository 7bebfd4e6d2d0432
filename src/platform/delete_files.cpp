// Deleting the files a name or mask reaches, never one that another run holds.
#include "platform/delete_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/disk.h"
#include "platform/drive_names.h"
#include "platform/owned_file.h"

using namespace diskNames;

ErrorCode deleteFiles(DiskAndPrinter& d, std::string_view name) {
  if (name.empty()) return ErrorCode::misusedCall;
  Place p;
  std::vector<Match> matches;
  if (ErrorCode err = reachedFiles(d, name, Foreign::left, p, matches); err != ErrorCode::none) return err;
  int deleted = 0;
  for (const Match& m : matches) {
    std::string path = joinHost(p.hostDir, m.host);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return diskErrorFromErrno(errno);
    }
    // Held by another run: refused before its protection is looked at, so nothing changes.
    OwnedFile* ours = heldFile(d, identityOfPath(path));
    FileLock lock;
    if (!ours) {
      ErrorCode err = lockPath(path, lock);
      if (err == ErrorCode::fileNotFound) continue;  // gone meanwhile
      if (err == ErrorCode::fileInUse) return err;
    }
    if ((st.st_mode & S_IWUSR) == 0) return ErrorCode::fileProtected;
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return diskErrorFromErrno(errno);
    }
    // The lock goes with the file, its path stays: a file that someone else puts under that name
    // later is not this run's to overwrite.
    if (ours != nullptr) releaseLock(ours->lock);
    ++deleted;
  }
  return deleted == 0 ? ErrorCode::fileNotFound : ErrorCode::none;
}

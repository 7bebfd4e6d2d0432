// The read-only attribute of DOS as the owner's write permission.
#include "platform/read_only.h"

#include <sys/stat.h>

#include "platform/disk.h"
#include "platform/drive_names.h"

using namespace diskNames;

ErrorCode setReadOnly(DiskAndPrinter& d, std::string_view name, bool on) {
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  if (!e.found || !S_ISREG(e.st.st_mode)) return ErrorCode::fileNotFound;
  mode_t mode = e.st.st_mode & 07777;
  // Turning it on clears all three write bits, so 0664 becomes 0444; turning it off sets only the
  // owner's, so 0444 becomes 0644 and the group's is not restored.
  mode = on ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  const std::string path = joinHost(p.hostDir, e.host);
  if (::chmod(path.c_str(), mode) != 0) return diskErrorFromErrno(errno);
  // Reached only once chmod has succeeded, so a failure keeps the earlier record. e.st predates
  // the chmod and still holds the old mode.
  if (!on) {
    d.lifted.file = identityOfPath(path);
    d.lifted.mode = e.st.st_mode & 07777;
  }
  return ErrorCode::none;
}

bool isReadOnly(DiskAndPrinter& d, std::string_view name) {
  Place p;
  Entry e;
  if (resolveFileName(d, name, p, e) != ErrorCode::none) return false;
  return e.found && S_ISREG(e.st.st_mode) && (e.st.st_mode & S_IWUSR) == 0;
}

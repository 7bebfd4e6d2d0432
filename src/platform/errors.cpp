// The host's errno values as the program's error numbers.
#include "platform/errors.h"

#include <cerrno>

ErrorCode diskErrorFromErrno(int err) {
  switch (err) {
    case 0: return ErrorCode::none;
    case ENOENT:
    // A directory under the name counts as no file there, the same answer lockPath gives for one.
    case EISDIR: return ErrorCode::fileNotFound;
    case ENOTDIR: return ErrorCode::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY: return ErrorCode::permissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorCode::diskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ELOOP: return ErrorCode::badFileName;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EHOSTDOWN: return ErrorCode::driveNotReady;
    case EMEDIUMTYPE:
    case EUCLEAN:
    case EBADMSG: return ErrorCode::mediumError;
    case EEXIST: return ErrorCode::fileProtected;
    default: return ErrorCode::ioError;  // EIO and whatever else the host can say
  }
}

ErrorCode writeErrorFromErrno(int err) {
  // Only ENOENT differs from the table above, 76 instead of 53; a full disk (ENOSPC) still gives
  // 61.
  return err == ENOENT ? ErrorCode::pathNotFound : diskErrorFromErrno(err);
}

ErrorCode renameErrorFromErrno(int err) {
  // These must be tested before the fallback, which would turn EISDIR into fileNotFound (53) and
  // ENOTEMPTY into ioError (57); EEXIST would come out as 75 either way.
  if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) return ErrorCode::fileProtected;
  return writeErrorFromErrno(err);
}

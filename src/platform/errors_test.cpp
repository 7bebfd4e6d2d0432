/*
 * Feeds sample errno constants straight to diskErrorFromErrno and compares the results, so no disk
 * or fixture is needed.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(Errors, ErrnoMapping) {
  EXPECT_EQ(diskErrorFromErrno(ENOENT), ErrorCode::fileNotFound);
  EXPECT_EQ(diskErrorFromErrno(ENOTDIR), ErrorCode::pathNotFound);
  for (int e : {ENOSPC, EDQUOT, EFBIG}) EXPECT_EQ(diskErrorFromErrno(e), ErrorCode::diskFull);
  for (int e : {EACCES, EPERM, EROFS}) EXPECT_EQ(diskErrorFromErrno(e), ErrorCode::permissionDenied);
  // EIO has no case of its own, so this goes through the default branch.
  EXPECT_EQ(diskErrorFromErrno(EIO), ErrorCode::ioError);
  for (int e : {ENAMETOOLONG, EINVAL}) EXPECT_EQ(diskErrorFromErrno(e), ErrorCode::badFileName);
}

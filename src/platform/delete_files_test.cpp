/*
 * Checks which files a name or mask deletes and where deletion stops. Each test fills the
 * temporary drive, calls deleteFiles, and compares the returned code with the entries left on the
 * host, hidden ones included.
 */
#include "platform/delete_files.h"

#include <gtest/gtest.h>

#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/read_only.h"

using DeleteFiles = DiskFixture;

TEST_F(DeleteFiles, EveryMatch) {
  // The hidden .h.tmp and the directory dir.tmp both fit the mask but must survive, since a mask
  // reaches only regular files that are not hidden.
  for (const char* f : {"a.tmp", "B.TMP", "keep.txt", ".h.tmp", "dir.tmp/in"}) put(f, "x");
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::none);
  EXPECT_EQ(entries(), (Names{".h.tmp", "dir.tmp", "keep.txt"}));
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::fileNotFound);
  EXPECT_EQ(deleteFiles(d, ""), ErrorCode::misusedCall);
  EXPECT_EQ(deleteFiles(d, "nope.txt"), ErrorCode::fileNotFound);
  // A plain name that finds a directory counts as no match.
  EXPECT_EQ(deleteFiles(d, "dir.tmp"), ErrorCode::fileNotFound);
  EXPECT_EQ(deleteFiles(d, "nodir\\*.tmp"), ErrorCode::pathNotFound);
  EXPECT_EQ(deleteFiles(d, "Q:*.tmp"), ErrorCode::unknownDrive);
  EXPECT_EQ(deleteFiles(d, "KEEP.TXT"), ErrorCode::none);
  EXPECT_EQ(entries(), (Names{".h.tmp", "dir.tmp"}));
}

TEST_F(DeleteFiles, StopsAtAReadOnlyFile) {
  for (const char* f : {"a.tmp", "b.tmp", "c.tmp"}) put(f, "x");
  ASSERT_EQ(setReadOnly(d, "b.tmp", true), ErrorCode::none);
  // Matches go in name order: a.tmp is already gone when b.tmp stops the run, and c.tmp is not
  // reached.
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::fileProtected);
  EXPECT_EQ(entries(), (Names{"b.tmp", "c.tmp"}));
  EXPECT_EQ(deleteFiles(d, "B.TMP"), ErrorCode::fileProtected);
  ASSERT_EQ(setReadOnly(d, "b.tmp", false), ErrorCode::none);
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::none);
  EXPECT_EQ(entries(), Names{});
}

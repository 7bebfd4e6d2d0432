/*
 * Sets and lifts the read-only attribute on files of the fixture's directory, and checks the mode
 * bits together with what saving and deleting then answer. The first test is one sequence in which
 * each step relies on the mode left by the step before. The second covers names that reach no
 * regular file.
 */
#include "platform/read_only.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/delete_files.h"
#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/safe_write.h"

using ReadOnly = DiskFixture;

TEST_F(ReadOnly, RefusedByTheLayerEvenForRoot) {
  // The tests run as root here, whom the mode bits do not stop: the layer checks them itself.
  put("x.kvt", "alt");
  ::chmod(path("x.kvt").c_str(), 0664);
  EXPECT_FALSE(isReadOnly(d, "x.kvt"));
  ASSERT_EQ(setReadOnly(d, "X.KVT", true), ErrorCode::none);
  EXPECT_EQ(mode("x.kvt"), 0444u);
  EXPECT_TRUE(isReadOnly(d, "x.kvt"));
  // prepareWrite finds the owner's write bit clear and, with no password given, returns before it
  // makes a temporary file.
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::fileProtected);
  EXPECT_EQ(get("x.kvt"), "alt");
  EXPECT_EQ(entries(), Names{"x.kvt"});  // nothing written beside it
  EXPECT_EQ(deleteFiles(d, "x.kvt"), ErrorCode::fileProtected);
  ASSERT_EQ(setReadOnly(d, "x.kvt", false), ErrorCode::none);
  EXPECT_EQ(mode("x.kvt"), 0644u);
  EXPECT_FALSE(isReadOnly(d, "x.kvt"));
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "neu");
  // The save puts a new file in place, which takeMode gave the replaced one's 0644.
  EXPECT_EQ(mode("x.kvt"), 0644u);
}

TEST_F(ReadOnly, Errors) {
  mkdir("dir.kvt");
  EXPECT_EQ(setReadOnly(d, "*.kvt", true), ErrorCode::badFileName);
  EXPECT_EQ(setReadOnly(d, "x?.kvt", false), ErrorCode::badFileName);
  EXPECT_EQ(setReadOnly(d, "", true), ErrorCode::badFileName);
  EXPECT_EQ(setReadOnly(d, "missing.kvt", true), ErrorCode::fileNotFound);
  // The directory is found, but it fails the S_ISREG test.
  EXPECT_EQ(setReadOnly(d, "dir.kvt", true), ErrorCode::fileNotFound);
  EXPECT_EQ(setReadOnly(d, "nodir\\x.kvt", true), ErrorCode::pathNotFound);
  EXPECT_FALSE(isReadOnly(d, "missing.kvt"));
  EXPECT_FALSE(isReadOnly(d, "dir.kvt"));
}

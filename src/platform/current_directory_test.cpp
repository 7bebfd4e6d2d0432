/*
 * Checks the current drive and the directory kept for each drive, on temporary host directories.
 * Each test sets up drives, changes drive or directory, and then reads the result back through
 * currentDirectory or by reading a file with a relative name. The cases cover error codes,
 * separate directories per drive, ".." at the root, and directories that are missing or vanish. A
 * failed change must leave the earlier state as it was.
 */
#include "platform/current_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/owned_file.h"
#include "platform/safe_write.h"
#include "platform/settings.h"

using CurrentDirectory = DiskFixture;

TEST_F(CurrentDirectory, ChangeDriveErrors) {
  DiskSettings s;
  // X is a known drive whose host directory is missing. initDisk accepts it; the drive check finds
  // the gap at each use and gives driveNotReady.
  s.drives = {{'C', root}, {'X', path("no-such-dir")}};
  s.workingDirectory = root;
  initDisk(d, s);
  EXPECT_EQ(changeDrive(d, ""), ErrorCode::misusedCall);
  EXPECT_EQ(changeDrive(d, "Q"), ErrorCode::pathNotFound);
  EXPECT_EQ(changeDrive(d, "1"), ErrorCode::pathNotFound);
  // The lower-case letter is raised to X before the lookup, so the error comes from the missing
  // directory, not from an unknown drive.
  EXPECT_EQ(changeDrive(d, "x"), ErrorCode::driveNotReady);
  EXPECT_EQ(d.currentDrive, 'C');
  std::string bytes;
  // File operations report unknownDrive for Q, whereas changeDrive and changeDirectory turn the
  // same error into pathNotFound.
  EXPECT_EQ(readWholeFile(d, "Q:\\A.KVT", bytes), ErrorCode::unknownDrive);
  EXPECT_EQ(readWholeFile(d, "X:A.KVT", bytes), ErrorCode::driveNotReady);
  EXPECT_EQ(writeWholeFile(d, "Q:A.KVT", "x"), ErrorCode::unknownDrive);
  EXPECT_EQ(changeDirectory(d, "X:\\."), ErrorCode::driveNotReady);
  EXPECT_EQ(changeDirectory(d, "Q:\\."), ErrorCode::pathNotFound);
}

TEST_F(CurrentDirectory, EachDriveKeepsItsOwnDirectory) {
  mkdir("d/Sub/deeper");
  mkdir("c1");
  DiskSettings s;
  // D's root lies inside C's, so the same host directory can be reached through both drives.
  s.drives = {{'C', root}, {'D', path("d")}};
  s.workingDirectory = root;
  initDisk(d, s);
  EXPECT_EQ(changeDirectory(d, "c1\\."), ErrorCode::none);
  // A drive in the path changes that drive's directory, not the current drive.
  EXPECT_EQ(changeDirectory(d, "D:SUB\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\c1");
  EXPECT_EQ(changeDrive(d, "D"), ErrorCode::none);
  // SUB was asked for, but the directory is kept as the host spells it, because resolve stores the
  // name of the entry it found.
  EXPECT_EQ(currentDirectory(d), "D:\\Sub");
  // A path without a leading separator starts at the directory kept for D, here Sub.
  EXPECT_EQ(changeDirectory(d, "DEEPER\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "D:\\Sub\\deeper");
  EXPECT_EQ(changeDirectory(d, "\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "D:\\");
  EXPECT_EQ(changeDrive(d, "C"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\c1");
  put("d/Sub/deeper/f.txt", "tief");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "D:\\sub\\deeper\\F.TXT", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "tief");
}

TEST_F(CurrentDirectory, DotDotAndTheRootClamp) {
  mkdir("a/b");
  put("top.txt", "oben");
  EXPECT_EQ(changeDirectory(d, "a\\b\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a\\b");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "..\\..\\top.txt", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "oben");
  // ".." at the root stays at the root: the host's parent of the drive is never reached.
  EXPECT_EQ(readWholeFile(d, "..\\..\\..\\..\\top.txt", bytes), ErrorCode::none);
  // The reads above left the current directory at a\b, so one ".." leads to a.
  EXPECT_EQ(changeDirectory(d, "..\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a");
  EXPECT_EQ(changeDirectory(d, "..\\..\\..\\..\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\");
  // The leading backslash starts at the root, ".." has nothing to remove there, "." is skipped,
  // and a and b remain.
  EXPECT_EQ(changeDirectory(d, "\\..\\a\\.\\b"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a\\b");
  EXPECT_EQ(changeDirectory(d, "/"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\");
  // The host name of the drive's own root. If ".." climbed above the drive, this path would come
  // back in and find top.txt; as it stays at the root, a subdirectory of that name is looked for
  // and not found.
  std::string outside = std::filesystem::path(root).filename().string();
  EXPECT_EQ(readWholeFile(d, "..\\" + outside + "\\top.txt", bytes), ErrorCode::pathNotFound);
}

// The paths end in "\." and every part is looked up as a directory, so top.txt is found but
// refused as a regular file. The kept directory is written only after the whole path resolves, so
// it is still a.
TEST_F(CurrentDirectory, ChangeDirectoryToWhatIsNoDirectory) {
  mkdir("a");
  put("top.txt", "x");
  EXPECT_EQ(changeDirectory(d, "a\\."), ErrorCode::none);
  EXPECT_EQ(changeDirectory(d, "nope\\."), ErrorCode::pathNotFound);
  EXPECT_EQ(changeDirectory(d, "\\top.txt\\."), ErrorCode::pathNotFound);
  EXPECT_EQ(currentDirectory(d), "C:\\a");
}

TEST_F(CurrentDirectory, TheCurrentDirectoryVanishing) {
  mkdir("a/b");
  put("a/x.txt", "x");
  EXPECT_EQ(changeDirectory(d, "a\\b\\."), ErrorCode::none);
  std::filesystem::remove(path("a/b"));
  std::string bytes;
  // The kept path a\b is looked up again for each name, and b is no longer there.
  EXPECT_EQ(readWholeFile(d, "y.txt", bytes), ErrorCode::pathNotFound);
  EXPECT_EQ(readWholeFile(d, "..\\x.txt", bytes), ErrorCode::none);  // worked out by name
  // ".." takes b off the list before any directory is looked up, so the missing b does no harm and
  // only a has to exist.
  EXPECT_EQ(changeDirectory(d, "..\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a");
}

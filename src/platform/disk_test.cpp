/*
 * Checks how initDisk turns the host's working directory into a start drive and a current
 * directory on it. The tests cover nested drive roots, a path with an umlaut, and a working
 * directory that lies on no drive.
 */
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/current_directory.h"
#include "platform/disk_test_util.h"
#include "platform/owned_file.h"
#include "platform/settings.h"

using InitDisk = DiskFixture;

// The roots of C and D both hold the working directory; D wins as the deeper one, and what lies
// below its root, briefe, becomes its current directory.
TEST_F(InitDisk, StartDriveIsTheDeepestRootHoldingTheWorkingDirectory) {
  mkdir("home/anna/briefe");
  mkdir("other");
  DiskSettings s;
  s.drives = {{'C', root}, {'D', path("home/anna")}, {'E', path("other")}};
  s.workingDirectory = path("home/anna/briefe");
  initDisk(d, s);
  EXPECT_EQ(d.currentDrive, 'D');
  EXPECT_EQ(currentDirectory(d), "D:\\briefe");
  EXPECT_EQ(changeDrive(d, "c"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\");  // other drives start at their root
  EXPECT_EQ(changeDrive(d, "E:"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "E:\\");
  EXPECT_EQ(changeDrive(d, "D"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "D:\\briefe");
}

TEST_F(InitDisk, WorkingDirectoryBelowTheRootWithUmlauts) {
  mkdir("Daten/Müll");
  init("Daten/Müll");
  EXPECT_EQ(d.currentDrive, 'C');
  // The host's ü is kept as the single byte 81, and the relative read below must find its way back
  // to the UTF-8 directory name.
  EXPECT_EQ(currentDirectory(d), "C:\\Daten\\M\x81ll");
  put("Daten/Müll/x.kvt", "x");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "X.KVT", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "x");
}

// "/" lies above the temporary root and so on no drive, which leaves C current with an empty path.
TEST_F(InitDisk, WorkingDirectoryOnNoDriveStartsAtTheRootOfC) {
  DiskSettings s;
  s.drives = {{'C', root}};
  s.workingDirectory = "/";
  initDisk(d, s);
  EXPECT_EQ(currentDirectory(d), "C:\\");
}

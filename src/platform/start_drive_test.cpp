/*
 * Runs driveHolding over a table of roots and paths; none of the directories has to exist.
 */
#include "platform/start_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StartDrive, TheDriveHoldingTheWorkingDirectory) {
  struct Case {
    const char* name;
    std::map<char, std::string> roots;
    std::string path;
    char drive;
    std::string below;
  };
  // For "/home/an" the character of /home/anna after the root is "n" and not a slash, so D is
  // passed over and C at "/" holds the path. In the three-way tie A is taken first, C displaces
  // it, and D no longer displaces C.
  const std::vector<Case> cases = {
      {"C: at the host root", {{'C', "/"}}, "/home/anna", 'C', "home/anna"},
      {"the host root itself", {{'C', "/"}}, "/", 'C', ""},
      {"the deepest root wins", {{'C', "/"}, {'D', "/home"}, {'E', "/home/anna"}}, "/home/anna/post", 'E', "post"},
      {"a root is its own top", {{'C', "/"}, {'D', "/home/anna"}}, "/home/anna", 'D', ""},
      {"a root is held part by part", {{'C', "/"}, {'D', "/home/an"}}, "/home/anna", 'C', "home/anna"},
      {"C: wins a tie", {{'A', "/data"}, {'C', "/data"}, {'D', "/data"}}, "/data/x", 'C', "x"},
      {"then the first letter", {{'D', "/data"}, {'E', "/data"}}, "/data", 'D', ""},
      {"on no drive", {{'D', "/media/usb"}}, "/home/anna", 0, ""},
      {"no drives", {}, "/home", 0, ""},
      {"no working directory", {{'C', "/"}}, "", 0, ""},
      {"a relative path is on no drive", {{'C', "/"}}, "home", 0, ""},
  };
  for (const Case& c : cases) {
    const DrivePlace place = driveHolding(c.roots, c.path);
    // The row's name goes into the message, as all rows share these two lines.
    EXPECT_EQ(place.drive, c.drive) << c.name;
    EXPECT_EQ(place.below, c.below) << c.name;
  }
}

}  // namespace

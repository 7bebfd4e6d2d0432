/*
 * Checks which names a mask reaches and in what order, and how the listing steps through them.
 * matchingFiles gives the whole list at once, while firstMatch stores a list in the drive state
 * and nextMatch hands out its entries one by one. A name or mask that reaches nothing gives an
 * empty result, not an error.
 */
#include "platform/disk_listing.h"

#include <gtest/gtest.h>

#include "platform/current_directory.h"
#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/read_only.h"

using DiskListing = DiskFixture;

TEST_F(DiskListing, WholeNamesInNameOrderWithoutHiddenFilesOrDirectories) {
  for (const char* f : {"b.kvt", "A.kvt", "ab.kvt", "Über.kvt", "c.txt", "x.kvt.bak", ".hidden.kvt",
                        ".hid/in.kvt", "dir.kvt/in.kvt"}) {
    put(f, "x");
  }
  // The order is by code page byte, so A (41) comes before a (61), and Ü (9A) after the ASCII
  // letters.
  EXPECT_EQ(matchingFiles(d, "*.kvt"), (Names{"A.kvt", "ab.kvt", "b.kvt", "\x9A" "ber.kvt"}));
  EXPECT_EQ(matchingFiles(d, "*.KVT"), (Names{"A.kvt", "ab.kvt", "b.kvt", "\x9A" "ber.kvt"}));
  // "?" stands for exactly one character, so ab.kvt does not fit.
  EXPECT_EQ(matchingFiles(d, "?.kvt"), (Names{"A.kvt", "b.kvt"}));
  EXPECT_EQ(matchingFiles(d, "????.kvt"), (Names{"\x9A" "ber.kvt"}));  // Ü is one character
  EXPECT_EQ(matchingFiles(d, "*"),
            (Names{"A.kvt", "ab.kvt", "b.kvt", "c.txt", "x.kvt.bak", "\x9A" "ber.kvt"}));
  EXPECT_EQ(matchingFiles(d, "*kvt*"),
            (Names{"A.kvt", "ab.kvt", "b.kvt", "x.kvt.bak", "\x9A" "ber.kvt"}));
  // The mask holds ü (81) and the name Ü (9A); they match because both sides are case-folded.
  EXPECT_EQ(matchingFiles(d, "\x81*"), (Names{"\x9A" "ber.kvt"}));  // ü*
  EXPECT_EQ(matchingFiles(d, "a*"), (Names{"A.kvt", "ab.kvt"}));
  EXPECT_EQ(matchingFiles(d, "*b*"), (Names{"ab.kvt", "b.kvt", "x.kvt.bak", "\x9A" "ber.kvt"}));
  // The mask needs two dots, which only x.kvt.bak has.
  EXPECT_EQ(matchingFiles(d, "*.*.*"), (Names{"x.kvt.bak"}));
  EXPECT_EQ(matchingFiles(d, "nichts*"), Names{});
  EXPECT_EQ(matchingFiles(d, "B.KVT"), Names{"b.kvt"});
  EXPECT_EQ(matchingFiles(d, "dir.kvt"), Names{});
  EXPECT_EQ(matchingFiles(d, ""), Names{});
}

TEST_F(DiskListing, FirstAndNextMatch) {
  for (const char* f : {"b.kvt", "a.kvt", "c.kvt"}) put(f, "x");
  setReadOnly(d, "b.kvt", true);  // read-only files are listed too
  EXPECT_EQ(firstMatch(d, "*.kvt"), "a.kvt");
  EXPECT_EQ(nextMatch(d), "b.kvt");
  EXPECT_EQ(nextMatch(d), "c.kvt");
  EXPECT_EQ(nextMatch(d), "");
  // The index stays at the end of the list, so asking again still gives an empty name.
  EXPECT_EQ(nextMatch(d), "");
  // A new firstMatch replaces the old list and starts again at its first entry.
  EXPECT_EQ(firstMatch(d, "c*"), "c.kvt");
  EXPECT_EQ(nextMatch(d), "");
  EXPECT_EQ(firstMatch(d, "z*"), "");
}

TEST_F(DiskListing, OtherDirectoriesAndFailuresGiveLists) {
  put("Sub/x.kvt", "x");
  put("Sub/y.kvt", "y");
  EXPECT_EQ(matchingFiles(d, "sub\\*.kvt"), (Names{"x.kvt", "y.kvt"}));
  EXPECT_EQ(matchingFiles(d, "C:\\SUB\\y*"), (Names{"y.kvt"}));
  EXPECT_EQ(matchingFiles(d, "nodir\\*"), Names{});
  EXPECT_EQ(matchingFiles(d, "Q:*"), Names{});
  EXPECT_EQ(changeDirectory(d, "sub\\."), ErrorCode::none);
  // A mask without a path lists the drive's current directory, now Sub.
  EXPECT_EQ(firstMatch(d, "*"), "x.kvt");
}

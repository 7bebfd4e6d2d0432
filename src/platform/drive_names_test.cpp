#include "platform/drive_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/current_directory.h"
#include "platform/delete_files.h"
#include "platform/disk.h"
#include "platform/disk_listing.h"
#include "platform/disk_test_util.h"
#include "platform/owned_file.h"
#include "platform/safe_write.h"

using DriveNames = DiskFixture;

TEST_F(DriveNames, CaseBlindWithUmlauts) {
  put("Ärger.kvt", "1");
  put("daten/Übersicht.TXT", "2");
  put("Öl.txt", "3");
  put("Straße.txt", "4");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "\x84RGER.KVT", bytes), ErrorCode::none);  // äRGER.KVT
  EXPECT_EQ(bytes, "1");
  EXPECT_EQ(readWholeFile(d, "\x8Erger.kvt", bytes), ErrorCode::none);  // Ärger.kvt, exact
  EXPECT_EQ(readWholeFile(d, "DATEN\\\x81" "bersicht.txt", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "2");
  EXPECT_EQ(readWholeFile(d, "daten/\x9A" "BERSICHT.txt", bytes), ErrorCode::none);
  EXPECT_EQ(readWholeFile(d, "\x94L.TXT", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "3");
  // ß is no letter with a case: STRASSE is another name; the ASCII letters around it fold.
  EXPECT_EQ(readWholeFile(d, "STRASSE.TXT", bytes), ErrorCode::fileNotFound);
  EXPECT_EQ(readWholeFile(d, "STRA\xE1" "E.TXT", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "4");
}

TEST_F(DriveNames, AnExactMatchComesFirst) {
  put("a.txt", "klein");
  put("A.txt", "gross");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "a.txt", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "klein");
  EXPECT_EQ(readWholeFile(d, "A.txt", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "gross");
  EXPECT_EQ(readWholeFile(d, "A.TXT", bytes), ErrorCode::none);  // the smaller name on disk
  EXPECT_EQ(bytes, "gross");
}

TEST_F(DriveNames, AnOldFileKeepsItsNameANewOneTakesTheTypedName) {
  put("Kunden.kvt", "alt");
  EXPECT_EQ(writeWholeFile(d, "KUNDEN.KVT", "neu"), ErrorCode::none);
  EXPECT_EQ(get("Kunden.kvt"), "neu");
  EXPECT_FALSE(exists("KUNDEN.KVT"));
  EXPECT_EQ(writeWholeFile(d, "Gr\x81n.kvt", "gr\x81n"), ErrorCode::none);  // Grün.kvt
  EXPECT_EQ(get("Grün.kvt"), "gr\x81n");
  EXPECT_EQ(entries(), (Names{"Grün.kvt", "Kunden.kvt", "Kunden.kvt~"}));  // the backup by the name on disk
}

TEST_F(DriveNames, CurrentDirectoryShowsTheNamesAsOnDisk) {
  mkdir("Müll/Alt");
  EXPECT_EQ(changeDirectory(d, "m\x9All\\ALT\\."), ErrorCode::none);  // mÜll\ALT
  EXPECT_EQ(currentDirectory(d), "C:\\M\x81ll\\Alt");
}

TEST_F(DriveNames, BadNames) {
  mkdir("daten");
  std::string bytes;
  for (std::string name : {std::string(""), std::string("*.kvt"), std::string("a?.kvt"),
                           std::string("daten\\"), std::string("daten\\.."),
                           std::string(300, 'x'), std::string("a\0b", 3)}) {
    EXPECT_EQ(readWholeFile(d, name, bytes), ErrorCode::badFileName) << name;
    EXPECT_EQ(writeWholeFile(d, name, "x"), ErrorCode::badFileName) << name;
  }
  EXPECT_EQ(entries(), (Names{"daten"}));
}

// Host names that code page 437 cannot hold, beside real files whose names they could be taken
// for once their foreign characters were dropped.
class ForeignNames : public DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    for (const char* f : {"\xe2\x82\xacuro.kvt", "\xc5\x81\xc3\xb3" "d\xc5\xba.kvt", "\xc3\xb3" "d.kvt",
                          "\xe6\x97\xa5\xe6\x9c\xac.kvt", "\xc1\x81.kvt", "A.kvt", "\xff\xfe\x9bX.kvt"}) {
      put(f, std::string("bytes of ") + f);
    }
  }
};

TEST_F(ForeignNames, NoTypedNameReachesThem) {
  std::string bytes;
  struct Case {
    const char* name;
    ErrorCode read;
    const char* file;  // what it reads
  };
  const Case cases[] = {
      {"uro.kvt", ErrorCode::fileNotFound, nullptr},
      {"\xa2" "d.kvt", ErrorCode::none, "\xc3\xb3" "d.kvt"},  // ód.kvt, the real one
      {".kvt", ErrorCode::badFileName, nullptr},  // an empty database name: hidden, never listed
      {"A.kvt", ErrorCode::none, "A.kvt"},
      {"a.kvt", ErrorCode::none, "A.kvt"},
      {"X.kvt", ErrorCode::fileNotFound, nullptr},
      {"?uro.kvt", ErrorCode::badFileName, nullptr},
  };
  for (const Case& c : cases) {
    bytes.clear();
    EXPECT_EQ(readWholeFile(d, c.name, bytes), c.read) << c.name;
    if (c.file != nullptr) {
      EXPECT_EQ(bytes, std::string("bytes of ") + c.file) << c.name;
    }
  }
}

TEST_F(ForeignNames, ASaveMakesItsOwnFile) {
  ASSERT_EQ(writeWholeFile(d, "uro.kvt", "new"), ErrorCode::none);
  EXPECT_EQ(get("uro.kvt"), "new");
  EXPECT_EQ(get("\xe2\x82\xacuro.kvt"), "bytes of \xe2\x82\xacuro.kvt");
  ASSERT_EQ(writeWholeFile(d, "x.kvt", "new"), ErrorCode::none);
  EXPECT_EQ(get("\xff\xfe\x9bX.kvt"), "bytes of \xff\xfe\x9bX.kvt");
}

TEST_F(ForeignNames, MasksLeaveThemButTheListingShowsThem) {
  EXPECT_EQ(matchingFiles(d, "*.kvt"), (Names{"A.kvt", "\xa2" "d.kvt"}));
  std::vector<std::pair<std::string, bool>> listed;
  bool foreign = false;
  for (std::string n = firstMatch(d, "*.kvt", &foreign); !n.empty(); n = nextMatch(d, &foreign)) {
    listed.emplace_back(n, foreign);
  }
  const std::vector<std::pair<std::string, bool>> expected = {
      {"??.kvt", true}, {"??.kvt", true}, {"???X.kvt", true}, {"?uro.kvt", true},
      {"?\xa2" "d?.kvt", true}, {"A.kvt", false}, {"\xa2" "d.kvt", false}};
  EXPECT_EQ(listed, expected);
  // A mask that names a character reaches no foreign name with it.
  EXPECT_EQ(firstMatch(d, "*uro*"), "?uro.kvt");
  EXPECT_EQ(firstMatch(d, "X*"), "");
  ASSERT_EQ(deleteFiles(d, "*.kvt"), ErrorCode::none);
  EXPECT_EQ(entries(), (Names{"\xc1\x81.kvt", "\xc5\x81\xc3\xb3" "d\xc5\xba.kvt", "\xe2\x82\xacuro.kvt",
                              "\xe6\x97\xa5\xe6\x9c\xac.kvt", "\xff\xfe\x9bX.kvt"}));
  EXPECT_EQ(deleteFiles(d, "X.kvt"), ErrorCode::fileNotFound);
}

// A backslash in a host name (an archive made on Windows, unpacked here): typed, it would lead
// into a directory, so the name is no program name, and it is shown with the mark.
TEST_F(DriveNames, HostNameWithABackslashStandsForNoOtherFile) {
  put("daten\\ADR.kvt", "unpacked");
  put("daten/ADR.kvt", "the real one");
  bool foreign = false;
  EXPECT_EQ(firstMatch(d, "*.kvt", &foreign), "daten?ADR.kvt");
  EXPECT_TRUE(foreign);
  EXPECT_EQ(matchingFiles(d, "*.kvt"), Names{});
  EXPECT_EQ(deleteFiles(d, "*.kvt"), ErrorCode::fileNotFound);
  EXPECT_EQ(get("daten\\ADR.kvt"), "unpacked");
  EXPECT_EQ(get("daten/ADR.kvt"), "the real one");
  // Started inside such a directory: no save goes to daten/ instead.
  mkdir("daten\\alt");
  mkdir("daten/alt");
  init("daten\\alt");
  EXPECT_EQ(currentDirectory(d), "C:\\daten?alt");
  EXPECT_EQ(writeWholeFile(d, "NEU.kvt", "x"), ErrorCode::pathNotFound);
  EXPECT_EQ(entries("daten/alt"), Names{});
}

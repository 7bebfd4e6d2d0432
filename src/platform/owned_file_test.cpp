// Reading a file whole, and owning a database file: the lock against other runs and the
// identity check before a save replaces a file.
#include "platform/owned_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "database_files.h"
#include "platform/delete_files.h"
#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/safe_write.h"

namespace {

class Ownership : public DiskFixture {
 protected:
  // The run loads KUNDEN.kvt and so owns it.
  void loadKunden() {
    put("KUNDEN.kvt", linesAB);
    std::string bytes;
    OwnedFile claim;
    ASSERT_EQ(readOwnedFile(d, "KUNDEN.kvt", bytes, claim), ErrorCode::none);
    ASSERT_EQ(bytes, linesAB);
    ownFile(d, std::move(claim));
  }
  // Another run holding a file: a lock of its own (two locks conflict within one process too).
  FileLock otherRun(const std::string& rel) {
    FileLock lock;
    EXPECT_EQ(lockPath(path(rel), lock), ErrorCode::none);
    return lock;
  }
  void setModified(const std::string& rel, long seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(rel).c_str(), times, 0), 0);
  }
};

class OutsideChange;

struct ChangeCase {
  const char* what;
  std::function<void(OutsideChange&)> change;  // done by someone else after the load
  ErrorCode save;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.what << ", the save gives " << static_cast<int>(c.save);
}

class OutsideChange : public Ownership, public ::testing::WithParamInterface<ChangeCase> {
 public:
  void putFile(const std::string& rel, std::string_view bytes) { put(rel, bytes); }
  void touch(const std::string& rel, long seconds) { setModified(rel, seconds); }
  std::string file(const std::string& rel) const { return path(rel); }
  void deleteAsThisRun(const std::string& name) { EXPECT_EQ(deleteFiles(d, name), ErrorCode::none); }
};

std::string caseName(const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.what; }

}  // namespace

TEST_P(OutsideChange, SaveReplacesOnlyTheFileItLoaded) {
  const ChangeCase& c = GetParam();
  loadKunden();
  c.change(*this);
  const std::string before = exists("KUNDEN.kvt") ? get("KUNDEN.kvt") : "";
  EXPECT_EQ(writeWholeFile(d, "KUNDEN.kvt", "neu"), c.save);
  if (c.save == ErrorCode::none) {
    EXPECT_EQ(get("KUNDEN.kvt"), "neu");
  } else {
    EXPECT_EQ(get("KUNDEN.kvt"), before);
  }
  // Refused or not, nothing is left beside it but the backup of a file replaced.
  const bool replaced = c.save == ErrorCode::none && !before.empty();
  const std::vector<std::string> left =
      replaced ? std::vector<std::string>{"KUNDEN.kvt", "KUNDEN.kvt~"} : std::vector<std::string>{"KUNDEN.kvt"};
  EXPECT_EQ(entries(), left);
  if (replaced) {
    EXPECT_EQ(get("KUNDEN.kvt~"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideChange,
    ::testing::Values(
        ChangeCase{"Untouched", [](OutsideChange&) {}, ErrorCode::none},
        ChangeCase{"RewrittenInPlace",
                   [](OutsideChange& t) {
                     std::ofstream(t.file("KUNDEN.kvt"), std::ios::binary | std::ios::trunc) << "\r\n-1,1\r\nX\r\nY\r\n";
                     t.touch("KUNDEN.kvt", 1'000'000);
                   },
                   ErrorCode::fileChanged},
        ChangeCase{"SameSizeOnlyTheTimeMoved",
                   [](OutsideChange& t) { t.touch("KUNDEN.kvt", 2'000'000); },
                   ErrorCode::fileChanged},
        ChangeCase{"AppendedToKeepingTheTime",
                   [](OutsideChange& t) {
                     struct stat st {};
                     ::stat(t.file("KUNDEN.kvt").c_str(), &st);
                     std::ofstream(t.file("KUNDEN.kvt"), std::ios::binary | std::ios::app) << "C\r\n";
                     timespec times[2] = {st.st_atim, st.st_mtim};
                     ::utimensat(AT_FDCWD, t.file("KUNDEN.kvt").c_str(), times, 0);
                   },
                   ErrorCode::fileChanged},
        ChangeCase{"ReplacedByAnotherFile",
                   [](OutsideChange& t) {
                     t.putFile("kopie", linesAB);
                     std::rename(t.file("kopie").c_str(), t.file("KUNDEN.kvt").c_str());
                   },
                   ErrorCode::fileChanged},
        ChangeCase{"DeletedMeanwhile",
                   [](OutsideChange& t) { std::remove(t.file("KUNDEN.kvt").c_str()); },
                   ErrorCode::none},
        ChangeCase{"DeletedByThisRun", [](OutsideChange& t) { t.deleteAsThisRun("KUNDEN.kvt"); }, ErrorCode::none},
        ChangeCase{"DeletedByThisRunAndPutBackByAnother",
                   [](OutsideChange& t) {
                     t.deleteAsThisRun("KUNDEN.kvt");
                     t.putFile("KUNDEN.kvt", "\r\n-1,1\r\nX\r\nY\r\n");
                   },
                   ErrorCode::fileChanged},
        ChangeCase{"OnlyMadeReadOnly",
                   [](OutsideChange& t) { ::chmod(t.file("KUNDEN.kvt").c_str(), 0444); },
                   ErrorCode::fileProtected}),
    caseName);

TEST_F(Ownership, SavedFileIsOwnedAndSavedAgainWithoutQuestion) {
  ASSERT_EQ(writeWholeFile(d, "NEU.kvt", "eins"), ErrorCode::none);
  ASSERT_EQ(writeWholeFile(d, "NEU.kvt", "zwei"), ErrorCode::none);
  EXPECT_EQ(get("NEU.kvt"), "zwei");
  // Held from the save on: another run cannot take it.
  FileLock other;
  EXPECT_EQ(lockPath(path("NEU.kvt"), other), ErrorCode::fileInUse);
  // Saving elsewhere hands the ownership on.
  ASSERT_EQ(writeWholeFile(d, "ANDERS.kvt", "drei"), ErrorCode::none);
  EXPECT_EQ(lockPath(path("NEU.kvt"), other), ErrorCode::none);
  EXPECT_EQ(lockPath(path("ANDERS.kvt"), other), ErrorCode::fileInUse);
  releaseOwnedFile(d);
  EXPECT_EQ(lockPath(path("ANDERS.kvt"), other), ErrorCode::none);
}

TEST_F(Ownership, FileHeldByAnotherRunIsNeitherLoadedNorReplacedNorDeleted) {
  put("GETEILT.kvt", linesAB);
  ASSERT_EQ(::chmod(path("GETEILT.kvt").c_str(), 0444), 0);
  FileLock other = otherRun("GETEILT.kvt");
  std::string bytes;
  OwnedFile claim;
  EXPECT_EQ(readOwnedFile(d, "GETEILT.kvt", bytes, claim), ErrorCode::fileInUse);
  // Before the read-only check: the recovery must not lift the protection of a held file.
  EXPECT_EQ(writeWholeFile(d, "GETEILT.kvt", "neu"), ErrorCode::fileInUse);
  EXPECT_EQ(deleteFiles(d, "GETEILT.kvt"), ErrorCode::fileInUse);
  EXPECT_EQ(deleteFiles(d, "GET*.kvt"), ErrorCode::fileInUse);
  EXPECT_EQ(get("GETEILT.kvt"), linesAB);
  EXPECT_EQ(mode("GETEILT.kvt"), 0444u);
  EXPECT_EQ(entries(), std::vector<std::string>{"GETEILT.kvt"});
  // Reading it, as the unlock reads its stored password, is allowed while it is held.
  EXPECT_EQ(readWholeFile(d, "GETEILT.kvt", bytes), ErrorCode::none);

  releaseLock(other);
  EXPECT_EQ(readOwnedFile(d, "GETEILT.kvt", bytes, claim), ErrorCode::none);
}

TEST_F(Ownership, OwnedFileIsLoadedAgainAndDeletedAndThenLetGo) {
  loadKunden();
  // Loading it again needs no second lock, which would conflict with the first.
  std::string bytes;
  OwnedFile claim;
  ASSERT_EQ(readOwnedFile(d, "kunden.kvt", bytes, claim), ErrorCode::none);
  ownFile(d, std::move(claim));
  FileLock other;
  EXPECT_EQ(lockPath(path("KUNDEN.kvt"), other), ErrorCode::fileInUse);
  EXPECT_EQ(deleteFiles(d, "KUNDEN.kvt"), ErrorCode::none);
  EXPECT_FALSE(isLocked(d.owned.lock));
  // Saved again under the name: a new file, owned from then on.
  EXPECT_EQ(writeWholeFile(d, "KUNDEN.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(lockPath(path("KUNDEN.kvt"), other), ErrorCode::fileInUse);
}

TEST_F(Ownership, FailedLoadLetsTheFileGo) {
  put("A.kvt", linesAB);
  {
    std::string bytes;
    OwnedFile claim;
    ASSERT_EQ(readOwnedFile(d, "A.kvt", bytes, claim), ErrorCode::none);
    // The load stops (a wrong password, ESC): the claim is dropped.
  }
  FileLock other;
  EXPECT_EQ(lockPath(path("A.kvt"), other), ErrorCode::none);
}

TEST_F(Ownership, HoldFileTakesAFileForAToolAndRefusesAHeldOne) {
  put("A.kvt", linesAB);
  put("B.kvt", linesAB);
  FileLock other = otherRun("B.kvt");
  EXPECT_EQ(holdFile(d, "B.kvt"), ErrorCode::fileInUse);
  ASSERT_EQ(holdFile(d, "A.kvt"), ErrorCode::none);
  EXPECT_EQ(holdFile(d, "A.kvt"), ErrorCode::none);
  EXPECT_EQ(writeWholeFile(d, "A.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(holdFile(d, "FEHLT.kvt"), ErrorCode::fileNotFound);
}

// A copy saved under another name: the database in memory still comes from the loaded file, so
// that stays held and checked, and saving back to it never replaces what another program wrote.
TEST_F(Ownership, LoadedFileStaysHeldAndCheckedAfterASaveUnderAnotherName) {
  loadKunden();
  ASSERT_EQ(writeWholeFile(d, "KOPIE.kvt", "kopie"), ErrorCode::none);
  FileLock other;
  EXPECT_EQ(lockPath(path("KUNDEN.kvt"), other), ErrorCode::fileInUse);
  EXPECT_EQ(lockPath(path("KOPIE.kvt"), other), ErrorCode::fileInUse);
  put("KUNDEN.kvt", "\r\n-1,1\r\nvon anderswo\r\nB\r\n");  // a program that ignores the lock
  EXPECT_EQ(writeWholeFile(d, "KUNDEN.kvt", "neu"), ErrorCode::fileChanged);
  EXPECT_EQ(get("KUNDEN.kvt"), "\r\n-1,1\r\nvon anderswo\r\nB\r\n");
}

TEST_F(Ownership, SavedBackToTheLoadedFileWhichIsThenTheOnlyOneHeld) {
  loadKunden();
  ASSERT_EQ(writeWholeFile(d, "KOPIE.kvt", "kopie"), ErrorCode::none);
  // Loaded again meanwhile: read as the run's own, no second lock.
  std::string bytes;
  OwnedFile claim;
  ASSERT_EQ(readOwnedFile(d, "KUNDEN.kvt", bytes, claim), ErrorCode::none);
  EXPECT_EQ(bytes, linesAB);
  ownFile(d, std::move(claim));
  ASSERT_EQ(writeWholeFile(d, "KUNDEN.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("KUNDEN.kvt"), "neu");
  FileLock other;
  EXPECT_EQ(lockPath(path("KOPIE.kvt"), other), ErrorCode::none);
  EXPECT_EQ(lockPath(path("KUNDEN.kvt"), other), ErrorCode::fileInUse);
  // Another database in memory lets it go.
  releaseOwnedFile(d);
  EXPECT_EQ(lockPath(path("KUNDEN.kvt"), other), ErrorCode::none);
}

using ReadWholeFile = DiskFixture;

TEST_F(ReadWholeFile, ReadsTheBytesAsTheyAre) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  all += "\r\n\x1A";
  put("bin.kvt", all);
  std::string bytes = "stale";
  EXPECT_EQ(readWholeFile(d, "bin.kvt", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, all);
  put("empty.kvt", "");
  EXPECT_EQ(readWholeFile(d, "empty.kvt", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "");
  // Large enough to be read in parts side by side, through a held file's descriptor too.
  std::string large;
  for (std::size_t i = 0; large.size() < (std::size_t{37} << 20) + 11; ++i) large += std::to_string(i * 2654435761u) + "\r\n";
  put("large.kvt", large);
  EXPECT_EQ(readWholeFile(d, "large.kvt", bytes), ErrorCode::none);
  EXPECT_TRUE(bytes == large);
  OwnedFile claim;
  ASSERT_EQ(readOwnedFile(d, "large.kvt", bytes, claim), ErrorCode::none);
  EXPECT_TRUE(bytes == large);
}

TEST_F(ReadWholeFile, ReadErrors) {
  mkdir("dir.kvt");
  put("file.txt", "x");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "missing.kvt", bytes), ErrorCode::fileNotFound);
  EXPECT_EQ(readWholeFile(d, "dir.kvt", bytes), ErrorCode::fileNotFound);
  EXPECT_EQ(readWholeFile(d, "nodir\\x.kvt", bytes), ErrorCode::pathNotFound);
  EXPECT_EQ(readWholeFile(d, "file.txt\\x.kvt", bytes), ErrorCode::pathNotFound);
}

/*
 * Checks the life of a write's temporary file: it is locked while bytes go in, gone after a commit
 * or a dropped write, and cleared away by a later save if a killed write left it. Locks held by
 * the tests play the part of other runs, so a leftover and a live write differ only in whether the
 * file can be locked.
 */
#include "platform/write_temporary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database_files.h"
#include "disk_faults.h"
#include "platform/delete_files.h"
#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
#include "platform/safe_write.h"
#include "platform/settings.h"
#include "platform/write_calls.h"

using WriteTemporary = DiskFixture;

TEST_F(WriteTemporary, SaveRemovesTheLeftoversOfKilledSavesAndNothingElse) {
  put(".karvento-Ab12Zz", "alt, von einem abgebrochenen Speichern");
  put(".karvento-Ab12Zz~", "der Name einer Sicherung auf dem Weg");
  put(".karvento-lebt00", "wird gerade geschrieben");
  // Ten characters follow the prefix here and three in the next name; a temporary file has exactly
  // six, letters or digits.
  put(".karvento-KUNDEN.kvt", linesAB);  // a database the user named so
  put(".karvento-abc", "kurz");            // not a name the save makes
  put("sub/.karvento-Zz9911", "anderes Verzeichnis");
  put(".kvtool-Cd34Yy", "alt, von einem abgebrochenen Export");
  put(".kvtool-lebt11", "wird gerade exportiert");
  // Both locks must last until the checks are done. They are held in the process that saves, so a
  // lock has to shut out another descriptor of the same process too.
  FileLock live, exporting;  // another run's save, and an export, still writing
  ASSERT_EQ(lockPath(path(".karvento-lebt00"), live), ErrorCode::none);
  ASSERT_EQ(lockPath(path(".kvtool-lebt11"), exporting), ErrorCode::none);
  // Only the directory of KUNDEN.kvt is cleaned, which is why the file in sub survives.
  ASSERT_EQ(writeWholeFile(d, "KUNDEN.kvt", linesAB), ErrorCode::none);
  EXPECT_EQ(entries(), (std::vector<std::string>{".karvento-KUNDEN.kvt", ".karvento-abc", ".karvento-lebt00",
                                                 ".kvtool-lebt11", "KUNDEN.kvt", "sub"}));
  EXPECT_TRUE(exists("sub/.karvento-Zz9911"));
  EXPECT_EQ(get(".karvento-lebt00"), "wird gerade geschrieben");
}

TEST_F(WriteTemporary, TemporaryFileIsLockedWhileItIsWritten) {
  PreparedWrite w;
  ASSERT_EQ(prepareWrite(d, "KUNDEN.kvt", w), ErrorCode::none);
  ASSERT_EQ(writeMore(w, "halb"), ErrorCode::none);
  // Another run's save meanwhile leaves it alone.
  DiskAndPrinter other;
  // A second disk state on the same root stands for the other run; its save cleans the directory
  // that holds the unfinished file.
  DiskSettings s;
  s.drives = {{'C', root}};
  s.workingDirectory = root;
  initDisk(other, s);
  ASSERT_EQ(writeWholeFile(other, "ANDERS.kvt", "x"), ErrorCode::none);
  // temp is a full host path; cutting the root and its slash leaves the name that exists() takes.
  ASSERT_TRUE(exists(w.temp.substr(root.size() + 1)));
  ASSERT_EQ(writeMore(w, "fertig"), ErrorCode::none);
  ASSERT_EQ(commitWrite(d, w), ErrorCode::none);
  EXPECT_EQ(get("KUNDEN.kvt"), "halbfertig");
  EXPECT_EQ(entries(), (std::vector<std::string>{"ANDERS.kvt", "KUNDEN.kvt"}));
}

TEST_F(WriteTemporary, DroppedWriteLeavesNothingBehind) {
  put("KUNDEN.kvt", linesAB);
  {
    // The inner block ends the write without a commit, so its cleanup has run before the directory
    // is listed.
    PreparedWrite w;
    ASSERT_EQ(prepareWrite(d, "KUNDEN.kvt", w), ErrorCode::none);
    ASSERT_EQ(writeMore(w, "halb"), ErrorCode::none);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"KUNDEN.kvt"});
  EXPECT_EQ(get("KUNDEN.kvt"), linesAB);
}

#include "platform/disk.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/disk_test_util.h"

namespace {

using Names = std::vector<std::string>;

// Runs body in a forked child and returns its exit status (body returns it; 77 = skip).
template <typename F>
int inChild(F body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Sets an environment variable for the life of the object.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value) ::setenv(n, value, 1); else ::unsetenv(n);
  }
  ~EnvVar() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1); else ::unsetenv(name.c_str());
  }
};

}  // namespace

// ---------------------------------------------------------------- settings

TEST(DiskEnvironment, DriveListAddsAndMovesDrives) {
  DiskSettings s;
  s.workingDirectory = "/home/x";
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'C', "/"}}));
  applyDriveList(s, "A=/media/usb;d=/home/anna/; E = rel/dir ;Q;=x;7=/y;F=;C=/srv//;G:=/g");
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'A', "/media/usb"},
                                                   {'C', "/srv"},
                                                   {'D', "/home/anna"},
                                                   {'E', "/home/x/rel/dir"},
                                                   {'G', "/g"}}));
}

TEST(DiskEnvironment, FromEnvironment) {
  EnvVar drives("KARVENTO_DRIVES", "A=/media/usb;D=/home/anna");
  EnvVar memory("KARVENTO_MEMORY", "64k");
  EnvVar printer("KARVENTO_PRINTER", "|lp -o raw");
  EnvVar charset("KARVENTO_PRINTER_CHARSET", "UTF-8");
  EnvVar formFeed("KARVENTO_PRINTER_FORMFEED", "1");
  DiskSettings s = settingsFromEnvironment();
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'A', "/media/usb"}, {'C', "/"}, {'D', "/home/anna"}}));
  EXPECT_EQ(s.memory, std::optional<std::int64_t>(65536));
  EXPECT_EQ(s.printer, "|lp -o raw");
  EXPECT_TRUE(s.printerUtf8);
  EXPECT_TRUE(s.printerFormFeed);
  char* cwd = ::getcwd(nullptr, 0);
  EXPECT_EQ(s.workingDirectory, cwd);
  std::free(cwd);
}

TEST(DiskEnvironment, FromEnvironmentDefaults) {
  EnvVar drives("KARVENTO_DRIVES", nullptr);
  EnvVar memory("KARVENTO_MEMORY", "");
  EnvVar printer("KARVENTO_PRINTER", nullptr);
  EnvVar charset("KARVENTO_PRINTER_CHARSET", nullptr);
  EnvVar formFeed("KARVENTO_PRINTER_FORMFEED", nullptr);
  DiskSettings s = settingsFromEnvironment();
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'C', "/"}}));
  EXPECT_FALSE(s.memory.has_value());
  EXPECT_EQ(s.printer, "");
  EXPECT_FALSE(s.printerUtf8);
  EXPECT_FALSE(s.printerFormFeed);
  EXPECT_TRUE(s.refused.empty());
}

// A setting the program cannot take is refused, named with the forms it takes; never ignored.
TEST(DiskEnvironment, SettingsInAnotherFormAreRefused) {
  struct Case {
    const char* memory;
    const char* charset;
    std::vector<std::string> refused;  // the variables named, in order
  };
  const Case cases[] = {
      {"640000", "utf8", {}},
      {"2G", "cp437", {}},
      {" 512k ", "IBM437", {}},
      {"-1", nullptr, {"KARVENTO_MEMORY"}},
      {"abc", nullptr, {"KARVENTO_MEMORY"}},
      {"1.5", nullptr, {"KARVENTO_MEMORY"}},
      {"1e9", nullptr, {"KARVENTO_MEMORY"}},
      {"9223372036854775808", nullptr, {"KARVENTO_MEMORY"}},
      {"8G0", nullptr, {"KARVENTO_MEMORY"}},
      {nullptr, "latin1", {"KARVENTO_PRINTER_CHARSET"}},
      {"viel", "utf-16", {"KARVENTO_MEMORY", "KARVENTO_PRINTER_CHARSET"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.memory ? c.memory : "-") << " " << (c.charset ? c.charset : "-"));
    EnvVar memory("KARVENTO_MEMORY", c.memory);
    EnvVar charset("KARVENTO_PRINTER_CHARSET", c.charset);
    DiskSettings s = settingsFromEnvironment();
    ASSERT_EQ(s.refused.size(), c.refused.size());
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      EXPECT_EQ(s.refused[i].rfind(c.refused[i] + "=", 0), 0u) << s.refused[i];
      EXPECT_NE(s.refused[i].find("erlaubt sind"), std::string::npos) << s.refused[i];
    }
  }
}

TEST(DiskEnvironment, FormFeedOnlyAsOneOrZero) {
  struct Case {
    const char* value;
    bool formFeed;
    bool refused;
  };
  const Case cases[] = {
      {"1", true, false}, {"0", false, false}, {"", false, false},    {nullptr, false, false},
      {"ja", false, true}, {"2", false, true}, {" 1", false, true}, {"yes", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EnvVar formFeed("KARVENTO_PRINTER_FORMFEED", c.value);
    DiskSettings s = settingsFromEnvironment();
    EXPECT_EQ(s.printerFormFeed, c.formFeed);
    ASSERT_EQ(s.refused.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(s.refused[0].rfind("KARVENTO_PRINTER_FORMFEED=", 0), 0u) << s.refused[0];
    }
  }
}

TEST(DiskEnvironment, ErrnoMapping) {
  EXPECT_EQ(diskErrorFromErrno(ENOENT), ErrorCode::fileNotFound);
  EXPECT_EQ(diskErrorFromErrno(ENOTDIR), ErrorCode::pathNotFound);
  for (int e : {ENOSPC, EDQUOT, EFBIG}) EXPECT_EQ(diskErrorFromErrno(e), ErrorCode::diskFull);
  for (int e : {EACCES, EPERM, EROFS}) EXPECT_EQ(diskErrorFromErrno(e), ErrorCode::permissionDenied);
  EXPECT_EQ(diskErrorFromErrno(EIO), ErrorCode::ioError);
  for (int e : {ENAMETOOLONG, EINVAL}) EXPECT_EQ(diskErrorFromErrno(e), ErrorCode::badFileName);
}

// ---------------------------------------------------------------- drives and directories

using DiskDrives = DiskFixture;

TEST_F(DiskDrives, StartDriveIsTheDeepestRootHoldingTheWorkingDirectory) {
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

TEST_F(DiskDrives, WorkingDirectoryBelowTheRootWithUmlauts) {
  mkdir("Daten/Müll");
  init("Daten/Müll");
  EXPECT_EQ(d.currentDrive, 'C');
  EXPECT_EQ(currentDirectory(d), "C:\\Daten\\M\x81ll");
  put("Daten/Müll/x.kvt", "x");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "X.KVT", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "x");
}

TEST_F(DiskDrives, WorkingDirectoryOnNoDriveStartsAtTheRootOfC) {
  DiskSettings s;
  s.drives = {{'C', root}};
  s.workingDirectory = "/";
  initDisk(d, s);
  EXPECT_EQ(currentDirectory(d), "C:\\");
}

TEST_F(DiskDrives, ChangeDriveErrors) {
  DiskSettings s;
  s.drives = {{'C', root}, {'X', path("no-such-dir")}};
  s.workingDirectory = root;
  initDisk(d, s);
  EXPECT_EQ(changeDrive(d, ""), ErrorCode::misusedCall);
  EXPECT_EQ(changeDrive(d, "Q"), ErrorCode::pathNotFound);
  EXPECT_EQ(changeDrive(d, "1"), ErrorCode::pathNotFound);
  EXPECT_EQ(changeDrive(d, "x"), ErrorCode::driveNotReady);
  EXPECT_EQ(d.currentDrive, 'C');
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "Q:\\A.KVT", bytes), ErrorCode::unknownDrive);
  EXPECT_EQ(readWholeFile(d, "X:A.KVT", bytes), ErrorCode::driveNotReady);
  EXPECT_EQ(writeWholeFile(d, "Q:A.KVT", "x"), ErrorCode::unknownDrive);
  EXPECT_EQ(changeDirectory(d, "X:\\."), ErrorCode::driveNotReady);
  EXPECT_EQ(changeDirectory(d, "Q:\\."), ErrorCode::pathNotFound);
}

TEST_F(DiskDrives, EachDriveKeepsItsOwnDirectory) {
  mkdir("d/Sub/deeper");
  mkdir("c1");
  DiskSettings s;
  s.drives = {{'C', root}, {'D', path("d")}};
  s.workingDirectory = root;
  initDisk(d, s);
  EXPECT_EQ(changeDirectory(d, "c1\\."), ErrorCode::none);
  // A drive in the path changes that drive's directory, not the current drive.
  EXPECT_EQ(changeDirectory(d, "D:SUB\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\c1");
  EXPECT_EQ(changeDrive(d, "D"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "D:\\Sub");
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

TEST_F(DiskDrives, DotDotAndTheRootClamp) {
  mkdir("a/b");
  put("top.txt", "oben");
  EXPECT_EQ(changeDirectory(d, "a\\b\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a\\b");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "..\\..\\top.txt", bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "oben");
  // ".." at the root stays at the root: the host's parent of the drive is never reached.
  EXPECT_EQ(readWholeFile(d, "..\\..\\..\\..\\top.txt", bytes), ErrorCode::none);
  EXPECT_EQ(changeDirectory(d, "..\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a");
  EXPECT_EQ(changeDirectory(d, "..\\..\\..\\..\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\");
  EXPECT_EQ(changeDirectory(d, "\\..\\a\\.\\b"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a\\b");
  EXPECT_EQ(changeDirectory(d, "/"), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\");
  std::string outside = std::filesystem::path(root).filename().string();
  EXPECT_EQ(readWholeFile(d, "..\\" + outside + "\\top.txt", bytes), ErrorCode::pathNotFound);
}

TEST_F(DiskDrives, ChangeDirectoryToWhatIsNoDirectory) {
  mkdir("a");
  put("top.txt", "x");
  EXPECT_EQ(changeDirectory(d, "a\\."), ErrorCode::none);
  EXPECT_EQ(changeDirectory(d, "nope\\."), ErrorCode::pathNotFound);
  EXPECT_EQ(changeDirectory(d, "\\top.txt\\."), ErrorCode::pathNotFound);
  EXPECT_EQ(currentDirectory(d), "C:\\a");
}

TEST_F(DiskDrives, TheCurrentDirectoryVanishing) {
  mkdir("a/b");
  put("a/x.txt", "x");
  EXPECT_EQ(changeDirectory(d, "a\\b\\."), ErrorCode::none);
  std::filesystem::remove(path("a/b"));
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "y.txt", bytes), ErrorCode::pathNotFound);
  EXPECT_EQ(readWholeFile(d, "..\\x.txt", bytes), ErrorCode::none);  // worked out by name
  EXPECT_EQ(changeDirectory(d, "..\\."), ErrorCode::none);
  EXPECT_EQ(currentDirectory(d), "C:\\a");
}

// ---------------------------------------------------------------- names

using DiskNames = DiskFixture;

TEST_F(DiskNames, CaseBlindWithUmlauts) {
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

TEST_F(DiskNames, AnExactMatchComesFirst) {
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

TEST_F(DiskNames, AnOldFileKeepsItsNameANewOneTakesTheTypedName) {
  put("Kunden.kvt", "alt");
  EXPECT_EQ(writeWholeFile(d, "KUNDEN.KVT", "neu"), ErrorCode::none);
  EXPECT_EQ(get("Kunden.kvt"), "neu");
  EXPECT_FALSE(exists("KUNDEN.KVT"));
  EXPECT_EQ(writeWholeFile(d, "Gr\x81n.kvt", "gr\x81n"), ErrorCode::none);  // Grün.kvt
  EXPECT_EQ(get("Grün.kvt"), "gr\x81n");
  EXPECT_EQ(entries(), (Names{"Grün.kvt", "Kunden.kvt"}));
}

TEST_F(DiskNames, CurrentDirectoryShowsTheNamesAsOnDisk) {
  mkdir("Müll/Alt");
  EXPECT_EQ(changeDirectory(d, "m\x9All\\ALT\\."), ErrorCode::none);  // mÜll\ALT
  EXPECT_EQ(currentDirectory(d), "C:\\M\x81ll\\Alt");
}

TEST_F(DiskNames, BadNames) {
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

TEST_F(DiskNames, ReadsTheBytesAsTheyAre) {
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
}

TEST_F(DiskNames, ReadErrors) {
  mkdir("dir.kvt");
  put("file.txt", "x");
  std::string bytes;
  EXPECT_EQ(readWholeFile(d, "missing.kvt", bytes), ErrorCode::fileNotFound);
  EXPECT_EQ(readWholeFile(d, "dir.kvt", bytes), ErrorCode::fileNotFound);
  EXPECT_EQ(readWholeFile(d, "nodir\\x.kvt", bytes), ErrorCode::pathNotFound);
  EXPECT_EQ(readWholeFile(d, "file.txt\\x.kvt", bytes), ErrorCode::pathNotFound);
}

// ---------------------------------------------------------------- wildcards

using DiskWildcards = DiskFixture;

TEST_F(DiskWildcards, WholeNamesInNameOrderWithoutHiddenFilesOrDirectories) {
  for (const char* f : {"b.kvt", "A.kvt", "ab.kvt", "Über.kvt", "c.txt", "x.kvt.bak", ".hidden.kvt",
                        ".hid/in.kvt", "dir.kvt/in.kvt"}) {
    put(f, "x");
  }
  EXPECT_EQ(matchingFiles(d, "*.kvt"), (Names{"A.kvt", "ab.kvt", "b.kvt", "\x9A" "ber.kvt"}));
  EXPECT_EQ(matchingFiles(d, "*.KVT"), (Names{"A.kvt", "ab.kvt", "b.kvt", "\x9A" "ber.kvt"}));
  EXPECT_EQ(matchingFiles(d, "?.kvt"), (Names{"A.kvt", "b.kvt"}));
  EXPECT_EQ(matchingFiles(d, "????.kvt"), (Names{"\x9A" "ber.kvt"}));  // Ü is one character
  EXPECT_EQ(matchingFiles(d, "*"),
            (Names{"A.kvt", "ab.kvt", "b.kvt", "c.txt", "x.kvt.bak", "\x9A" "ber.kvt"}));
  EXPECT_EQ(matchingFiles(d, "*kvt*"),
            (Names{"A.kvt", "ab.kvt", "b.kvt", "x.kvt.bak", "\x9A" "ber.kvt"}));
  EXPECT_EQ(matchingFiles(d, "\x81*"), (Names{"\x9A" "ber.kvt"}));  // ü*
  EXPECT_EQ(matchingFiles(d, "a*"), (Names{"A.kvt", "ab.kvt"}));
  EXPECT_EQ(matchingFiles(d, "*b*"), (Names{"ab.kvt", "b.kvt", "x.kvt.bak", "\x9A" "ber.kvt"}));
  EXPECT_EQ(matchingFiles(d, "*.*.*"), (Names{"x.kvt.bak"}));
  EXPECT_EQ(matchingFiles(d, "nichts*"), Names{});
  EXPECT_EQ(matchingFiles(d, "B.KVT"), Names{"b.kvt"});
  EXPECT_EQ(matchingFiles(d, "dir.kvt"), Names{});
  EXPECT_EQ(matchingFiles(d, ""), Names{});
}

TEST_F(DiskWildcards, FirstAndNextMatch) {
  for (const char* f : {"b.kvt", "a.kvt", "c.kvt"}) put(f, "x");
  setReadOnly(d, "b.kvt", true);  // read-only files are listed too
  EXPECT_EQ(firstMatch(d, "*.kvt"), "a.kvt");
  EXPECT_EQ(nextMatch(d), "b.kvt");
  EXPECT_EQ(nextMatch(d), "c.kvt");
  EXPECT_EQ(nextMatch(d), "");
  EXPECT_EQ(nextMatch(d), "");
  EXPECT_EQ(firstMatch(d, "c*"), "c.kvt");
  EXPECT_EQ(nextMatch(d), "");
  EXPECT_EQ(firstMatch(d, "z*"), "");
}

TEST_F(DiskWildcards, OtherDirectoriesAndFailuresGiveLists) {
  put("Sub/x.kvt", "x");
  put("Sub/y.kvt", "y");
  EXPECT_EQ(matchingFiles(d, "sub\\*.kvt"), (Names{"x.kvt", "y.kvt"}));
  EXPECT_EQ(matchingFiles(d, "C:\\SUB\\y*"), (Names{"y.kvt"}));
  EXPECT_EQ(matchingFiles(d, "nodir\\*"), Names{});
  EXPECT_EQ(matchingFiles(d, "Q:*"), Names{});
  EXPECT_EQ(changeDirectory(d, "sub\\."), ErrorCode::none);
  EXPECT_EQ(firstMatch(d, "*"), "x.kvt");
}

// ---------------------------------------------------------------- deleting

using DiskDelete = DiskFixture;

TEST_F(DiskDelete, EveryMatch) {
  for (const char* f : {"a.tmp", "B.TMP", "keep.txt", ".h.tmp", "dir.tmp/in"}) put(f, "x");
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::none);
  EXPECT_EQ(entries(), (Names{".h.tmp", "dir.tmp", "keep.txt"}));
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::fileNotFound);
  EXPECT_EQ(deleteFiles(d, ""), ErrorCode::misusedCall);
  EXPECT_EQ(deleteFiles(d, "nope.txt"), ErrorCode::fileNotFound);
  EXPECT_EQ(deleteFiles(d, "dir.tmp"), ErrorCode::fileNotFound);
  EXPECT_EQ(deleteFiles(d, "nodir\\*.tmp"), ErrorCode::pathNotFound);
  EXPECT_EQ(deleteFiles(d, "Q:*.tmp"), ErrorCode::unknownDrive);
  EXPECT_EQ(deleteFiles(d, "KEEP.TXT"), ErrorCode::none);
  EXPECT_EQ(entries(), (Names{".h.tmp", "dir.tmp"}));
}

TEST_F(DiskDelete, StopsAtAReadOnlyFile) {
  for (const char* f : {"a.tmp", "b.tmp", "c.tmp"}) put(f, "x");
  ASSERT_EQ(setReadOnly(d, "b.tmp", true), ErrorCode::none);
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::fileProtected);
  EXPECT_EQ(entries(), (Names{"b.tmp", "c.tmp"}));
  EXPECT_EQ(deleteFiles(d, "B.TMP"), ErrorCode::fileProtected);
  ASSERT_EQ(setReadOnly(d, "b.tmp", false), ErrorCode::none);
  EXPECT_EQ(deleteFiles(d, "*.tmp"), ErrorCode::none);
  EXPECT_EQ(entries(), Names{});
}

// ---------------------------------------------------------------- read-only

using DiskReadOnly = DiskFixture;

TEST_F(DiskReadOnly, RefusedByTheLayerEvenForRoot) {
  // The tests run as root here, whom the mode bits do not stop: the layer checks them itself.
  put("x.kvt", "alt");
  ::chmod(path("x.kvt").c_str(), 0664);
  EXPECT_FALSE(isReadOnly(d, "x.kvt"));
  ASSERT_EQ(setReadOnly(d, "X.KVT", true), ErrorCode::none);
  EXPECT_EQ(mode("x.kvt"), 0444u);
  EXPECT_TRUE(isReadOnly(d, "x.kvt"));
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::fileProtected);
  EXPECT_EQ(get("x.kvt"), "alt");
  EXPECT_EQ(entries(), Names{"x.kvt"});  // nothing written beside it
  EXPECT_EQ(deleteFiles(d, "x.kvt"), ErrorCode::fileProtected);
  ASSERT_EQ(setReadOnly(d, "x.kvt", false), ErrorCode::none);
  EXPECT_EQ(mode("x.kvt"), 0644u);
  EXPECT_FALSE(isReadOnly(d, "x.kvt"));
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "neu");
  EXPECT_EQ(mode("x.kvt"), 0644u);
}

TEST_F(DiskReadOnly, Errors) {
  mkdir("dir.kvt");
  EXPECT_EQ(setReadOnly(d, "*.kvt", true), ErrorCode::badFileName);
  EXPECT_EQ(setReadOnly(d, "x?.kvt", false), ErrorCode::badFileName);
  EXPECT_EQ(setReadOnly(d, "", true), ErrorCode::badFileName);
  EXPECT_EQ(setReadOnly(d, "missing.kvt", true), ErrorCode::fileNotFound);
  EXPECT_EQ(setReadOnly(d, "dir.kvt", true), ErrorCode::fileNotFound);
  EXPECT_EQ(setReadOnly(d, "nodir\\x.kvt", true), ErrorCode::pathNotFound);
  EXPECT_FALSE(isReadOnly(d, "missing.kvt"));
  EXPECT_FALSE(isReadOnly(d, "dir.kvt"));
}

// ---------------------------------------------------------------- writing

using DiskWrite = DiskFixture;

TEST_F(DiskWrite, ReplacesTheFileAndKeepsItsMode) {
  put("x.kvt", "alt und lang");
  ::chmod(path("x.kvt").c_str(), 0640);
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "neu");
  EXPECT_EQ(mode("x.kvt"), 0640u);
  EXPECT_EQ(entries(), Names{"x.kvt"});  // no temporary file left
  mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(writeWholeFile(d, "new.kvt", std::string("a\0b\r\n", 5)), ErrorCode::none);
  EXPECT_EQ(get("new.kvt"), std::string("a\0b\r\n", 5));
  EXPECT_EQ(mode("new.kvt"), 0666u & ~mask);
  EXPECT_EQ(writeWholeFile(d, "empty.kvt", ""), ErrorCode::none);
  EXPECT_EQ(get("empty.kvt"), "");
}

TEST_F(DiskWrite, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
  put("real.kvt", "alt");
  std::filesystem::create_symlink("real.kvt", path("link.kvt"));
  EXPECT_EQ(writeWholeFile(d, "LINK.KVT", "neu"), ErrorCode::none);
  EXPECT_EQ(get("real.kvt"), "neu");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.kvt")));
}

TEST_F(DiskWrite, Errors) {
  mkdir("dir.kvt");
  put("file.txt", "x");
  EXPECT_EQ(writeWholeFile(d, "nodir\\x.kvt", "x"), ErrorCode::pathNotFound);
  EXPECT_EQ(writeWholeFile(d, "file.txt\\x.kvt", "x"), ErrorCode::pathNotFound);
  EXPECT_EQ(writeWholeFile(d, "DIR.KVT", "x"), ErrorCode::fileProtected);
  EXPECT_EQ(entries(), (Names{"dir.kvt", "file.txt"}));
}

TEST_F(DiskWrite, DiskFullLeavesTheOldFileWhole) {
  std::string old(3000, 'o');
  put("x.kvt", old);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ErrorCode over = writeWholeFile(d, "x.kvt", std::string(4000, 'n'));
  ErrorCode fresh = writeWholeFile(d, "y.kvt", std::string(4000, 'n'));
  ErrorCode fits = writeWholeFile(d, "z.kvt", std::string(500, 'n'));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(over, ErrorCode::diskFull);
  EXPECT_EQ(fresh, ErrorCode::diskFull);
  EXPECT_EQ(fits, ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), old);
  EXPECT_EQ(entries(), (Names{"x.kvt", "z.kvt"}));  // the temporary files are gone
}

TEST_F(DiskWrite, PermissionDeniedForAnotherUser) {
  // As an ordinary user (root drops to nobody in a child) the host's permissions give permissionDenied.
  put("locked/in.kvt", "x");
  put("secret.kvt", "geheim");
  put("theirs.kvt", "x");
  ::chmod(root.c_str(), 0755);
  ::chmod(path("locked").c_str(), 0555);
  ::chmod(path("secret.kvt").c_str(), 0600);
  ::chmod(path("theirs.kvt").c_str(), 0644);
  int status = inChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
    std::string bytes;
    if (readWholeFile(d, "secret.kvt", bytes) != ErrorCode::permissionDenied) return 1;
    if (writeWholeFile(d, "locked\\new.kvt", "x") != ErrorCode::permissionDenied) return 2;
    if (writeWholeFile(d, "locked\\in.kvt", "y") != ErrorCode::permissionDenied) return 3;
    if (deleteFiles(d, "locked\\in.kvt") != ErrorCode::permissionDenied) return 4;
    if (setReadOnly(d, "theirs.kvt", true) != ErrorCode::permissionDenied) return 5;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "cannot become another user";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries("locked"), Names{"in.kvt"});
  EXPECT_EQ(get("locked/in.kvt"), "x");
}

TEST_F(DiskWrite, ReadOnlyFileSystem) {
  // A read-only mount in a mount namespace of a child of its own; skipped where that is not
  // allowed.
  mkdir("ro");
  int status = inChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    std::string ro = path("ro");
    if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    { std::ofstream(ro + "/old.kvt") << "alt"; }
    if (::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    std::string bytes;
    if (writeWholeFile(d, "ro\\new.kvt", "x") != ErrorCode::permissionDenied) return 1;
    if (writeWholeFile(d, "ro\\old.kvt", "neu") != ErrorCode::permissionDenied) return 2;
    if (readWholeFile(d, "ro\\old.kvt", bytes) != ErrorCode::none || bytes != "alt") return 3;
    if (setReadOnly(d, "ro\\old.kvt", true) != ErrorCode::permissionDenied) return 4;
    if (deleteFiles(d, "ro\\*.kvt") != ErrorCode::permissionDenied) return 5;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no read-only mount possible here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries("ro"), Names{});  // the mount went with the child's namespace
}

// ---------------------------------------------------------------- memory

using DiskMemory = DiskFixture;

TEST_F(DiskMemory, TheSetSizeWhenGiven) {
  EXPECT_EQ(largestFreeBlock(d), 1'000'000);
  d.settings.memory = 12345;
  EXPECT_EQ(largestFreeBlock(d), 12345);
}

TEST_F(DiskMemory, OtherwiseWhatTheSystemHasLeft) {
  d.settings.memory.reset();
  std::int64_t available = 0;
  {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("MemAvailable:", 0) == 0) available = std::stoll(line.substr(13)) * 1024;
    }
  }
  std::int64_t got = largestFreeBlock(d);
  EXPECT_GT(got, 0);
  if (available > 0) {
    EXPECT_LE(got, available + (std::int64_t{64} << 20));
  }
}

TEST_F(DiskMemory, LoweredByTheAddressSpaceLimit) {
  d.settings.memory.reset();
  int status = inChild([&] {
    std::int64_t vm = 0;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmSize:", 0) == 0) vm = std::stoll(line.substr(7)) * 1024;
    }
    rlimit l{};
    l.rlim_cur = l.rlim_max = static_cast<rlim_t>(vm + (std::int64_t{32} << 20));
    if (::setrlimit(RLIMIT_AS, &l) != 0) return 77;
    std::int64_t got = largestFreeBlock(d);
    return got > 0 && got <= (std::int64_t{32} << 20) ? 0 : 1;
  });
  if (status == 77) GTEST_SKIP();
  EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------- names without a program name

// Host names that code page 437 cannot hold, beside real files whose names they could be taken
// for once their foreign characters were dropped.
class DiskForeignNames : public DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    for (const char* f : {"\xe2\x82\xacuro.kvt", "\xc5\x81\xc3\xb3" "d\xc5\xba.kvt", "\xc3\xb3" "d.kvt",
                          "\xe6\x97\xa5\xe6\x9c\xac.kvt", "\xc1\x81.kvt", "A.kvt", "\xff\xfe\x9bX.kvt"}) {
      put(f, std::string("bytes of ") + f);
    }
  }
};

TEST_F(DiskForeignNames, NoTypedNameReachesThem) {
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

TEST_F(DiskForeignNames, ASaveMakesItsOwnFile) {
  ASSERT_EQ(writeWholeFile(d, "uro.kvt", "new"), ErrorCode::none);
  EXPECT_EQ(get("uro.kvt"), "new");
  EXPECT_EQ(get("\xe2\x82\xacuro.kvt"), "bytes of \xe2\x82\xacuro.kvt");
  ASSERT_EQ(writeWholeFile(d, "x.kvt", "new"), ErrorCode::none);
  EXPECT_EQ(get("\xff\xfe\x9bX.kvt"), "bytes of \xff\xfe\x9bX.kvt");
}

TEST_F(DiskForeignNames, MasksLeaveThemButTheListingShowsThem) {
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
TEST_F(DiskFixture, HostNameWithABackslashStandsForNoOtherFile) {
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

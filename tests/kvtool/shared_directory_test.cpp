// kvtool run by one user in a directory that every user may write (sticky, as /tmp), where
// another user has put links: a link of someone else never leads kvtool's write to a file the
// user never named, as the kernel's protected_symlinks rule has it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_writer.h"
#include "kvtool_run.h"
#include "shell_commands.h"
#include "test_database.h"

namespace {

constexpr int user = 4242;
constexpr int attacker = 4243;

struct SharedDirectory : KvtoolDir {
  std::string database;
  SharedDirectory() {
    ::chmod(dir.c_str(), 0755);
    std::filesystem::create_directory(dir / "shared");
    ::chmod(path("shared").c_str(), 01777);
    // The user's own files, where nobody else may write.
    std::filesystem::create_directory(dir / "private");
    ownedBy(user, "private");
    std::string bytes;
    EXPECT_EQ(encodeDatabase(makeDatabase({"Name", "Ort"}, {{"Alt", "Bonn"}}), bytes), ErrorCode::none);
    database = bytes;
    write("private/geheim.kvt", database);
    ownedBy(user, "private/geheim.kvt");
    write("private/notiz.txt", "notiz\n");
    ownedBy(user, "private/notiz.txt");
    write("neu.csv", "Name,Ort\nMeier,Bonn\n");
    writeDatabase("DB.kvt", makeDatabase({"Name", "Ort"}, {{"Weber", "Ulm"}}));
  }
  void ownedBy(int uid, const std::string& name) const { EXPECT_EQ(::lchown(path(name).c_str(), uid, uid), 0); }
  void linkOf(int uid, const std::string& link, const std::string& to) const {
    ASSERT_EQ(::symlink(to.c_str(), path(link).c_str()), 0);
    ownedBy(uid, link);
  }
  bool isLink(const std::string& name) const { return std::filesystem::is_symlink(dir / name); }
  KvtoolRun asUser(const std::string& arguments) const {
    return shell("setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) +
                 " --clear-groups \"" KVTOOL_BINARY "\" " + arguments);
  }
};

TEST(KvtoolInASharedDirectory, AnotherUsersLinkIsNotFollowed) {
  if (::geteuid() != 0 || !onPath("setpriv")) GTEST_SKIP() << "needs root and setpriv for a second user";
  SharedDirectory d;
  d.linkOf(attacker, "shared/W.kvt", "../private/geheim.kvt");
  d.linkOf(attacker, "shared/out.csv", "../private/notiz.txt");

  KvtoolRun import = d.asUser("import --force shared/W.kvt neu.csv");
  EXPECT_EQ(import.status, 1);
  EXPECT_EQ(import.err.rfind("kvtool: shared/W.kvt: ", 0), 0u) << import.err;
  EXPECT_NE(import.err.find("link"), std::string::npos) << import.err;
  KvtoolRun exported = d.asUser("export DB.kvt -o shared/out.csv");
  EXPECT_EQ(exported.status, 1);
  EXPECT_EQ(exported.err.rfind("kvtool: shared/out.csv: ", 0), 0u) << exported.err;

  EXPECT_EQ(d.read("private/geheim.kvt"), d.database);
  EXPECT_EQ(d.read("private/notiz.txt"), "notiz\n");
  EXPECT_TRUE(d.isLink("shared/W.kvt"));
  EXPECT_TRUE(d.isLink("shared/out.csv"));
}

// import --force refuses another user's link before it reads through it: nothing is said
// about the file it leads to, neither its protection nor its password.
TEST(KvtoolInASharedDirectory, ImportRefusesAnotherUsersLinkBeforeReadingThroughIt) {
  if (::geteuid() != 0 || !onPath("setpriv")) GTEST_SKIP() << "needs root and setpriv for a second user";
  const struct {
    const char* what;
    bool password;
    unsigned mode;
  } cases[] = {{"a protected database", true, 0600}, {"a read-only database", false, 0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SharedDirectory d;
    Database db = makeDatabase({"Name", "Ort"}, {{"Alt", "Bonn"}});
    if (c.password) db.password = "Sesam";
    std::string bytes;
    ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
    d.write("private/geheim.kvt", bytes);
    d.ownedBy(user, "private/geheim.kvt");
    ::chmod(d.path("private/geheim.kvt").c_str(), c.mode);
    d.write("private/passwort", "Falsch\n");
    d.ownedBy(user, "private/passwort");
    d.linkOf(attacker, "shared/W.kvt", "../private/geheim.kvt");
    KvtoolRun import = d.asUser("import --force --password-file private/passwort shared/W.kvt neu.csv");
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(import.err, "kvtool: shared/W.kvt: a symbolic link of another user in a shared directory: not followed\n");
    EXPECT_EQ(d.read("private/geheim.kvt"), bytes);
  }
}

TEST(KvtoolInASharedDirectory, OwnLinksAndThoseOfTheDirectorysOwnerAreFollowed) {
  if (::geteuid() != 0 || !onPath("setpriv")) GTEST_SKIP() << "needs root and setpriv for a second user";
  SharedDirectory d;
  d.linkOf(user, "shared/W.kvt", "../private/geheim.kvt");
  ASSERT_EQ(d.asUser("import --force shared/W.kvt neu.csv").status, 0);
  EXPECT_EQ(d.read("private/geheim.kvt"), "\r\n0,1\r\nName\r\nOrt\r\nMeier\r\nBonn\r\n");
  EXPECT_TRUE(d.isLink("shared/W.kvt"));

  d.ownedBy(attacker, "shared");
  d.linkOf(attacker, "shared/out.csv", "../private/notiz.txt");
  KvtoolRun exported = d.asUser("export DB.kvt -o shared/out.csv");
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(d.read("private/notiz.txt"), "Name,Ort\r\nWeber,Ulm\r\n");
  EXPECT_TRUE(d.isLink("shared/out.csv"));
}

// export -o acts as the shell's redirect where a user would notice: who may write the file,
// and whose file it stays.
TEST(KvtoolInASharedDirectory, ExportWritesItsOutputAsTheShellWould) {
  if (::geteuid() != 0 || !onPath("setpriv")) GTEST_SKIP() << "needs root and setpriv for a second user";
  SharedDirectory d;
  const std::string exported = "Name,Ort\r\nWeber,Ulm\r\n";
  auto ownerAndMode = [&](const std::string& name) {
    struct stat st {};
    ::stat(d.path(name).c_str(), &st);
    return std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777);
  };
  // Another user's file the user may not write: refused, as `>` refuses it.
  d.write("shared/fremd.csv", "fremd\n");
  d.ownedBy(attacker, "shared/fremd.csv");
  ::chmod(d.path("shared/fremd.csv").c_str(), 0444);
  KvtoolRun refused = d.asUser("export DB.kvt -o shared/fremd.csv");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kvtool: shared/fremd.csv: permission denied\n");
  EXPECT_EQ(d.read("shared/fremd.csv"), "fremd\n");
  // One the user may write stays its owner's, with its mode.
  d.write("shared/offen.csv", "offen\n");
  d.ownedBy(attacker, "shared/offen.csv");
  ::chmod(d.path("shared/offen.csv").c_str(), 0646);
  ASSERT_EQ(d.asUser("export DB.kvt -o shared/offen.csv").status, 0);
  EXPECT_EQ(d.read("shared/offen.csv"), exported);
  EXPECT_EQ(ownerAndMode("shared/offen.csv"), std::to_string(attacker) + " " + std::to_string(0646));
  // Root writes the user's file and leaves it the user's.
  d.write("private/liste.csv", "alt\n");
  d.ownedBy(user, "private/liste.csv");
  ::chmod(d.path("private/liste.csv").c_str(), 0640);
  ASSERT_EQ(d.shell("kvtool export DB.kvt -o private/liste.csv").status, 0);
  EXPECT_EQ(d.read("private/liste.csv"), exported);
  EXPECT_EQ(ownerAndMode("private/liste.csv"), std::to_string(user) + " " + std::to_string(0640));
  // A hard link is broken: the file is replaced whole, its other name keeps the earlier export.
  ASSERT_EQ(::link(d.path("private/liste.csv").c_str(), d.path("private/kopie.csv").c_str()), 0);
  d.writeDatabase("DB.kvt", makeDatabase({"Name", "Ort"}, {{"Zander", "Ulm"}}));
  ASSERT_EQ(d.shell("kvtool export DB.kvt -o private/liste.csv").status, 0);
  EXPECT_EQ(d.read("private/liste.csv"), "Name,Ort\r\nZander,Ulm\r\n");
  EXPECT_EQ(d.read("private/kopie.csv"), exported);
}

}  // namespace

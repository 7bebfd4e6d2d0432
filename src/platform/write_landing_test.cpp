/*
 * Each test builds symbolic links in a real directory, sends writeWholeFile through them, and then
 * compares the result code, the bytes at the target and the names left in the directories. The
 * ownership cases run from one table, so the link rule is tried with one set of steps and
 * differing modes and owners. Giving a link to another user takes root; those tests skip
 * themselves otherwise.
 */
#include "platform/write_landing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "disk_faults.h"
#include "platform/delete_files.h"
#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
#include "platform/safe_write.h"
#include "platform/settings.h"
#include "platform/write_calls.h"

using WriteLanding = DiskFixture;

TEST_F(WriteLanding, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
  put("real.kvt", "alt");
  std::filesystem::create_symlink("real.kvt", path("link.kvt"));
  // The capitals matter: the name must still find link.kvt, or a second file would appear and
  // real.kvt would keep "alt".
  EXPECT_EQ(writeWholeFile(d, "LINK.KVT", "neu"), ErrorCode::none);
  EXPECT_EQ(get("real.kvt"), "neu");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.kvt")));
}

namespace {

// A link in a sticky directory that every user may write (as /tmp) is followed only when it is
// the user's or the directory owner's; elsewhere every link is. Root is the user here, 4243
// someone else.
struct LinkCase {
  // Also the suffix of the generated test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* what;
  mode_t dirMode;
  bool dirOfAnother;
  bool linkOfAnother;
  bool followed;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of its raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class LinkInADirectory : public DiskFixture, public testing::WithParamInterface<LinkCase> {};

constexpr int another = 4243;

TEST_P(LinkInADirectory, IsFollowedAsTheKernelsRuleSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const LinkCase& c = GetParam();
  put("privat/ziel.kvt", "alt");
  mkdir("dir");
  // Set by chmod because the umask does not narrow it: the sticky and write bits are exactly those
  // of the case.
  ASSERT_EQ(::chmod(path("dir").c_str(), c.dirMode), 0);
  if (c.dirOfAnother) {
    ASSERT_EQ(::chown(path("dir").c_str(), another, another), 0);
  }
  // A relative link counts from its own directory: the target resolves to dir/../privat/ziel.kvt.
  ASSERT_EQ(::symlink("../privat/ziel.kvt", path("dir/x.kvt").c_str()), 0);
  if (c.linkOfAnother) {
    // lchown changes the link itself; chown would follow it and give away ziel.kvt, leaving the
    // link the user's own.
    ASSERT_EQ(::lchown(path("dir/x.kvt").c_str(), another, another), 0);
  }

  EXPECT_EQ(writeWholeFile(d, "dir\\x.kvt", "neu"), c.followed ? ErrorCode::none : ErrorCode::foreignLink);
  EXPECT_EQ(get("privat/ziel.kvt"), c.followed ? "neu" : "alt");
  EXPECT_TRUE(std::filesystem::is_symlink(path("dir/x.kvt")));
  // The single name shows that no temporary file or backup was left beside the link.
  EXPECT_EQ(entries("dir"), Names{"x.kvt"});
  // The backup lies beside the file replaced, not beside the link.
  EXPECT_EQ(entries("privat"), c.followed ? (Names{"ziel.kvt", "ziel.kvt~"}) : Names{"ziel.kvt"});
  if (c.followed) {
    EXPECT_EQ(get("privat/ziel.kvt~"), "alt");
  }
}

// In the second case the link's owner 4243 is neither the user (0) nor the directory's owner (0),
// so it is refused; in the third the directory belongs to 4243 as well. 0777 lacks the sticky bit
// and 01775 the write bit for others, so there the owners do not count.
INSTANTIATE_TEST_SUITE_P(Cases, LinkInADirectory,
                         testing::Values(LinkCase{"OwnLinkInASharedDirectory", 01777, false, false, true},
                                         LinkCase{"AnotherUsersLinkInASharedDirectory", 01777, false, true, false},
                                         LinkCase{"TheSharedDirectoryOwnersLink", 01777, true, true, true},
                                         LinkCase{"AnotherUsersLinkWithoutTheStickyBit", 0777, false, true, true},
                                         LinkCase{"AnotherUsersLinkWhereOnlyTheGroupWrites", 01775, false, true, true}),
                         [](const testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.what); });

// An own link that leads nowhere yet gets its target made, as the shell's redirect does.
TEST_F(WriteLanding, OwnLinkLeadingNowhereGetsItsTarget) {
  // The directory has to exist beforehand: only the missing file is made.
  mkdir("privat");
  ASSERT_EQ(::symlink("privat/neu.kvt", path("eigen.kvt").c_str()), 0);
  EXPECT_EQ(writeWholeFile(d, "eigen.kvt", "neu"), ErrorCode::none);
  EXPECT_TRUE(std::filesystem::is_symlink(path("eigen.kvt")));
  EXPECT_EQ(get("privat/neu.kvt"), "neu");
  EXPECT_EQ(entries("privat"), Names{"neu.kvt"});
}

// Each link on the way is judged, and a link that leads nowhere is not replaced either.
TEST_F(WriteLanding, AnotherUsersLinkFurtherOnOrLeadingNowhereIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  put("privat/ziel.kvt", "alt");
  mkdir("shared");
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  ASSERT_EQ(::symlink("../privat/ziel.kvt", path("shared/fremd").c_str()), 0);
  ASSERT_EQ(::lchown(path("shared/fremd").c_str(), another, another), 0);
  // The first hop passes because this link is the user's own; the refusal comes at the second,
  // shared/fremd.
  ASSERT_EQ(::symlink("shared/fremd", path("eigen.kvt").c_str()), 0);
  ASSERT_EQ(::symlink("../privat/neu.kvt", path("shared/leer.kvt").c_str()), 0);
  ASSERT_EQ(::lchown(path("shared/leer.kvt").c_str(), another, another), 0);

  EXPECT_EQ(writeWholeFile(d, "eigen.kvt", "neu"), ErrorCode::foreignLink);
  EXPECT_EQ(writeWholeFile(d, "shared\\leer.kvt", "neu"), ErrorCode::foreignLink);
  EXPECT_EQ(get("privat/ziel.kvt"), "alt");
  // neu.kvt is absent: the refusal comes before the missing target is made.
  EXPECT_EQ(entries("privat"), Names{"ziel.kvt"});
  EXPECT_EQ(entries("shared"), (Names{"fremd", "leer.kvt"}));
}

}  // namespace

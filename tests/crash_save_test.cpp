// A save killed at any moment leaves the database file as it was before or as the save wrote
// it, whole, and once it holds the new one its backup holds the earlier one: a child writes a
// large database through the disk layer and is killed with SIGKILL after delays spread over the
// whole save. KARVENTO_KILL_POINTS sets how many kills (default 40).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/store.h"
#include "files.h"
#include "core/file_writer.h"
#include "platform/disk.h"
#include "scratch_drive.h"
#include "test_database.h"

namespace {

using Clock = std::chrono::steady_clock;

// About 5 MB: long enough that writing it takes a while, with every record distinct.
std::string largeDatabase(const std::string& word) {
  const std::int64_t records = 60'000;
  RecordTexts texts;
  for (std::int64_t r = 0; r < records; ++r) {
    std::string n = std::to_string(1'000'000 + r);
    texts.push_back({word + " " + n, "Ort " + n + " " + word, std::string(40, static_cast<char>('a' + r % 26))});
  }
  std::string bytes;
  EXPECT_EQ(encodeDatabase(makeDatabase({"Name", "Ort", "Notiz"}, texts, "", 1'000'000'000), bytes), ErrorCode::none);
  return bytes;
}

struct CrashSave : testing::Test {
  ScratchDirectory scratch{"karvento-crash"};
  const std::filesystem::path& dir = scratch.path;
  DiskAndPrinter disk;

  void SetUp() override { initDisk(disk, scratchDriveSettings(dir)); }

  // Starts a child that waits for a byte on the pipe, saves bytes as KARTEI.kvt and ends.
  pid_t startSaver(const std::string& bytes, int& go) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[1]);
      char b;
      if (::read(fds[0], &b, 1) != 1) _exit(3);
      _exit(writeWholeFile(disk, "KARTEI", bytes) == ErrorCode::none ? 0 : 2);
    }
    ::close(fds[0]);
    go = fds[1];
    return pid;
  }

  // Runs a save to its end; how long it took.
  std::chrono::microseconds timedSave(const std::string& bytes) {
    int go = -1;
    pid_t pid = startSaver(bytes, go);
    EXPECT_GT(pid, 0);
    auto start = Clock::now();
    EXPECT_EQ(::write(go, "g", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    ::close(go);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return took;
  }

  // Temporary files of killed saves: hidden from every listing. Counts those cut short in
  // the writing, and removes them all.
  int removeLeftovers(std::size_t wholeSize, int& cutShort) {
    const std::vector<std::string> listed = matchingFiles(disk, "*");
    EXPECT_TRUE(listed == std::vector<std::string>{"KARTEI"} || listed == (std::vector<std::string>{"KARTEI", "KARTEI~"}));
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename() == "KARTEI" || e.path().filename() == "KARTEI~") continue;
      EXPECT_EQ(e.path().filename().string().front(), '.') << e.path();
      if (std::filesystem::file_size(e.path()) < wholeSize) ++cutShort;
      std::filesystem::remove(e.path());
      ++n;
    }
    return n;
  }
};

}  // namespace

TEST_F(CrashSave, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  const std::string older = largeDatabase("Alt");
  const std::string newer = largeDatabase("Neu");
  ASSERT_NE(older, newer);
  const std::filesystem::path file = dir / "KARTEI";
  const std::filesystem::path backup = dir / "KARTEI~";
  ASSERT_EQ(writeWholeFile(disk, "KARTEI", older), ErrorCode::none);
  // The longest of a few whole saves sets the range of the kill points, and a little beyond: a
  // single save timed while the disk is quick could leave every kill before the rename.
  std::chrono::microseconds whole{0};
  for (int run = 0; run < 3; ++run) {
    whole = std::max(whole, timedSave(newer));
    ASSERT_EQ(readFile(file), newer);
    releaseOwnedFile(disk);
    ASSERT_EQ(writeWholeFile(disk, "KARTEI", older), ErrorCode::none);
  }
  std::filesystem::remove(backup);

  const char* asked = std::getenv("KARVENTO_KILL_POINTS");
  const int points = asked != nullptr ? std::atoi(asked) : 40;
  std::mt19937 rng(7);
  int keptOld = 0;
  int gotNew = 0;
  int leftovers = 0;
  int cutShort = 0;
  for (int i = 0; i < points; ++i) {
    // Evenly over 0..1.5 of a save (saves vary, so some surely finish), each point moved by
    // a small jitter.
    auto delay = std::chrono::microseconds(whole.count() * 15 * i / (10 * points) +
                                           static_cast<std::int64_t>(rng() % 200));
    int go = -1;
    pid_t pid = startSaver(newer, go);
    ASSERT_GT(pid, 0);
    auto until = Clock::now() + delay;
    ASSERT_EQ(::write(go, "g", 1), 1);
    while (Clock::now() < until) {
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(go);
    const std::string now = readFile(file);
    ASSERT_TRUE(now == older || now == newer) << "kill point " << i << ": " << now.size() << " bytes";
    // A backup made before the kill is the earlier file; the new one is never there without it.
    const bool backedUp = std::filesystem::exists(backup);
    if (backedUp) {
      ASSERT_EQ(readFile(backup), older) << "kill point " << i;
    }
    if (now == older) {
      ++keptOld;
    } else {
      ASSERT_TRUE(backedUp) << "kill point " << i;
      ++gotNew;
      // The child's save replaced the file this one last wrote: it starts afresh, as a new run.
      releaseOwnedFile(disk);
      ASSERT_EQ(writeWholeFile(disk, "KARTEI", older), ErrorCode::none);
    }
    std::filesystem::remove(backup);
    leftovers += removeLeftovers(newer.size(), cutShort);
  }
  std::printf("%d kill points over a save of %lld us: %d left the old file, %d the new one; "
              "%d temporary files left behind, %d of them cut short\n",
              points, static_cast<long long>(whole.count()), keptOld, gotNew, leftovers, cutShort);
  // The kills reach both sides of the rename.
  EXPECT_GT(keptOld, 0);
  EXPECT_GT(gotNew, 0);
}

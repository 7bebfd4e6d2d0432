#pragma once
// A temporary directory as drive C: for the tests of the disk and printer layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "platform/disk.h"
#include "platform/printer.h"
#include "platform/settings.h"
#include "scratch_drive.h"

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

class DiskFixture : public ::testing::Test {
 protected:
  std::unique_ptr<ScratchDirectory> scratch;
  std::string root;  // host directory of drive C:
  DiskAndPrinter d;

  void SetUp() override {
    scratch = std::make_unique<ScratchDirectory>("karvento-disk");
    root = scratch->path.string();
    init();
  }
  void TearDown() override { scratch.reset(); }

  // Drive C: is the temporary directory; the working directory below it (host path, relative);
  // the printer is the default, karvento.prn in the working directory.
  void init(const std::string& workingBelowRoot = "") {
    DiskSettings s = scratchDriveSettings(root, 1'000'000);
    if (!workingBelowRoot.empty()) s.workingDirectory = path(workingBelowRoot);
    s.printer.clear();
    initDisk(d, s);
  }

  std::string path(const std::string& rel) const { return root + "/" + rel; }
  void put(const std::string& rel, std::string_view bytes) { writeFile(path(rel), bytes); }
  void mkdir(const std::string& rel) { std::filesystem::create_directories(path(rel)); }
  std::string get(const std::string& rel) const { return readFile(path(rel)); }
  bool exists(const std::string& rel) const {
    struct stat st {};
    return ::lstat(path(rel).c_str(), &st) == 0;
  }
  unsigned mode(const std::string& rel) const { return modeOf(path(rel)); }
  // Every entry of a host directory, hidden ones too, sorted.
  std::vector<std::string> entries(const std::string& rel = "") const { return namesIn(rel.empty() ? root : path(rel)); }
};

#pragma once
// A temporary directory as drive C: for the tests of the disk and printer layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/disk.h"

class DiskFixture : public ::testing::Test {
 protected:
  std::string root;  // host directory of drive C:
  DiskAndPrinter d;

  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "karvento-disk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    init();
  }
  void TearDown() override {
    endPrintJob(d);
    std::error_code ec;
    // Give every directory its permissions back so that the whole tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(root, ec);
  }

  // Drive C: is the temporary directory; the working directory below it (host path, relative).
  void init(const std::string& workingBelowRoot = "") {
    DiskSettings s;
    s.drives = {{'C', root}};
    s.workingDirectory = workingBelowRoot.empty() ? root : path(workingBelowRoot);
    s.memory = 1'000'000;
    initDisk(d, s);
  }

  std::string path(const std::string& rel) const { return root + "/" + rel; }
  void put(const std::string& rel, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream out(path(rel), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void mkdir(const std::string& rel) { std::filesystem::create_directories(path(rel)); }
  std::string get(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& rel) const {
    struct stat st {};
    return ::lstat(path(rel).c_str(), &st) == 0;
  }
  mode_t mode(const std::string& rel) const {
    struct stat st {};
    ::stat(path(rel).c_str(), &st);
    return st.st_mode & 07777;
  }
  // Every entry of a host directory, hidden ones too, sorted.
  std::vector<std::string> entries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? root : path(rel))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

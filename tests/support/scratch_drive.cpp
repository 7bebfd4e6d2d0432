/*
 * Makes a uniquely named directory, describes it as drive C:, and empties or removes it
 * afterwards. Both ways of deleting run openDirectories first, and what remove_all could not
 * delete goes unreported.
 */
#include "scratch_drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

ScratchDirectory::ScratchDirectory(const std::string& prefix, const std::filesystem::path& parent) {
  std::string tmpl = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX inside tmpl itself, so tmpl holds the real name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "no scratch directory below " + parent.string());
  }
  path = tmpl;
}

ScratchDirectory::~ScratchDirectory() { removeTree(path); }

namespace {

// Directories get their permissions back first, or what lies inside cannot go.
void openDirectories(const std::filesystem::path& dir) {
  std::error_code ec;
  ::chmod(dir.c_str(), 0755);
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows symbolic links, so links are passed over; otherwise a directory outside the
    // tree could have its mode changed. The mode is set before the increment, which is when the
    // iterator descends into the directory.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
}

}  // namespace

void removeTree(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  openDirectories(dir);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void clearDirectory(const std::filesystem::path& dir) {
  openDirectories(dir);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
}

DiskSettings scratchDriveSettings(const std::filesystem::path& dir, std::optional<std::int64_t> memory) {
  DiskSettings s;
  s.drives['C'] = dir.string();
  s.workingDirectory = dir.string();
  s.memory = memory;
  s.printer = (dir / "printer.prn").string();
  return s;
}

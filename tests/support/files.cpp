/*
 * Puts whole files on the disk and reads back bytes, modes and names for tests to compare. What is
 * missing reads as empty or 0, while a file that cannot be opened for writing throws.
 */
#include "files.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  // The error is dropped here: without its directory the stream does not open, and the check after
  // the write throws.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// In one piece: megabytes a character at a time are slow in a sanitizer build.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  // The file may have shrunk since its size was taken; only the bytes that came count.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void makeReadOnly(const std::filesystem::path& path) {
  using std::filesystem::perms;
  std::filesystem::permissions(path, perms::owner_read | perms::group_read | perms::others_read);
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // Drops the file type and keeps the set-id and sticky bits: 0100444 becomes 0444.
  return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory gives its names in no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> hiddenFiles(const std::filesystem::path& dir) {
  std::vector<std::string> names = namesIn(dir);
  std::erase_if(names, [](const std::string& name) { return name.front() != '.'; });
  return names;
}

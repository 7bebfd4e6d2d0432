// Drive letters, directories and names of the program looked up on the host.
#include "platform/drive_names.h"

#include <dirent.h>
#include <climits>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/codepage.h"
#include "platform/disk.h"
#include "platform/name_rules.h"

namespace diskNames {

namespace {

// "*" any run of characters (also none, also dots), "?" exactly one character; over the whole
// name, case-blind. Both texts are code page 437, so one byte is one character.
bool wildcardMatch(std::string_view mask, std::string_view name) {
  std::size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || foldCase(static_cast<unsigned char>(mask[m])) ==
                                      foldCase(static_cast<unsigned char>(name[n])))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The regular, non-hidden files of a host directory whose names match the mask, name order.
// Foreign host names (no program name) are there only for the listing, matched by what it
// shows, where only a wildcard matches a character without a form.
std::vector<Match> scanMatches(const std::string& dir, std::string_view mask, Foreign foreign) {
  std::vector<Match> found;
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return found;
  while (dirent* de = ::readdir(dp)) {
    std::string_view h = de->d_name;
    if (h.empty() || h.front() == '.') continue;  // hidden, and "." and ".."
    ShownName shown = shownName(h);
    if (shown.foreign && foreign == Foreign::left) continue;
    Match m{std::move(shown.name), std::string(h), shown.foreign};
    if (!wildcardMatch(mask, m.cp)) continue;
    bool regular = de->d_type == DT_REG;
    if (de->d_type == DT_UNKNOWN || de->d_type == DT_LNK) {
      struct stat st {};
      regular = ::stat(joinHost(dir, m.host).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) found.push_back(std::move(m));
  }
  ::closedir(dp);
  // Name order: the bytes of the code page 437 names, unsigned (std::string compares so).
  std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
    return a.cp != b.cp ? a.cp < b.cp : a.host < b.host;
  });
  return found;
}

}  // namespace

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(foldCase(static_cast<unsigned char>(c)));
  return out;
}

std::string normalizedRoot(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::optional<std::string> resolvedPath(const std::string& path) {
  // Freed also when the copy finds no memory.
  const std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
  if (r == nullptr) return std::nullopt;
  return std::string(r.get());
}

std::string canonicalPath(const std::string& path) {
  if (std::optional<std::string> resolved = resolvedPath(path)) return *resolved;
  // A path that does not resolve (a file not made yet): its directory spelt once.
  if (path.find('/') == std::string::npos) return path;
  if (std::optional<std::string> dir = resolvedPath(parentDirectory(path))) return joinHost(*dir, baseName(path));
  return path;
}

ErrorCode lookup(const std::string& dir, std::string_view name, Entry& out) {
  out = Entry{};
  if (name.find('\0') != std::string_view::npos) return ErrorCode::badFileName;
  std::string host = hostName(name);
  if (host.size() > NAME_MAX) return ErrorCode::badFileName;
  std::string path = joinHost(dir, host);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    out.found = true;
    out.cp = std::string(name);
    out.host = std::move(host);
    out.st = st;
    return ErrorCode::none;
  }
  if (errno != ENOENT) return diskErrorFromErrno(errno);  // ENOTDIR, EACCES, ELOOP
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return ErrorCode::none;  // not listable: only the exact name can be found
  const std::string wanted = folded(name);
  std::string chosen;
  std::string chosenCp;
  while (dirent* de = ::readdir(dp)) {
    std::string_view h = de->d_name;
    if (h == "." || h == "..") continue;
    std::optional<std::string> c = programName(h);
    if (!c || folded(*c) != wanted) continue;
    if (chosen.empty() || h < chosen) {
      chosen = h;
      chosenCp = std::move(*c);
    }
  }
  ::closedir(dp);
  if (chosen.empty()) return ErrorCode::none;
  if (::stat(joinHost(dir, chosen).c_str(), &st) != 0) return ErrorCode::none;
  out.found = true;
  out.cp = std::move(chosenCp);
  out.host = std::move(chosen);
  out.st = st;
  return ErrorCode::none;
}

ErrorCode checkDrive(const DiskAndPrinter& d, char letter, std::string& root) {
  auto it = d.settings.drives.find(letter);
  if (it == d.settings.drives.end()) return ErrorCode::unknownDrive;
  root = normalizedRoot(it->second);
  struct stat st {};
  if (root.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ErrorCode::driveNotReady;
  }
  return ErrorCode::none;
}

ErrorCode resolve(const DiskAndPrinter& d, std::string_view name, NameKind kind, Place& p) {
  p = Place{};
  p.drive = d.currentDrive;
  if (name.size() >= 2 && name[1] == ':' && isAsciiLetter(name[0])) {
    p.drive = upperAscii(name[0]);
    name.remove_prefix(2);
  }
  if (ErrorCode e = checkDrive(d, p.drive, p.root); e != ErrorCode::none) return e;

  std::vector<std::string> dirs;
  if (name.empty() || !isSeparator(name.front())) {
    auto it = d.currentDirs.find(p.drive);
    if (it != d.currentDirs.end() && !it->second.empty()) dirs = splitOn(it->second, '\\');
  }
  std::vector<std::string> parts = splitWhere(name, isSeparator);
  if (kind == NameKind::file) {
    p.last = parts.back();
    parts.pop_back();
  }
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!dirs.empty()) dirs.pop_back();  // ".." at the root stays at the root
      continue;
    }
    dirs.push_back(part);
  }

  p.hostDir = p.root;
  for (const std::string& dir : dirs) {
    Entry e;
    if (ErrorCode err = lookup(p.hostDir, dir, e); err != ErrorCode::none) {
      return err == ErrorCode::fileNotFound ? ErrorCode::pathNotFound : err;
    }
    if (!e.found || !S_ISDIR(e.st.st_mode)) return ErrorCode::pathNotFound;
    p.hostDir = joinHost(p.hostDir, e.host);
    p.dirs.push_back(e.cp);
  }
  return ErrorCode::none;
}

ErrorCode resolveFileName(const DiskAndPrinter& d, std::string_view name, Place& p, Entry& e) {
  if (name.empty() || hasWildcard(name)) return ErrorCode::badFileName;
  if (ErrorCode err = resolve(d, name, NameKind::file, p); err != ErrorCode::none) return err;
  if (namesNoFile(p.last)) return ErrorCode::badFileName;
  return lookup(p.hostDir, p.last, e);
}

ErrorCode existingFile(const DiskAndPrinter& d, std::string_view name, std::string& path) {
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  // Only regular files are files to the program: a directory of that name is "not found".
  if (!e.found || !S_ISREG(e.st.st_mode)) return ErrorCode::fileNotFound;
  path = joinHost(p.hostDir, e.host);
  return ErrorCode::none;
}

ShownName shownName(std::string_view host) {
  std::optional<std::string> c = programName(host);
  if (c && std::none_of(c->begin(), c->end(), isSeparator)) return {std::move(*c), false};
  std::string shown = foreignNameShown(host);
  std::replace_if(shown.begin(), shown.end(), isSeparator, foreignMark);
  return {std::move(shown), true};
}

ErrorCode reachedFiles(const DiskAndPrinter& d, std::string_view name, Foreign foreign, Place& p,
                       std::vector<Match>& found) {
  if (ErrorCode err = resolve(d, name, NameKind::file, p); err != ErrorCode::none) return err;
  if (namesNoFile(p.last)) return ErrorCode::badFileName;
  if (hasWildcard(p.last)) {
    found = scanMatches(p.hostDir, p.last, foreign);
    return ErrorCode::none;
  }
  Entry e;
  if (ErrorCode err = lookup(p.hostDir, p.last, e); err != ErrorCode::none) return err;
  if (e.found && S_ISREG(e.st.st_mode)) found.push_back({e.cp, e.host, false});
  return ErrorCode::none;
}

}  // namespace diskNames

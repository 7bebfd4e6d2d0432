// Drives, directories and whole files of DiskAndPrinter on a Linux file system.
//
// The program speaks DOS names in code page 437 ("C:\DATEN\KUNDEN.kvt"); this file maps them
// onto host paths in UTF-8. A name is taken apart lexically: drive, directories ("." and ".."
// worked out here, never handed to the host, so that no name leaves its drive's root), last
// part. Every directory on the way is then looked up case-blind in its parent.
#include "platform/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <cstdlib>
#include <utility>

#include "platform/codepage.h"
#include "platform/host_signals.h"
#include "platform/large_buffers.h"
#include "platform/name_rules.h"
#include "platform/start_drive.h"
#include "platform/text.h"

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(foldCase(static_cast<unsigned char>(c)));
  return out;
}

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

std::string joinHost(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string normalizedRoot(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The parts between the separators, empty ones included ("a;;b;" gives a, "", b, "").
template <typename IsSeparator>
std::vector<std::string> splitWhere(std::string_view s, IsSeparator isSep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || isSep(s[i])) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::vector<std::string> splitOn(std::string_view s, char sep) {
  return splitWhere(s, [sep](char c) { return c == sep; });
}

// A directory entry found for a name of the program.
struct Entry {
  bool found = false;
  std::string cp;    // its name as the program sees it (code page 437)
  std::string host;  // its name on the host
  struct stat st {};
};

// Looks a code page 437 name up in a host directory: the exact host name first, then an entry
// whose program name equals it ignoring case (the smallest such host name when there are
// several, so that the choice does not depend on readdir). A host name that is no program name
// is never found: no typed name stands for it.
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

// Where a name of the program lies on the host.
struct Place {
  char drive = 'C';
  std::string root;                // host directory of the drive
  std::vector<std::string> dirs;   // directories below the root, code page 437, as on disk
  std::string hostDir;             // host path of the directory the name lies in
  std::string last;                // the last part of the name as given (file names)
};

enum class NameKind { file, directory };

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

// Resolves the drive and the directories of a name. For NameKind::file the part after the last
// separator is left in p.last (not looked up); for NameKind::directory every part is a
// directory. Errors: unknownDrive, driveNotReady (the drive's directory missing), pathNotFound
// (a directory on the way missing or not one), badFileName, permissionDenied (no look allowed).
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

// A last part that names no file of the program: empty, ".", ".." or hidden. Hidden files are
// never listed, so no name reaches one either: an empty database name (".kvt") would write,
// load or delete a file the listing never shows.
bool namesNoFile(std::string_view last) { return last.empty() || last.front() == '.'; }

// A name that names a file: not empty, no wildcard, a last part that names a file.
ErrorCode resolveFileName(const DiskAndPrinter& d, std::string_view name, Place& p, Entry& e) {
  if (name.empty() || hasWildcard(name)) return ErrorCode::badFileName;
  if (ErrorCode err = resolve(d, name, NameKind::file, p); err != ErrorCode::none) return err;
  if (namesNoFile(p.last)) return ErrorCode::badFileName;
  return lookup(p.hostDir, p.last, e);
}

struct Match {
  std::string cp;  // the program name; for a foreign name how it is shown
  std::string host;
  bool foreign = false;
};

enum class Foreign { left, shown };

// How a host name shows in the program: its program name, or for a foreign one what the listing
// shows. A name with a backslash (a file unpacked from an archive made on Windows) is foreign
// too, the backslash shown as the mark: typed, it would lead into a directory, to another file.
struct ShownName {
  std::string name;
  bool foreign = false;
};

ShownName shownName(std::string_view host) {
  std::optional<std::string> c = programName(host);
  if (c && std::none_of(c->begin(), c->end(), isSeparator)) return {std::move(*c), false};
  std::string shown = foreignNameShown(host);
  std::replace_if(shown.begin(), shown.end(), isSeparator, foreignMark);
  return {std::move(shown), true};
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

// Write errors: a missing directory is pathNotFound here, the file itself is being created.
ErrorCode writeErrorFromErrno(int err) {
  return err == ENOENT ? ErrorCode::pathNotFound : diskErrorFromErrno(err);
}

mode_t currentUmask() {
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// The path with symbolic links resolved; none when it does not resolve.
std::optional<std::string> resolvedPath(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return std::nullopt;
  std::string resolved = r;
  std::free(r);
  return resolved;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "5", "0.5", "2.25": seconds, up to an hour, as milliseconds; more than zero.
std::optional<std::int64_t> parseSeconds(std::string_view s) {
  s = trimBlanks(s, " \t");
  std::size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  std::int64_t seconds = 0;
  if (!whole.empty() && !parseDigits(whole, seconds)) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  std::int64_t ms = 0, scale = 100;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    ms += (c - '0') * scale;
    scale /= 10;
  }
  if (seconds > 3600) return std::nullopt;
  ms += seconds * 1000;
  if (ms <= 0) return std::nullopt;
  return ms;
}

}  // namespace

ErrorCode diskErrorFromErrno(int err) {
  switch (err) {
    case 0: return ErrorCode::none;
    case ENOENT:
    case EISDIR: return ErrorCode::fileNotFound;
    case ENOTDIR: return ErrorCode::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY: return ErrorCode::permissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorCode::diskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ELOOP: return ErrorCode::badFileName;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EHOSTDOWN: return ErrorCode::driveNotReady;
    case EMEDIUMTYPE:
    case EUCLEAN:
    case EBADMSG: return ErrorCode::mediumError;
    case EEXIST: return ErrorCode::fileProtected;
    default: return ErrorCode::ioError;  // EIO and whatever else the host can say
  }
}

void applyDriveList(DiskSettings& s, std::string_view list) {
  for (const std::string& raw : splitOn(list, ';')) {
    std::string_view entry = trimBlanks(raw);
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view letter = trimBlanks(entry.substr(0, eq));
    if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
    std::string_view dir = trimBlanks(entry.substr(eq + 1));
    if (letter.size() != 1 || !isAsciiLetter(letter[0]) || dir.empty()) continue;
    std::string path(dir);
    if (path.front() != '/') path = joinHost(s.workingDirectory.empty() ? "/" : s.workingDirectory, path);
    s.drives[upperAscii(letter[0])] = normalizedRoot(path);
  }
}

DiskSettings settingsFromEnvironment() {
  DiskSettings s;
  if (char* cwd = ::getcwd(nullptr, 0)) {
    s.workingDirectory = cwd;
    std::free(cwd);
  } else if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    s.workingDirectory = pwd;
  } else {
    s.workingDirectory = "/";
  }
  if (const char* v = std::getenv("KARVENTO_DRIVES")) applyDriveList(s, v);
  // A setting that cannot be taken stops the start: ignored, it would leave the user with a
  // store of another size or a printout in another character set, and no word why. Empty is
  // as unset.
  if (const char* v = std::getenv("KARVENTO_MEMORY"); v != nullptr && *v != '\0') {
    std::int64_t m = 0;
    if (parseByteSize(v, m)) {
      s.memory = m;
    } else {
      s.refused.push_back(std::string("KARVENTO_MEMORY=\"") + v +
                          "\" ist keine Speichergr\xc3\xb6\xc3\x9f" "e; erlaubt sind ganze Bytes, auch mit k, M oder G, "
                          "z. B. 640000, 512k, 64M, 2G");
    }
  }
  if (const char* v = std::getenv("KARVENTO_PRINTER")) s.printer = v;
  if (const char* v = std::getenv("KARVENTO_PRINTER_TIMEOUT"); v != nullptr && *v != '\0') {
    if (auto ms = parseSeconds(v)) {
      s.printerTimeoutMs = *ms;
    } else {
      s.refused.push_back(std::string("KARVENTO_PRINTER_TIMEOUT=\"") + v +
                          "\" ist keine Wartezeit; erlaubt sind Sekunden \u00fcber 0 bis 3600, auch mit "
                          "Dezimalpunkt, z. B. 5, 0.5, 30");
    }
  }
  if (const char* v = std::getenv("KARVENTO_PRINTER_CHARSET"); v != nullptr && *v != '\0') {
    std::string c = folded(v);
    s.printerUtf8 = c == "UTF-8" || c == "UTF8";
    if (!s.printerUtf8 && c != "CP437" && c != "IBM437" && c != "437") {
      s.refused.push_back(std::string("KARVENTO_PRINTER_CHARSET=\"") + v +
                          "\" ist unbekannt; erlaubt sind utf-8 (die Druckausgabe in UTF-8) und cp437 "
                          "(die Bytes, wie sie gespeichert sind; so auch ohne die Variable)");
    }
  }
  if (const char* v = std::getenv("KARVENTO_PRINTER_FORMFEED"); v != nullptr && *v != '\0') {
    const std::string_view f = v;
    s.printerFormFeed = f == "1";
    if (f != "1" && f != "0") {
      s.refused.push_back(std::string("KARVENTO_PRINTER_FORMFEED=\"") + v +
                          "\" ist unbekannt; erlaubt sind 1 (ein Seitenvorschub bei jedem Blattwechsel) und 0 "
                          "(keiner; so auch ohne die Variable)");
    }
  }
  return s;
}

void initDisk(DiskAndPrinter& d, DiskSettings settings) {
  ignoreHostSignals();
  for (auto& [letter, dir] : settings.drives) dir = normalizedRoot(dir);
  d.settings = std::move(settings);
  d.currentDirs.clear();
  d.matches.clear();
  d.nextMatchIndex = 0;
  for (const auto& [letter, dir] : d.settings.drives) d.currentDirs[letter] = "";

  // The start drive holds the working directory; paths are compared as given and, when that
  // finds nothing, with symbolic links resolved. A working directory on no drive leaves C: (or
  // the first drive) current at its root.
  const std::string wd = normalizedRoot(d.settings.workingDirectory);
  DrivePlace start = driveHolding(d.settings.drives, wd);
  if (start.drive == 0) {
    if (std::optional<std::string> realWd = resolvedPath(wd)) {
      std::map<char, std::string> realRoots;
      for (const auto& [letter, dir] : d.settings.drives) {
        if (std::optional<std::string> r = resolvedPath(dir)) realRoots[letter] = *r;
      }
      start = driveHolding(realRoots, *realWd);
    }
  }
  if (start.drive != 0) {
    d.currentDrive = start.drive;
    std::string cur;
    for (const std::string& part : splitOn(start.below, '/')) {
      if (part.empty() || part == ".") continue;
      if (!cur.empty()) cur += '\\';
      // A directory without a program name shows as such; nothing of the program reaches it.
      cur += shownName(part).name;
    }
    d.currentDirs[start.drive] = cur;
  } else if (d.settings.drives.count('C') != 0 || d.settings.drives.empty()) {
    d.currentDrive = 'C';
  } else {
    d.currentDrive = d.settings.drives.begin()->first;
  }
}

namespace {

// Reads an open regular file whole into bytes (the descriptor stays open).
ErrorCode readDescriptor(int fd, std::string& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ErrorCode::fileNotFound;
  // Read straight into the string, sized by the file; a file that grows meanwhile grows it.
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  preferLargePages(data.data(), data.capacity());
  populateLargeBuffer(data.data(), data.capacity());
  data.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() + data.size() / 2 + 65536);
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return diskErrorFromErrno(errno);
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  bytes = std::move(data);
  return ErrorCode::none;
}

// The host path of an existing regular file that a name of the program reaches.
ErrorCode existingFile(const DiskAndPrinter& d, std::string_view name, std::string& path) {
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  // Only regular files are files to the program: a directory of that name is "not found".
  if (!e.found || !S_ISREG(e.st.st_mode)) return ErrorCode::fileNotFound;
  path = joinHost(p.hostDir, e.host);
  return ErrorCode::none;
}

// One spelling per file for the owned path: links and "." / ".." worked out, so that the same
// file reached over two drives compares equal.
std::string canonicalPath(const std::string& path) {
  if (std::optional<std::string> resolved = resolvedPath(path)) return *resolved;
  // A path that does not resolve (a file not made yet): its directory spelt once.
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  if (std::optional<std::string> dir = resolvedPath(parentOf(path))) return joinHost(*dir, path.substr(slash + 1));
  return path;
}

// The name a temporary file of a save has: ".karvento-" and the six characters of mkstemp.
bool isSaveTemporary(std::string_view name) {
  constexpr std::string_view prefix = ".karvento-";
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Removes the temporary files of killed saves in a host directory. A save holds the lock of its
// temporary file from its first moment (see prepareWrite), so one that can be locked here has
// nobody writing it; it is removed while the lock is held, and only if the name still names it.
// Where the lock cannot be had for certain (a file system without locks) nothing is removed.
void removeLeftovers(const std::string& dir) {
  DIR* dp = ::opendir(dir.c_str());
  if (dp == nullptr) return;
  while (dirent* de = ::readdir(dp)) {
    if (!isSaveTemporary(de->d_name)) continue;
    const std::string path = joinHost(dir, de->d_name);
    // For writing where it can be: NFS locks only such descriptors.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) continue;
    FileLock lock;
    lock.fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!lockHeld(fd)) continue;  // a save is writing it, or locks do not work here
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dp);
}

// Which of the run's owned files holds the file that identity names, if any.
OwnedFile* heldFile(DiskAndPrinter& d, const FileIdentity& identity) {
  if (ownsFile(d.owned.lock, identity)) return &d.owned;
  if (ownsFile(d.source.lock, identity)) return &d.source;
  return nullptr;
}

}  // namespace

ErrorCode readWholeFile(DiskAndPrinter& d, std::string_view name, std::string& bytes) {
  std::string path;
  if (ErrorCode err = existingFile(d, name, path); err != ErrorCode::none) return err;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return diskErrorFromErrno(errno);
  ErrorCode err = readDescriptor(fd, bytes);
  ::close(fd);
  return err;
}

ErrorCode readOwnedFile(DiskAndPrinter& d, std::string_view name, std::string& bytes, OwnedFile& claim) {
  std::string path;
  if (ErrorCode err = existingFile(d, name, path); err != ErrorCode::none) return err;
  claim = OwnedFile{};
  claim.hostPath = canonicalPath(path);
  // A file this run owns already is read as it is: a second lock of ours would conflict.
  if (heldFile(d, identityOfPath(path)) != nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return diskErrorFromErrno(errno);
    claim.lock.identity = identityOf(fd);
    ErrorCode err = readDescriptor(fd, bytes);
    ::close(fd);
    return err;
  }
  if (ErrorCode err = lockPath(path, claim.lock); err != ErrorCode::none) return err;
  // Read through the locked descriptor: what is read is the file that is locked.
  if (::lseek(claim.lock.fd, 0, SEEK_SET) != 0) return diskErrorFromErrno(errno);
  ErrorCode err = readDescriptor(claim.lock.fd, bytes);
  claim.lock.identity = identityOf(claim.lock.fd);
  return err;
}

void ownFile(DiskAndPrinter& d, OwnedFile&& claim) {
  if (OwnedFile* held = isLocked(claim.lock) ? nullptr : heldFile(d, claim.lock.identity)) {
    held->lock.identity = claim.lock.identity;  // an owned file, read again
    held->hostPath = std::move(claim.hostPath);
    if (held != &d.owned) d.owned = std::move(*held);
  } else {
    d.owned = std::move(claim);
  }
  d.owned.loaded = true;
  d.source = OwnedFile{};
}

ErrorCode holdFile(DiskAndPrinter& d, std::string_view name) {
  std::string path;
  if (ErrorCode err = existingFile(d, name, path); err != ErrorCode::none) return err;
  if (heldFile(d, identityOfPath(path)) != nullptr) return ErrorCode::none;
  OwnedFile claim;
  claim.hostPath = canonicalPath(path);
  if (ErrorCode err = lockPath(path, claim.lock); err != ErrorCode::none) return err;
  d.owned = std::move(claim);
  return ErrorCode::none;
}

void releaseOwnedFile(DiskAndPrinter& d) {
  d.owned = OwnedFile{};
  d.source = OwnedFile{};
}

PreparedWrite::~PreparedWrite() {
  if (!committed && isLocked(tempFile)) ::unlink(temp.c_str());
}

ErrorCode prepareWrite(DiskAndPrinter& d, std::string_view name, PreparedWrite& w) {
  ignoreHostSignals();
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  // A new file takes the name as typed; an existing one keeps its name on disk.
  std::string target = joinHost(p.hostDir, e.found ? e.host : hostName(p.last));
  struct stat st {};
  bool exists = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Replace the file the link leads to, not the link; a dangling link is replaced itself.
      if (char* r = ::realpath(target.c_str(), nullptr)) {
        target = r;
        std::free(r);
        exists = ::stat(target.c_str(), &st) == 0;
      }
    } else {
      exists = true;
    }
  } else if (errno != ENOENT) {
    return writeErrorFromErrno(errno);
  }
  if (exists) {
    if (!S_ISREG(st.st_mode)) return ErrorCode::fileProtected;  // a directory or device
    // Whose file it is comes before its protection: a refusal changes nothing on disk, not
    // even the read-only attribute that the recovery would lift.
    const FileIdentity found = identityOfPath(target);
    const std::string targetPath = canonicalPath(target);
    if (const OwnedFile* held = heldFile(d, found)) {
      if (found != held->lock.identity) return ErrorCode::fileChanged;  // written in place
    } else if (targetPath == d.owned.hostPath || targetPath == d.source.hostPath) {
      return ErrorCode::fileChanged;  // another file put in its place
    } else if (ErrorCode err = lockPath(target, w.targetLock); err == ErrorCode::fileInUse) {
      return err;
    }
    // Read-only: the owner has no write permission. Checked here, because root is not
    // stopped by the mode bits.
    if ((st.st_mode & S_IWUSR) == 0) return ErrorCode::fileProtected;
  }

  const std::string dir = parentOf(target);
  removeLeftovers(dir);
  // The temporary file is locked at once; a cleaner of another run that came between its
  // creation and the lock has removed it (it has no links then), and another is made.
  for (int tries = 0; !isLocked(w.tempFile); ++tries) {
    if (tries == 10) return ErrorCode::fileInUse;
    std::string temp = joinHost(dir, ".karvento-XXXXXX");  // hidden from every listing
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return writeErrorFromErrno(errno);
    FileLock lock;
    if (lockDescriptor(fd, lock) != ErrorCode::none) continue;
    struct stat own {};
    if (::fstat(lock.fd, &own) != 0 || own.st_nlink == 0) continue;
    w.temp = std::move(temp);
    w.tempFile = std::move(lock);
  }
  const int fd = w.tempFile.fd;
  int err = 0;
  if (exists) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root can; the owner stays ours otherwise.
      }
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  } else if (::fchmod(fd, 0666 & ~currentUmask()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(w.temp.c_str());
    releaseLock(w.tempFile);
    return writeErrorFromErrno(err);
  }
  w.target = std::move(target);
  return ErrorCode::none;
}

ErrorCode writeMore(PreparedWrite& w, std::string_view bytes) {
  if (!isLocked(w.tempFile)) return ErrorCode::noFileOpen;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(w.tempFile.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return writeErrorFromErrno(errno);
    if (n == 0) return ErrorCode::diskFull;
    done += static_cast<std::size_t>(n);
  }
  return ErrorCode::none;
}

ErrorCode commitWrite(DiskAndPrinter& d, PreparedWrite& w) {
  if (!isLocked(w.tempFile)) return ErrorCode::noFileOpen;
  if (::fsync(w.tempFile.fd) != 0) return writeErrorFromErrno(errno);
  if (::rename(w.temp.c_str(), w.target.c_str()) != 0) {
    int err = errno;
    if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) err = EEXIST;  // fileProtected
    return writeErrorFromErrno(err);
  }
  w.committed = true;
  // From the rename on the new file is the owned one, still under the lock it was written in.
  // The file the database was loaded from stays held beside it; a file saved before is let go.
  std::string targetPath = canonicalPath(w.target);
  const bool loaded = (d.owned.loaded && targetPath == d.owned.hostPath) || targetPath == d.source.hostPath;
  if (d.owned.loaded && targetPath != d.owned.hostPath) d.source = std::move(d.owned);
  if (targetPath == d.source.hostPath) d.source = OwnedFile{};
  d.owned.lock = std::move(w.tempFile);
  d.owned.lock.identity = identityOf(d.owned.lock.fd);
  d.owned.hostPath = std::move(targetPath);
  d.owned.loaded = loaded;
  releaseLock(w.targetLock);
  // Make the rename itself durable. File systems that cannot sync a directory say EINVAL.
  int dfd = ::open(parentOf(w.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    int rc = ::fsync(dfd);
    int err = errno;
    ::close(dfd);
    if (rc != 0 && err != EINVAL && err != EROFS && err != EBADF) return diskErrorFromErrno(err);
  }
  return ErrorCode::none;
}

ErrorCode writeWholeFile(DiskAndPrinter& d, std::string_view name, std::string_view bytes) {
  PreparedWrite w;
  if (ErrorCode err = prepareWrite(d, name, w); err != ErrorCode::none) return err;
  if (ErrorCode err = writeMore(w, bytes); err != ErrorCode::none) return err;
  return commitWrite(d, w);
}

namespace {

// The regular files that a name reaches in its directory (p.hostDir): the one it names, or
// those its mask matches, in name order. Errors as resolve and lookup give them, badFileName
// for a last part that names no file.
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

// What the listing and the dialogs see: nothing where the name reaches nothing.
std::vector<Match> matchesOf(const DiskAndPrinter& d, std::string_view name, Foreign foreign) {
  Place p;
  std::vector<Match> found;
  if (name.empty() || reachedFiles(d, name, foreign, p, found) != ErrorCode::none) return {};
  return found;
}

}  // namespace

std::vector<std::string> matchingFiles(DiskAndPrinter& d, std::string_view name) {
  std::vector<std::string> names;
  for (Match& m : matchesOf(d, name, Foreign::left)) names.push_back(std::move(m.cp));
  return names;
}

std::string firstMatch(DiskAndPrinter& d, std::string_view mask, bool* foreign) {
  d.matches.clear();
  for (Match& m : matchesOf(d, mask, Foreign::shown)) d.matches.push_back({std::move(m.cp), m.foreign});
  d.nextMatchIndex = 0;
  return nextMatch(d, foreign);
}

std::string nextMatch(DiskAndPrinter& d, bool* foreign) {
  if (foreign != nullptr) *foreign = false;
  if (d.nextMatchIndex >= d.matches.size()) return {};
  const ListedFile& f = d.matches[d.nextMatchIndex++];
  if (foreign != nullptr) *foreign = f.foreign;
  return f.name;
}

ErrorCode deleteFiles(DiskAndPrinter& d, std::string_view name) {
  if (name.empty()) return ErrorCode::misusedCall;
  Place p;
  std::vector<Match> matches;
  if (ErrorCode err = reachedFiles(d, name, Foreign::left, p, matches); err != ErrorCode::none) return err;
  int deleted = 0;
  for (const Match& m : matches) {
    std::string path = joinHost(p.hostDir, m.host);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return diskErrorFromErrno(errno);
    }
    // Held by another run: refused before its protection is looked at, so nothing changes.
    OwnedFile* ours = heldFile(d, identityOfPath(path));
    FileLock lock;
    if (!ours) {
      ErrorCode err = lockPath(path, lock);
      if (err == ErrorCode::fileNotFound) continue;  // gone meanwhile
      if (err == ErrorCode::fileInUse) return err;
    }
    if ((st.st_mode & S_IWUSR) == 0) return ErrorCode::fileProtected;
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return diskErrorFromErrno(errno);
    }
    if (ours != nullptr) *ours = OwnedFile{};
    ++deleted;
  }
  return deleted == 0 ? ErrorCode::fileNotFound : ErrorCode::none;
}

ErrorCode setReadOnly(DiskAndPrinter& d, std::string_view name, bool on) {
  Place p;
  Entry e;
  if (ErrorCode err = resolveFileName(d, name, p, e); err != ErrorCode::none) return err;
  if (!e.found || !S_ISREG(e.st.st_mode)) return ErrorCode::fileNotFound;
  mode_t mode = e.st.st_mode & 07777;
  mode = on ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (::chmod(joinHost(p.hostDir, e.host).c_str(), mode) != 0) return diskErrorFromErrno(errno);
  return ErrorCode::none;
}

bool isReadOnly(DiskAndPrinter& d, std::string_view name) {
  Place p;
  Entry e;
  if (resolveFileName(d, name, p, e) != ErrorCode::none) return false;
  return e.found && S_ISREG(e.st.st_mode) && (e.st.st_mode & S_IWUSR) == 0;
}

ErrorCode changeDrive(DiskAndPrinter& d, std::string_view letter) {
  if (letter.empty()) return ErrorCode::misusedCall;
  if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
  if (letter.size() != 1 || !isAsciiLetter(letter[0])) return ErrorCode::pathNotFound;
  char drive = upperAscii(letter[0]);
  std::string root;
  ErrorCode err = checkDrive(d, drive, root);
  if (err == ErrorCode::unknownDrive) return ErrorCode::pathNotFound;
  if (err != ErrorCode::none) return err;
  d.currentDrive = drive;
  return ErrorCode::none;
}

ErrorCode changeDirectory(DiskAndPrinter& d, std::string_view path) {
  Place p;
  ErrorCode err = resolve(d, path, NameKind::directory, p);
  // A drive letter that names no drive is "path not found" here, as for changeDrive.
  if (err == ErrorCode::unknownDrive) return ErrorCode::pathNotFound;
  if (err != ErrorCode::none) return err;
  std::string cur;
  for (const std::string& dir : p.dirs) {
    if (!cur.empty()) cur += '\\';
    cur += dir;
  }
  d.currentDirs[p.drive] = cur;  // the drive of the path; the current drive stays, as in DOS
  return ErrorCode::none;
}

std::string currentDirectory(const DiskAndPrinter& d) {
  std::string out(1, d.currentDrive);
  out += ":\\";
  auto it = d.currentDirs.find(d.currentDrive);
  if (it != d.currentDirs.end()) out += it->second;
  return out;
}

#pragma once
// How a name of the program reaches a host file: what the disk's own files share. The program
// works through the disk's operations (current_directory.h, owned_file.h, ...) and never sees
// these; kvtool looks up with them where a name leads (check, the kind of file at a place).
//
// The program speaks DOS names in code page 437 ("C:\DATEN\KUNDEN.kvt"); they are mapped onto
// host paths in UTF-8. A name is taken apart lexically: drive, directories ("." and ".." worked
// out here, never handed to the host, so that no name leaves its drive's root), last part.
// Every directory on the way is then looked up case-blind in its parent.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/name_rules.h"

struct DiskAndPrinter;

namespace diskNames {

inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Code page 437 text with every letter folded, for comparing case-blind.
std::string folded(std::string_view s);

// A drive's root without trailing slashes ("/" stays).
std::string normalizedRoot(std::string p);
// The path with symbolic links resolved; none when it does not resolve.
std::optional<std::string> resolvedPath(const std::string& path);
// One spelling per file for the owned path: links and "." / ".." worked out, so that the same
// file reached over two drives compares equal.
std::string canonicalPath(const std::string& path);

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

inline std::vector<std::string> splitOn(std::string_view s, char sep) {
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
ErrorCode lookup(const std::string& dir, std::string_view name, Entry& out);

// Where a name of the program lies on the host.
struct Place {
  char drive = 'C';
  std::string root;                // host directory of the drive
  std::vector<std::string> dirs;   // directories below the root, code page 437, as on disk
  std::string hostDir;             // host path of the directory the name lies in
  std::string last;                // the last part of the name as given (file names)
};

enum class NameKind { file, directory };

// The host directory of a drive: unknownDrive for a letter that names no drive, driveNotReady
// when the directory is not there.
ErrorCode checkDrive(const DiskAndPrinter& d, char letter, std::string& root);

// Resolves the drive and the directories of a name. For NameKind::file the part after the last
// separator is left in p.last (not looked up); for NameKind::directory every part is a
// directory. Errors: unknownDrive, driveNotReady (the drive's directory missing), pathNotFound
// (a directory on the way missing or not one), badFileName, permissionDenied (no look allowed).
ErrorCode resolve(const DiskAndPrinter& d, std::string_view name, NameKind kind, Place& p);

// A last part that names no file of the program: empty, ".", ".." or hidden. Hidden files are
// never listed, so no name reaches one either: an empty database name (".kvt") would write,
// load or delete a file the listing never shows.
inline bool namesNoFile(std::string_view last) { return last.empty() || last.front() == '.'; }

// A name that names a file: not empty, no wildcard, a last part that names a file.
ErrorCode resolveFileName(const DiskAndPrinter& d, std::string_view name, Place& p, Entry& e);

// The host path of an existing regular file that a name of the program reaches.
ErrorCode existingFile(const DiskAndPrinter& d, std::string_view name, std::string& path);

// How a host name shows in the program: its program name, or for a foreign one what the listing
// shows. A name with a backslash (a file unpacked from an archive made on Windows) is foreign
// too, the backslash shown as the mark: typed, it would lead into a directory, to another file.
struct ShownName {
  std::string name;
  bool foreign = false;
};
ShownName shownName(std::string_view host);

struct Match {
  std::string cp;  // the program name; for a foreign name how it is shown
  std::string host;
  bool foreign = false;
};

enum class Foreign { left, shown };

// The regular files that a name reaches in its directory (p.hostDir): the one it names, or
// those its mask matches, in name order. Errors as resolve and lookup give them, badFileName
// for a last part that names no file. Foreign host names (no program name) are there only for
// the listing (Foreign::shown), matched by what it shows, where only a wildcard matches a
// character without a form.
ErrorCode reachedFiles(const DiskAndPrinter& d, std::string_view name, Foreign foreign, Place& p,
                       std::vector<Match>& found);

}  // namespace diskNames

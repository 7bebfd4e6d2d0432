#pragma once
// The rules of names and paths that every layer shares: the parts of a program name, a database
// file's name and its journal's, and the parts of a host path.
#include <cstddef>
#include <string>
#include <string_view>

// The disk takes a forward slash as a backslash, so everything that reads a path does too: a
// path typed the Linux way names what one typed the DOS way does.
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Where the last part of a name begins: just after its last separator, 0 when it has none.
inline std::size_t lastPartStart(std::string_view name) {
  std::size_t at = name.size();
  while (at > 0 && !isSeparator(name[at - 1])) --at;
  return at;
}

// "*" and "?" make a name a mask.
inline bool hasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// A database file's name ends in ".kvt", in any case: "KUNDEN.KVT" is one as "kunden.kvt" is.
inline bool endsWithKvt(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'k' && (tail[2] | 0x20) == 'v' && (tail[3] | 0x20) == 't';
}

// The name without its ".kvt" (in any case); a name that is only the extension, or has none,
// stays whole.
inline std::string_view kvtStem(std::string_view name) {
  return name.size() > 4 && endsWithKvt(name) ? name.substr(0, name.size() - 4) : name;
}

// The journal of a database file is hidden beside it: ".KUNDEN.KVT-journal" for "KUNDEN.KVT".
inline constexpr std::string_view journalEnding = "-journal";

// The database file whose journal a name is ("KUNDEN.KVT" for ".KUNDEN.KVT-journal"), or ""
// when it is no journal's name.
inline std::string_view databaseOfJournal(std::string_view journal) {
  if (journal.size() <= 1 + journalEnding.size() || journal.front() != '.' || !journal.ends_with(journalEnding)) {
    return {};
  }
  const std::string_view file = journal.substr(1, journal.size() - 1 - journalEnding.size());
  return file.size() > 4 && endsWithKvt(file) ? file : std::string_view{};
}

// A host path's last part: what follows its last '/' (the whole path when it has none).
inline std::string_view baseName(std::string_view hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
}

// The directory a host path lies in: "/" for a path just below the root, "." for a bare name.
inline std::string parentDirectory(std::string_view hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(hostPath.substr(0, slash));
}

// A name in a host directory, with one '/' between them.
inline std::string joinHost(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

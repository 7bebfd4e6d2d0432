#pragma once
// The rules of a program name that every layer reading one shares.
#include <cstddef>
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

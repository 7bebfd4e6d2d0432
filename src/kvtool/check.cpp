#include "kvtool/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>

#include "core/field_limits.h"
#include "core/file_reader.h"
#include "core/line_splitter.h"
#include "core/name_order.h"
#include "kvtool/database_file.h"
#include "platform/backups.h"
#include "platform/drive_names.h"
#include "platform/journal_file.h"
#include "platform/message.h"
#include "platform/name_rules.h"
#include "platform/owned_file.h"
#include "platform/translate.h"

namespace {

struct Notes {
  std::vector<CheckProblem> found;
  std::int64_t more = 0;
  void add(std::int64_t line, std::string text) {
    if (found.size() < maxListed) {
      found.push_back({line, std::move(text), true});
    } else {
      ++more;
    }
  }
};

// Codes that no text field takes once shifted back (below 32, 255): one note per line.
void noteCodes(Notes& n, std::int64_t line, std::string_view stored, int shift) {
  for (char ch : stored) {
    const int code = static_cast<unsigned char>(ch) + shift;
    if (code > 255 || (code >= 32 && code != 255)) continue;
    if (ch == '\n' && shift == 0) {
      n.add(line, _("a line feed without CR inside the line (line ends changed to LF?)"));
    } else {
      n.add(line, messageText(_("code %d is no character a field holds"), code));
    }
    return;
  }
}

// tooLong: the note, with the limit and the length.
void noteLength(Notes& n, std::int64_t line, std::string_view text, std::size_t limit, const char* tooLong) {
  if (text.size() > limit) n.add(line, messageText(tooLong, limit, text.size()));
}

// Line 2 exactly as the program writes it: "-1,2", no blanks, no signs but the minus, no
// leading zeros.
bool writtenForm(std::string_view item) {
  if (item.starts_with('-')) item.remove_prefix(1);
  if (item.empty() || (item.size() > 1 && item.front() == '0')) return false;
  return std::all_of(item.begin(), item.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

void noteCountsForm(Notes& n, std::string_view counts) {
  const std::size_t comma = counts.find(',');
  if (!writtenForm(counts.substr(0, comma)) || !writtenForm(counts.substr(comma + 1))) {
    n.add(2, _("the counts are not in the form the program writes (blanks, signs or leading zeros)"));
  }
}

std::string againText(std::int64_t firstLine) {
  return messageText(_("the record name of line %lld again: names are unique"), static_cast<long long>(firstLine));
}

// Names out of order: equal ones need not stand side by side, so they are sorted to be found.
// Each name is held as where it starts in the file, four bytes a record where the file allows:
// check holds the file and little beside it.
template <typename Offset>
void noteDuplicatesApart(Notes& n, std::string_view bytes, const std::vector<Offset>& starts, std::int64_t firstLine,
                         std::int64_t perRecord) {
  const auto nameAt = [&](std::uint32_t r) {
    const std::size_t start = starts[r];
    const std::size_t end = findLineEnd(bytes, start);
    return bytes.substr(start, (end == std::string_view::npos ? bytes.size() : end) - start);
  };
  std::vector<std::uint32_t> order(starts.size());
  std::iota(order.begin(), order.end(), 0U);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = compareNames(nameAt(a), nameAt(b));
    return c != 0 ? c < 0 : a < b;
  });
  const auto lineOf = [&](std::uint32_t r) { return firstLine + static_cast<std::int64_t>(r) * perRecord; };
  std::vector<std::pair<std::int64_t, std::int64_t>> twice;  // line, the line it repeats
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (nameAt(order[i]) != nameAt(order[i - 1])) continue;
    if (twice.size() < maxListed) {
      twice.emplace_back(lineOf(order[i]), lineOf(order[i - 1]));
    } else {
      ++n.more;
    }
  }
  std::sort(twice.begin(), twice.end());
  for (const auto& [line, first] : twice) n.add(line, againText(first));
}

// Where each record's name starts: four bytes a record in a file below 4 GiB.
struct NameStarts {
  bool wide = false;
  std::vector<std::uint32_t> narrow;
  std::vector<std::uint64_t> broad;
  void add(std::size_t at) {
    if (wide) {
      broad.push_back(at);
    } else {
      narrow.push_back(static_cast<std::uint32_t>(at));
    }
  }
};

// The records as far as the file holds them: lengths and codes of each text, and the order of
// the names. The store is not built: the names are the file's own bytes.
void noteRecords(Notes& n, FileReader in, int shift) {
  const std::string_view bytes = in.bytes;
  const std::int64_t perRecord = in.lastLine + 1;
  std::string_view text;
  std::int64_t line = 2;
  for (std::int64_t l = 0; l < perRecord && readLine(in, text); ++l) {
    ++line;
    noteLength(n, line, text, maxLineNameLength, _("the line name longer than %zu characters (%zu)"));
    noteCodes(n, line, text, 0);
  }
  const std::int64_t firstLine = line + 1;
  NameStarts names;
  names.wide = bytes.size() > UINT32_MAX;
  std::string_view previous;
  std::int64_t previousLine = 0;
  bool ordered = true;
  bool more = true;
  for (std::int64_t r = 0; r <= in.lastRecord && more; ++r) {
    for (std::int64_t l = 0; l < perRecord; ++l) {
      more = readLine(in, text);
      if (!more) break;
      ++line;
      noteLength(n, line, text, maxTextLength, _("the text longer than %zu characters (%zu)"));
      noteCodes(n, line, text, shift);
      if (l != 0) continue;
      // Shifting adds the same amount to every code: the stored names are in the same order.
      if (previousLine != 0 && ordered) {
        if (text == previous) {
          n.add(line, againText(previousLine));
        } else if (nameOrderLess(text, previous)) {
          n.add(line, messageText(_("out of name order: the record name comes before that of line %lld"),
                                  static_cast<long long>(previousLine)));
          ordered = false;
        }
      }
      previous = text;
      previousLine = line;
      names.add(static_cast<std::size_t>(text.data() - bytes.data()));
    }
  }
  if (!ordered) {
    // The notes of equal neighbours before the first disorder are found again: only the later
    // ones are new.
    Notes apart;
    if (names.wide) {
      noteDuplicatesApart(apart, bytes, names.broad, firstLine, perRecord);
    } else {
      noteDuplicatesApart(apart, bytes, names.narrow, firstLine, perRecord);
    }
    for (CheckProblem& p : apart.found) {
      const bool told = std::any_of(n.found.begin(), n.found.end(),
                                    [&](const CheckProblem& q) { return q.line == p.line && q.text == p.text; });
      if (!told) n.add(p.line, std::move(p.text));
    }
    n.more += apart.more;
  }
}

}  // namespace

CheckReport checkDatabaseBytes(std::string bytes) {
  CheckReport report;
  Notes notes;
  // The program reads a file with LF line ends as the file it was; the rest is checked so.
  if (takeUnixLineEnds(bytes)) {
    notes.add(1, _("the lines end in LF alone, not in CR LF (the program reads it so, and saves it with CR LF)"));
  }
  FileProblems problems;
  problems.listAll = true;
  FileReader reader;
  reader.bytes = bytes;
  examinePassword(reader, problems);
  // Without line 1 nothing further can be told.
  if (reader.position != 0) {
    FileReader counts = reader;
    std::string_view countsLine;
    examineCounts(reader, problems);
    if (reader.lastLine != 0) {
      readLine(counts, countsLine);
      noteCountsForm(notes, countsLine);
      noteRecords(notes, reader, reader.shift);
      if (!bytes.ends_with("\r\n") && !bytes.ends_with('\x1a')) {
        notes.add(countLineEnds(bytes, 0) + 1, _("the last line has no CR LF at its end"));
      }
    }
  }
  for (FileProblem& p : problems.found) {
    if (report.problems.size() < maxListed) {
      report.problems.push_back({p.line, std::move(p.text), false, p.code});
    } else {
      ++report.moreProblems;
    }
  }
  std::stable_sort(notes.found.begin(), notes.found.end(),
                   [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
  report.notes = std::move(notes.found);
  report.moreNotes = notes.more;
  return report;
}

namespace {

// A backup is told as one, with how to restore it; a database, with the backups beside it.
void tellOfBackups(const DatabasePlace& place, const std::string& shown) {
  std::string file;
  if (diskNames::existingFile(place.disk, place.name, file) != ErrorCode::none) return;
  const std::string dir = parentDirectory(file);
  const std::string base(baseName(file));
  if (const std::optional<BackupOf> b = backupNamed(base); b && endsWithKvt(b->original)) {
    const std::string original = visibleText(b->original);
    std::printf(_("%s: note: a backup of %s, the file before a save replaced it; to restore it, rename it to %s "
                  "while no run holds that\n"),
                shown.c_str(), original.c_str(), original.c_str());
    return;
  }
  std::string beside;
  struct stat st {};
  if (::lstat((file + "~").c_str(), &st) == 0) beside = simpleBackupName(base);
  if (const std::int64_t n = highestBackupNumber(dir, base); n > 0) {
    const std::string numbered = numberedBackupName(base, n);
    beside += (beside.empty() ? "" : ", ") + (n > 1 ? messageText(_("%s and earlier"), numbered.c_str()) : numbered);
  }
  if (!beside.empty()) {
    std::printf(_("%s: note: backup beside the file: %s\n"), shown.c_str(), visibleText(beside).c_str());
  }
}

}  // namespace

int runCheck(const std::string& name) {
  DatabasePlace place;
  std::string error;
  if (!placeDatabase(name, place, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 2;
  }
  std::string bytes;
  if (ErrorCode e = readWholeFile(place.disk, place.name, bytes); e != ErrorCode::none) {
    writeMessage("kvtool: %s: %s", place.shown.c_str(), readFailure(place, e).c_str());
    return 2;
  }
  const CheckReport report = checkDatabaseBytes(std::move(bytes));
  // The report is one line per problem: a name from the command line is shown escaped too.
  const std::string shown = visibleText(place.shown);
  for (const auto* list : {&report.problems, &report.notes}) {
    for (const CheckProblem& p : *list) {
      std::printf(p.note ? _("%s:%lld: note: %s\n") : "%s:%lld: %s\n", shown.c_str(), static_cast<long long>(p.line),
                  p.text.c_str());
    }
  }
  if (report.moreProblems > 0) {
    std::printf(P_("%s: %lld more problem\n", "%s: %lld more problems\n", report.moreProblems), shown.c_str(),
                static_cast<long long>(report.moreProblems));
  }
  if (report.moreNotes > 0) {
    std::printf(P_("%s: %lld more note\n", "%s: %lld more notes\n", report.moreNotes), shown.c_str(),
                static_cast<long long>(report.moreNotes));
  }
  tellOfBackups(place, shown);
  bool live = false;
  if (!journalOf(place.disk, place.name, live).empty()) {
    std::printf(live ? _("%s: note: a running KARVENTO journals its unsaved changes beside the file\n")
                     : _("%s: note: a journal of unsaved changes lies beside the file: the program restores them at "
                         "its next load\n"),
                shown.c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    writeMessage(_("kvtool: standard output: %s"), std::strerror(errno));
    return 2;
  }
  return report.problems.empty() ? 0 : 1;
}

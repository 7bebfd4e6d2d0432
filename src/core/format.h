#pragma once
#include "core/layer.h"

// The database file: every line ends in CR LF; line 1 the password, line 2 "lastRecord,lastLine",
// then the line names in the clear, then the record texts record after record. The password and
// the record texts are stored shifted down by the password's length.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/safe_write.h"

struct Database;
struct DiskAndPrinter;

// The exact bytes of the file for db. 5 when a text cannot be shifted, unstorableText when a
// shifted text would hold the pair 13, 10 and so not read back as one line; bytes is then
// left unspecified and nothing must be written.
ErrorCode encodeDatabase(const Database& db, std::string& bytes);
// The same bytes in pieces of a few hundred kilobytes (the head, then batches of records,
// encoded side by side where there are processors), handed to write in the file's order, the
// pieces of each round of encoders at once, so that no buffer the size of the file is needed;
// the first error, the encoder's or write's, ends it (what was written before is then no file
// to keep).
using PiecesWriter = std::function<ErrorCode(std::span<const std::string_view> pieces)>;
ErrorCode encodeDatabaseInPieces(const Database& db, const PiecesWriter& write);
// The save: the file encoded straight into a new file beside the old one, which replaces the old
// one only once it is whole and flushed (prepareWrite, writeMore, commitWrite). A text that
// cannot be stored, like any failure on the way, leaves the old file as it was.
ErrorCode storeDatabaseFile(DiskAndPrinter& d, std::string_view name, const Database& db, WriteRules rules = {});

// Decoding runs in steps, because the password is asked between line 1 and the rest.
struct FileReader {
  std::string_view bytes;
  std::size_t position = 0;  // start of the next line
  // Known after readPassword:
  std::string password;  // decoded; "" for a file without one
  int shift = 0;         // what the texts are shifted back up by: the password's length
  // Known after readCounts:
  std::int64_t lastRecord = -1;
  std::int64_t lastLine = 0;
  // Where readCounts cut the lines from line 3 on to count them side by side, and the line ends
  // it found in each piece: the records are read in the same pieces without a second count.
  std::vector<std::size_t> pieceCuts;
  std::vector<std::int64_t> pieceLineEnds;
  // Set by readContentsInPlace, which gives the bytes to the store: a repeat gives its verdict.
  bool bytesTaken = false;
  ErrorCode contentsVerdict = ErrorCode::none;
};

// A reason the load refuses a file, on the line it lies (from 1). The load stops at the first
// and gives its code; kvtool check lists every one, from the same steps.
struct FileProblem {
  std::int64_t line = 0;
  ErrorCode code = ErrorCode::none;
  std::string text;
};

struct FileProblems {
  bool listAll = false;  // false: a step ends at its first problem
  std::vector<FileProblem> found;
};

// The next line without its CR LF; false when nothing of the file is left.
bool readLine(FileReader& r, std::string_view& line);

// A file edited on Unix: LF line ends and not one CR LF. Its bytes are rewritten with CR LF for
// every LF, so that it reads as the file it was; false, bytes untouched, for any other file.
bool takeUnixLineEnds(std::string& bytes);

// Line 1. damagedFile for a file without one CR LF (an empty file, CR line ends), with a UTF-8
// byte-order mark before line 1 or with a password longer than the program takes (no one could
// ever type it); unshiftableCharacter for a stored code that cannot be shifted back.
ErrorCode readPassword(FileReader& r);
// Line 2, and that the file holds every line the counts announce and, after them, nothing but
// empty lines and an end-of-file mark. damagedFile when the numbers are not whole numbers, lie
// outside lastLine 1..7 / lastRecord >= -1, or lines are missing or to spare;
// unshiftableCharacter when a record text of a protected file holds a code that cannot be
// shifted back. So a damaged file is found before its password is asked for.
ErrorCode readCounts(FileReader& r);
// The same two steps with every problem they meet put in problems. With listAll they go on past
// a problem wherever the rest can still be read, and the reader then holds what they could
// learn; without it they stop at the first and change the reader only on success. The first
// problem's code is returned.
ErrorCode examinePassword(FileReader& r, FileProblems& problems);
ErrorCode examineCounts(FileReader& r, FileProblems& problems);
// The line names and records, into fresh, which allocateStore has sized from the counts.
// Records out of name order are put in order; records of one name are all kept, in file order.
// Starts at r.position each time it runs, so a repeated run gives the same result.
ErrorCode readContents(const FileReader& r, Database& fresh);
// The same, with the texts left in the file's buffer (r.bytes is `bytes`): the store takes the
// buffer, and each record is packed where its lines stood, without a copy. Nothing needs the
// bytes afterwards (a repeated load reads the file again), so a repeat of this step, once it
// has run, gives the verdict it gave.
ErrorCode readContentsInPlace(FileReader& r, std::string& bytes, Database& fresh);

// All steps at once, Unix line ends taken, without asking for the password: for tests and
// fuzzing.
ErrorCode decodeDatabase(std::string_view bytes, std::int64_t freeBytes, Database& fresh);

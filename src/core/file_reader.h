#pragma once
#include "core/layer.h"

// Reading the database file. Every line ends in CR LF; line 1 the password, line 2
// "lastRecord,lastLine", then the line names in the clear, then the record texts record after
// record. The password and the record texts are stored shifted down by the password's length.
// The reader's steps check a file before anything of it is taken (core/file_load.h takes the
// records); kvtool check examines a file with the same steps.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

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
  // Set once readContentsInPlace has given the bytes to the store: a repeated run of that step
  // returns the verdict of the first, since the bytes it read are gone.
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

// A file edited on Unix: LF line ends and not one CR LF.
bool hasUnixLineEnds(std::string_view bytes);
// What may stand after the last record: empty lines, then perhaps the end-of-file mark (byte
// 26) that DOS tools put behind the last line.
bool onlySpareLines(std::string_view rest);

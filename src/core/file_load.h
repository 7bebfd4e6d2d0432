#pragma once
#include "core/layer.h"

// Loading the database file: its records taken into a store, after the reader's steps
// (core/file_reader.h) have checked the file. A large file's records are read in stretches side
// by side.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"

struct Database;
struct FileReader;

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

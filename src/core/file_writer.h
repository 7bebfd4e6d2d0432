#pragma once
#include "core/layer.h"

// Writing the database file, as core/file_reader.h describes it.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/safe_write.h"

struct Database;
struct DiskAndPrinter;

// The exact bytes of the file for db (core/file_reader.h describes them). 5 when a text cannot be shifted, unstorableText when a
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

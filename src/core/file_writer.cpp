#include "core/file_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/line_splitter.h"
#include "core/shift.h"
#include "core/store.h"
#include "platform/large_buffers.h"
#include "platform/processors.h"
#include "platform/safe_write.h"

namespace {

// Lines encoded one after the other into a buffer that grows as needed. Its bytes are written
// before they are read, so none is cleared first: a fresh buffer's pages cost enough as it is.
struct EncodedLines {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::int64_t lines = 0;  // the line ends in it
  std::string_view done() const { return {bytes.get(), used}; }
};

void makeRoom(EncodedLines& e, std::size_t more) {
  if (e.capacity - e.used >= more) return;
  const std::size_t capacity = std::max(2 * e.capacity, e.used + more);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (e.used > 0) std::memcpy(grown.get(), e.bytes.get(), e.used);
  e.bytes = std::move(grown);
  e.capacity = capacity;
}

// One text shifted by amount and ended with CR LF; false, nothing added, when a code would
// leave 0..255.
bool appendLine(EncodedLines& e, std::string_view text, int amount) {
  makeRoom(e, text.size() + 2);
  char* out = e.bytes.get() + e.used;
  if (amount != 0) {
    if (!shiftBytes(out, text, amount)) return false;
  } else if (!text.empty()) {
    std::memcpy(out, text.data(), text.size());
  }
  out[text.size()] = '\r';
  out[text.size() + 1] = '\n';
  e.used += text.size() + 2;
  ++e.lines;
  return true;
}

// The reader ends a line at the first 13, 10: a text holding the pair would come back as two
// lines and shift every later line. Only texts from elsewhere (codes below 32) can hold it, and
// one count of the pairs over what was encoded (always whole lines) finds them.
ErrorCode verdictOf(const EncodedLines& e, ErrorCode otherwise) {
  return countLineEnds(e.done(), 0) != e.lines ? ErrorCode::unstorableText : otherwise;
}

ErrorCode encodeInto(const Database& db, std::int64_t first, std::int64_t last, int amount, EncodedLines& e) {
  e.used = 0;
  e.lines = 0;
  // Room for the batch's share of the store's bytes, rather than a buffer doubled twenty times.
  const auto records = static_cast<std::size_t>(db.lastRecord + 1);
  makeRoom(e, db.records.arenaUsed / std::max<std::size_t>(records, 1) * static_cast<std::size_t>(last - first + 1));
  std::string_view texts[8];
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(db.lastLine + 1), 8);
  constexpr std::int64_t ahead = 16;
  for (std::int64_t r = first; r <= last; ++r) {
    if ((r - first) % ahead == 0) prefetchRecords(db, r + ahead, ahead);
    recordLines(db, r, texts);
    for (std::size_t l = 0; l < count; ++l) {
      if (!appendLine(e, texts[l], amount)) return verdictOf(e, ErrorCode::unshiftableCharacter);
    }
  }
  return verdictOf(e, ErrorCode::none);
}

// Encoders side by side keep their batch's counts in their own frame while they work: the
// batches lie next to each other, and counts written with every line, to a cache line two
// encoders share, would make each wait for the other.
ErrorCode encodeRecords(const Database& db, std::int64_t first, std::int64_t last, int amount, EncodedLines& batch) {
  EncodedLines e = std::move(batch);
  const ErrorCode c = encodeInto(db, first, last, amount, e);
  batch = std::move(e);
  return c;
}

// Records go out in batches, encoded side by side where there are processors. A small file's
// batches are small too, so that a few buffers serve the whole save: each fresh page costs a
// fault, and a batch of eight thousand records is half a megabyte.
std::int64_t recordsPerBatch(std::int64_t records) { return std::clamp<std::int64_t>(records / 16, 1024, 8192); }

// Beside the thread that writes; a file of one or two batches is encoded by that thread alone.
unsigned encodersFor(std::int64_t records) {
  return records >= 2 * recordsPerBatch(records) ? std::min(usableProcessors(), 4u) : 1;
}

}  // namespace

ErrorCode encodeDatabaseInPieces(const Database& db, const PiecesWriter& write) {
  const int amount = -static_cast<int>(db.password.size());
  EncodedLines head;
  if (!appendLine(head, db.password, amount)) return verdictOf(head, ErrorCode::unshiftableCharacter);
  appendLine(head, std::to_string(db.lastRecord) + "," + std::to_string(db.lastLine), 0);
  for (std::int64_t l = 0; l <= db.lastLine; ++l) {
    appendLine(head, static_cast<std::size_t>(l) < db.lineNames.size() ? db.lineNames[static_cast<std::size_t>(l)] : "", 0);
  }
  if (ErrorCode c = verdictOf(head, ErrorCode::none); c != ErrorCode::none) return c;
  // Each batch is a piece of its own, a few hundred kilobytes that stay in the cache while they
  // are encoded and written. A round encodes one batch per encoder while the calling thread
  // writes the batches of the round before, so that encoding and the copy into the file overlap.
  // The head goes with the first round's batches.
  const std::int64_t records = db.lastRecord + 1;
  const std::int64_t perBatch = recordsPerBatch(records);
  const unsigned encoders = encodersFor(records);
  const std::int64_t perRound = perBatch * encoders;
  const std::int64_t rounds = (records + perRound - 1) / perRound;
  std::vector<EncodedLines> batches(2 * encoders);
  std::vector<ErrorCode> verdicts(2 * encoders, ErrorCode::none);
  std::vector<std::string_view> pieces;
  pieces.reserve(encoders + 1);
  ErrorCode written = ErrorCode::none;
  for (std::int64_t round = 0; round <= rounds; ++round) {
    const std::size_t now = static_cast<std::size_t>(round % 2) * encoders;
    const std::size_t before = encoders - now;
    runInParts(encoders + 1, [&](unsigned part) {
      if (part == 0) {
        // In the file's order, up to the first batch that could not be encoded.
        pieces.clear();
        if (round == 1 || rounds == 0) pieces.push_back(head.done());
        for (unsigned w = 0; w < encoders && round > 0; ++w) {
          if (verdicts[before + w] != ErrorCode::none) break;
          if (batches[before + w].used > 0) pieces.push_back(batches[before + w].done());
        }
        if (!pieces.empty()) written = write(pieces);
        return;
      }
      const std::size_t w = part - 1;
      const std::int64_t from = round * perRound + perBatch * static_cast<std::int64_t>(w);
      batches[now + w].used = 0;
      verdicts[now + w] = from < records ? encodeRecords(db, from, std::min(from + perBatch, records) - 1, amount,
                                                         batches[now + w])
                                         : ErrorCode::none;
    });
    // The first failure in the file's order is the verdict, as if one run had done it all.
    if (written != ErrorCode::none) return written;
    for (unsigned w = 0; w < encoders && round > 0; ++w) {
      if (verdicts[before + w] != ErrorCode::none) return verdicts[before + w];
    }
  }
  return ErrorCode::none;
}

ErrorCode encodeDatabase(const Database& db, std::string& bytes) {
  std::string_view texts[8];
  const std::size_t lines = std::min<std::size_t>(static_cast<std::size_t>(db.lastLine + 1), 8);
  // The exact size first, so that the pieces go in without a move.
  std::size_t size = db.password.size() + 24 + 2;
  for (const std::string& name : db.lineNames) size += name.size() + 2;
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    recordLines(db, r, texts);
    for (std::size_t l = 0; l < lines; ++l) size += texts[l].size() + 2;
  }
  bytes.clear();
  bytes.reserve(size);
  preferLargePages(bytes.data(), bytes.capacity());
  return encodeDatabaseInPieces(db, [&](std::span<const std::string_view> pieces) {
    for (std::string_view piece : pieces) bytes.append(piece);
    return ErrorCode::none;
  });
}

ErrorCode storeDatabaseFile(DiskAndPrinter& d, std::string_view name, const Database& db, WriteRules rules) {
  // The encoders wake while the file is made ready: the first round would wait for them.
  wakeHelpers(encodersFor(db.lastRecord + 1) + 1);
  PreparedWrite w;
  if (ErrorCode c = prepareWrite(d, name, w, rules); c != ErrorCode::none) return c;
  // A failure before the commit drops w, and with it the file beside: the old one stays.
  ErrorCode c = encodeDatabaseInPieces(db, [&](std::span<const std::string_view> pieces) { return writeMore(w, pieces); });
  if (c != ErrorCode::none) return c;
  return commitWrite(d, w);
}


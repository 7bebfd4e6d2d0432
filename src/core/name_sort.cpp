#include "core/name_sort.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/name_order.h"
#include "core/radix_sort.h"
#include "core/store.h"
#include "platform/processors.h"

namespace {

// Beyond what an entry can number: compared name by name, slowly but in the same order.
std::vector<std::size_t> orderByComparison(const Database& db) {
  std::vector<std::size_t> order(static_cast<std::size_t>(db.lastRecord + 1));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return nameOrderLess(recordText(db, 0, static_cast<std::int64_t>(a)), recordText(db, 0, static_cast<std::int64_t>(b)));
  });
  return order;
}

bool tooManyForEntries(const Database& db) { return db.lastRecord >= std::int64_t{UINT32_MAX}; }

std::string_view nameOf(const void* db, std::uint32_t record) {
  return recordText(*static_cast<const Database*>(db), 0, record);
}

const void* blockOf(const void* db, std::uint32_t record) {
  const auto& handles = static_cast<const Database*>(db)->records.handles;
  return record < handles.size() ? handles[record] : nullptr;
}

// The record names of db, as the sort asks for them.
SortedTexts namesOf(const Database& db) { return SortedTexts{&db, nameOf, blockOf}; }

std::size_t recordCount(const Database& db) { return static_cast<std::size_t>(db.lastRecord + 1); }

}  // namespace

std::vector<std::size_t> nameOrderOf(const Database& db, std::vector<std::size_t>* twins) {
  if (tooManyForEntries(db)) {
    std::vector<std::size_t> order = orderByComparison(db);
    const auto text = [&](std::size_t k) { return recordText(db, 0, static_cast<std::int64_t>(order[k])); };
    for (std::size_t i = 1; twins != nullptr && i < order.size(); ++i) {
      if (text(i) == text(i - 1)) twins->push_back(i);
    }
    return order;
  }
  std::vector<std::size_t> order(static_cast<std::size_t>(db.lastRecord + 1));
  // Asked for by an import, whose rows have filled its memory in small pages by now: there the
  // kernel is slow to find large pages, and small ones serve the sort as well.
  SortBuffer buffer(order.size(), SortPages::small);
  std::mutex found;
  sortByKeys(recordCount(db), namesOf(db), buffer, false,
             [&](const SortEntry* entries, std::size_t from, std::size_t to, const std::vector<Tie>& same) {
               for (std::size_t i = from; i < to; ++i) order[i] = entries[i].record;
               if (twins == nullptr || same.empty()) return;
               const std::lock_guard<std::mutex> hold(found);
               for (const Tie& t : same) {
                 for (std::size_t i = t.start + 1; i < t.start + t.count; ++i) twins->push_back(i);
               }
             });
  if (twins != nullptr) std::sort(twins->begin(), twins->end());
  return order;
}

namespace {

// The handles stay as they are while the sort reads names through them: each stretch in order
// leaves its records' handles in its spent scratch entries, and one pass puts them in place. A
// copy of the handles to rewrite them at once would be more fresh memory, which costs a load
// more than that pass.
void reorderBySort(Database& db, SortBuffer& buffer, bool keyed) {
  auto& handles = db.records.handles;
  const std::size_t n = recordCount(db);
  handles.resize(n, nullptr);
  SortEntry* const scratch = buffer.scratch();
  sortByKeys(n, namesOf(db), buffer, keyed,
             [&](const SortEntry* entries, std::size_t from, std::size_t to, const std::vector<Tie>&) {
               for (std::size_t i = from; i < to; ++i) std::memcpy(&scratch[i], &handles[entries[i].record], sizeof(char*));
             });
  const unsigned parts = partsFor(n);
  runInParts(parts, [&](unsigned p) {
    for (std::size_t i = boundOf(n, parts, p); i < boundOf(n, parts, p + 1); ++i) {
      std::memcpy(&handles[i], &scratch[i], sizeof(char*));
    }
  });
}

}  // namespace

void putInNameOrder(Database& db) {
  if (tooManyForEntries(db)) return reorderRecords(db, orderByComparison(db));
  SortBuffer buffer(recordCount(db), SortPages::large);
  reorderBySort(db, buffer, false);
}

struct NameKeys::Buffer {
  explicit Buffer(std::size_t records) : entries(records, SortPages::large) {}
  SortBuffer entries;
};

NameKeys::NameKeys(std::size_t records)
    : buffer_(records < std::size_t{UINT32_MAX} ? std::make_unique<Buffer>(records) : nullptr) {}

NameKeys::~NameKeys() = default;

void NameKeys::add(const Database& db, std::size_t record) {
  if (buffer_ == nullptr) return;
  SortBuffer& b = buffer_->entries;
  makeSortKeys(recordText(db, 0, static_cast<std::int64_t>(record)), record, b.entries()[record], b.next()[record]);
}

void putInNameOrder(Database& db, NameKeys& keys) {
  if (keys.buffer_ == nullptr) return putInNameOrder(db);
  reorderBySort(db, keys.buffer_->entries, true);
}

void reorderRecords(Database& db, const std::vector<std::size_t>& order) {
  auto& handles = db.records.handles;
  handles.resize(order.size(), nullptr);
  std::vector<char*> sorted(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = handles[order[i]];
  handles = std::move(sorted);
}

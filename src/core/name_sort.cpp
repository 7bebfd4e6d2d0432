#include "core/name_sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/store.h"
#include "platform/large_buffers.h"
#include "platform/processors.h"

namespace {

// A name seen from `offset` on: its next 11 bytes (zeros where it has none), then how many
// bytes it has left, 12 standing for "12 or more". Keys of two names that agree before `offset`
// compare as the names do; equal keys mean equal names, unless both go on, when the next key,
// from offset + 11, decides.
constexpr std::size_t keyBytes = 11;
constexpr std::uint32_t goesOn = keyBytes + 1;  // the lowest byte of a key whose name goes on

struct Entry {
  std::uint64_t high;  // bytes 0..7, the first the highest
  std::uint32_t low;   // bytes 8..10 and the bytes left
  std::uint32_t record;
};

// The key from byte 11 on, made in the same pass over the blocks in the file's order and kept
// by record number: most names that agree in their first 11 bytes ("Schneider, " is 11) differ
// in the next 11, and taking that key from a block later, in name order, costs a cache miss per
// name. Apart from the entries, since every pass of the sort would move it too; 12 bytes, not
// 16, since a million of them are fresh memory to a load.
struct [[gnu::packed]] NextKey {
  std::uint64_t high;
  std::uint32_t low;
};

std::uint64_t bigEndian64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

std::uint32_t bigEndian32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

// The last k (0..3) bytes of a big-endian 32-bit value, moved to its top.
std::uint64_t lastBytesOnTop(std::uint32_t v, std::size_t k) { return (std::uint64_t{v} << (32 - 8 * k)) & 0xFFFFFFFFu; }

// Every name is keyed, most of them shorter than a key: their bytes are read with loads that
// overlap rather than a copy of each length.
void setKey(std::uint64_t& high, std::uint32_t& low, std::string_view name, std::size_t offset) {
  const std::size_t rest = name.size() > offset ? name.size() - offset : 0;
  // A record without any text has no bytes at all to point into.
  const char* p = rest > 0 ? name.data() + offset : nullptr;
  if (rest >= keyBytes + 1) {
    high = bigEndian64(p);
    low = (bigEndian32(p + 8) & ~std::uint32_t{0xFF}) | goesOn;
    return;
  }
  const auto count = static_cast<std::uint32_t>(rest);
  if (rest >= 8) {
    high = bigEndian64(p);
    low = static_cast<std::uint32_t>(lastBytesOnTop(bigEndian32(p + rest - 4), rest - 8) & ~std::uint64_t{0xFF}) | count;
  } else if (rest >= 4) {
    high = (std::uint64_t{bigEndian32(p)} << 32) | lastBytesOnTop(bigEndian32(p + rest - 4), rest - 4);
    low = count;
  } else {
    high = 0;
    for (std::size_t i = 0; i < rest; ++i) high |= std::uint64_t{static_cast<unsigned char>(p[i])} << (56 - 8 * i);
    low = count;
  }
}

char* handleOf(const Database& db, std::uint32_t record) {
  return record < db.records.handles.size() ? db.records.handles[record] : nullptr;
}

bool keyLess(const Entry& a, const Entry& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
bool sameKey(const Entry& a, const Entry& b) { return a.high == b.high && a.low == b.low; }

// Byte d of the key, 11 the highest.
unsigned digitOf(const Entry& e, int d) {
  return static_cast<unsigned>(d >= 4 ? e.high >> (8 * (d - 4)) : e.low >> (8 * d)) & 0xFF;
}

// The highest byte in which some key of the range differs from the first; -1 when none does.
struct Difference {
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  void add(const Entry& first, const Entry& e) {
    high |= first.high ^ e.high;
    low |= first.low ^ e.low;
  }
  int digit() const {
    if (high != 0) return 4 + (63 - __builtin_clzll(high)) / 8;
    if (low != 0) return (31 - __builtin_clz(low)) / 8;
    return -1;
  }
};

// Where names still agree after a sort by their keys: the entries [start, start + count) and
// the offset their next keys begin at.
struct Tie {
  std::size_t start;
  std::size_t count;
  std::size_t offset;
};

// Below this many entries a radix pass costs more than sorting them one by one.
constexpr std::size_t fewEntries = 16;

void insertionSort(Entry* e, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const Entry x = e[i];
    std::size_t j = i;
    for (; j > 0 && keyLess(x, e[j - 1]); --j) e[j] = e[j - 1];
    e[j] = x;
  }
}

// Sorts stretches of the entries, the result always in `entries`, with `scratch` (as large) for
// the passes between. Names that the keys cannot tell apart are put aside as ties and taken all
// at once: their new keys come from blocks anywhere in memory, and asking for many at a time
// hides the wait for each.
class Sorter {
 public:
  Sorter(const Database& db, Entry* entries, Entry* scratch, const NextKey* next, std::size_t n)
      : db_(db), entries_(entries), scratch_(scratch), next_(next), n_(n) {}

  // The n entries at `from` (in either buffer) whose names agree before `offset`, stably; the
  // largest part goes round the loop rather than deeper, so that no input nests deeply.
  void sort(Entry* from, std::size_t n, std::size_t offset) {
    for (;;) {
      const bool inScratch = from >= scratch_ && from < scratch_ + n_;
      Entry* const to = inScratch ? entries_ + (from - scratch_) : scratch_ + (from - entries_);
      if (n <= fewEntries) {
        insertionSort(from, n);
        Entry* const home = inScratch ? std::copy(from, from + n, to) - n : from;
        for (std::size_t i = 0; i < n;) {
          std::size_t j = i + 1;
          while (j < n && sameKey(home[j], home[i])) ++j;
          if (j - i > 1) settled(home + i, j - i, offset);
          i = j;
        }
        return;
      }
      Difference difference;
      for (std::size_t i = 1; i < n; ++i) difference.add(from[0], from[i]);
      const int digit = difference.digit();
      if (digit < 0) {  // one key throughout: one name, or a beginning longer than the key
        Entry* const home = inScratch ? std::copy(from, from + n, to) - n : from;
        settled(home, n, offset);
        return;
      }
      // Only the digits that occur are visited: most stretches are short and use few of the 256.
      std::array<std::uint32_t, 257> start;
      std::memset(start.data(), 0, sizeof start);
      unsigned lowest = 255;
      unsigned highest = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned d = digitOf(from[i], digit);
        ++start[d + 1];
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
      }
      for (unsigned b = lowest + 1; b <= highest + 1; ++b) start[b] += start[b - 1];
      start[lowest] = 0;
      std::array<std::uint32_t, 256> next;
      std::copy(start.begin() + lowest, start.begin() + highest + 1, next.begin() + lowest);
      for (std::size_t i = 0; i < n; ++i) to[next[digitOf(from[i], digit)]++] = from[i];
      unsigned largest = lowest;
      for (unsigned b = lowest; b <= highest; ++b) {
        const std::size_t count = start[b + 1] - start[b];
        if (count > start[largest + 1] - start[largest]) largest = b;
      }
      for (unsigned b = lowest; b <= highest; ++b) {
        const std::size_t count = start[b + 1] - start[b];
        if (b != largest && count > 0) sort(to + start[b], count, offset);
      }
      from = to + start[largest];
      n = start[largest + 1] - start[largest];
    }
  }

  // Sorts the ties by the names' next bytes, round after round, until none is left.
  void settleTies() {
    std::vector<Tie> round;
    while (!ties_.empty()) {
      round.swap(ties_);
      ties_.clear();
      rekey(round);
      for (const Tie& t : round) sort(entries_ + t.start, t.count, t.offset);
    }
  }

  // Where one name stands more than once: [start, start + count) in the entries, found so far.
  const std::vector<Tie>& sameNames() const { return same_; }
  void forgetSameNames() { same_.clear(); }

 private:
  // Entries of one key in their place: one name where it ends within the key, else a tie.
  void settled(Entry* home, std::size_t count, std::size_t offset) {
    const Tie run{static_cast<std::size_t>(home - entries_), count, offset + keyBytes};
    if ((home[0].low & 0xFF) == goesOn) {
      ties_.push_back(run);
    } else {
      same_.push_back(run);
    }
  }

  // One stream over the entries of every tie, what each needs asked for well ahead: the second
  // key where the tie began at the first, else the name's block.
  void rekey(const std::vector<Tie>& ties) const {
    constexpr std::size_t ahead = 24;
    std::size_t aheadTie = 0;
    std::size_t aheadAt = 0;
    auto askAhead = [&] {
      while (aheadTie < ties.size() && aheadAt >= ties[aheadTie].count) {
        ++aheadTie;
        aheadAt = 0;
      }
      if (aheadTie == ties.size()) return;
      const std::uint32_t record = entries_[ties[aheadTie].start + aheadAt++].record;
      if (ties[aheadTie].offset == keyBytes) {
        __builtin_prefetch(next_ + record);
      } else {
        __builtin_prefetch(handleOf(db_, record));
      }
    };
    for (std::size_t k = 0; k < ahead; ++k) askAhead();
    for (const Tie& t : ties) {
      for (std::size_t i = t.start; i < t.start + t.count; ++i) {
        askAhead();
        Entry& e = entries_[i];
        if (t.offset == keyBytes) {
          e.high = next_[e.record].high;
          e.low = next_[e.record].low;
        } else {
          setKey(e.high, e.low, recordText(db_, 0, e.record), t.offset);
        }
      }
    }
  }

  const Database& db_;
  Entry* entries_;
  Entry* scratch_;
  const NextKey* next_;
  std::size_t n_;
  std::vector<Tie> ties_;
  std::vector<Tie> same_;
};

// A pass over all entries is cut into this many parts where that pays.
unsigned partsFor(std::size_t n) {
  constexpr std::size_t perPart = 1 << 10;
  return static_cast<unsigned>(std::clamp<std::size_t>(n / perPart, 1, std::min(usableProcessors(), 16u)));
}

std::size_t boundOf(std::size_t n, unsigned parts, unsigned i) { return n * i / parts; }

enum class Pages { large, small };

// The entries with as many for scratch and the next keys, in buffers whose pages are made
// present side by side before anything is written: the faults of fresh memory cost more than
// the sort itself, and many times more while other threads pack a file.
template <typename T>
std::unique_ptr<T[]> presentBuffer(std::size_t n, Pages pages) {
  std::unique_ptr<T[]> data(new T[n]);
  if (pages == Pages::large) preferLargePages(data.get(), n * sizeof(T));
  populateLargeBuffer(data.get(), n * sizeof(T));
  return data;
}

class EntryBuffer {
 public:
  EntryBuffer(std::size_t n, Pages pages)
      : n_(n),
        data_(presentBuffer<Entry>(2 * n, pages)),
        next_(presentBuffer<NextKey>(n, pages)) {}
  Entry* entries() { return data_.get(); }
  Entry* scratch() { return data_.get() + n_; }
  NextKey* next() { return next_.get(); }

 private:
  std::size_t n_;
  std::unique_ptr<Entry[]> data_;
  std::unique_ptr<NextKey[]> next_;
};

void makeEntry(const Database& db, Entry& e, NextKey& next, std::size_t record) {
  e.record = static_cast<std::uint32_t>(record);
  const std::string_view name = recordText(db, 0, e.record);
  setKey(e.high, e.low, name, 0);
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  setKey(high, low, name, keyBytes);
  next = NextKey{high, low};
}

// Where the buckets of a sort in parts begin: keys drawn from names over the whole file, since
// names share long beginnings ("Sch" may be a sixth of them) and the first bytes alone would
// leave one bucket to one thread. Equal keys share a bucket. Filled up to one less than a power
// of two with keys above every other, for a search without a branch.
std::vector<Entry> splittersFor(const Database& db, const Entry* keyed, std::size_t n, unsigned parts) {
  std::vector<Entry> sample(std::size_t{32} * parts);
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const std::size_t record = n * k / sample.size() + n / (2 * sample.size());
    if (keyed != nullptr) {
      sample[k] = keyed[record];
    } else {
      setKey(sample[k].high, sample[k].low, recordText(db, 0, static_cast<std::int64_t>(record)), 0);
    }
  }
  std::sort(sample.begin(), sample.end(), keyLess);
  std::vector<Entry> splitters;
  for (std::size_t k = 8; k < sample.size(); k += 8) {
    if (splitters.empty() || keyLess(splitters.back(), sample[k])) splitters.push_back(sample[k]);
  }
  std::size_t size = 1;
  while (size < splitters.size() + 1) size *= 2;
  splitters.resize(size - 1, Entry{~std::uint64_t{0}, ~std::uint32_t{0}, 0});
  return splitters;
}

// How many splitters are not above the entry's key. A branch a step would be mispredicted every
// other time.
std::size_t bucketOf(const std::vector<Entry>& splitters, const Entry& e) {
  std::size_t b = 0;
  for (std::size_t step = (splitters.size() + 1) / 2; step > 0; step /= 2) b += keyLess(e, splitters[b + step - 1]) ? 0 : step;
  return b;
}

// What becomes of a stretch of entries [from, to) once it is in name order, told where in it a
// name stands twice. The scratch entries of the stretch are spent by then.
using SortedStretch =
    std::function<void(const Entry* entries, std::size_t from, std::size_t to, const std::vector<Tie>& sameNames)>;

// Puts db's records' entries in name order and hands each stretch of them to `sorted` by the
// thread that sorted it, while it is at hand. With several processors, one pass makes the
// entries (unless they are `keyed` already) and counts them into buckets cut by sampled keys,
// the next puts each in its bucket, and the buckets are sorted side by side, the largest first.
void sortEntries(const Database& db, EntryBuffer& buffer, bool keyed, const SortedStretch& sorted) {
  const auto n = static_cast<std::size_t>(db.lastRecord + 1);
  Entry* const entries = buffer.entries();
  Entry* const scratch = buffer.scratch();
  NextKey* const next = buffer.next();
  const unsigned parts = partsFor(n);
  if (parts == 1) {
    for (std::size_t i = 0; i < n && !keyed; ++i) makeEntry(db, entries[i], next[i], i);
    Sorter sorter(db, entries, scratch, next, n);
    sorter.sort(entries, n, 0);
    sorter.settleTies();
    sorted(entries, 0, n, sorter.sameNames());
    return;
  }
  const std::vector<Entry> splitters = splittersFor(db, keyed ? entries : nullptr, n, parts);
  const std::size_t bucketCount = splitters.size() + 1;
  std::vector<std::uint8_t> bucket(n);
  std::vector<std::vector<std::size_t>> counts(parts, std::vector<std::size_t>(bucketCount));
  runInParts(parts, [&](unsigned p) {
    for (std::size_t i = boundOf(n, parts, p); i < boundOf(n, parts, p + 1); ++i) {
      if (!keyed) makeEntry(db, entries[i], next[i], i);
      bucket[i] = static_cast<std::uint8_t>(bucketOf(splitters, entries[i]));
      ++counts[p][bucket[i]];
    }
  });
  // Part p's entries of bucket b go after those of every lower bucket and of the parts before.
  std::vector<std::size_t> start(bucketCount + 1);
  std::vector<std::vector<std::size_t>> place(parts, std::vector<std::size_t>(bucketCount));
  for (std::size_t b = 0; b < bucketCount; ++b) {
    std::size_t at = start[b];
    for (unsigned p = 0; p < parts; ++p) {
      place[p][b] = at;
      at += counts[p][b];
    }
    start[b + 1] = at;
  }
  runInParts(parts, [&](unsigned p) {
    for (std::size_t i = boundOf(n, parts, p); i < boundOf(n, parts, p + 1); ++i) scratch[place[p][bucket[i]]++] = entries[i];
  });
  std::vector<std::size_t> order(bucketCount);
  for (std::size_t b = 0; b < bucketCount; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return start[a + 1] - start[a] > start[b + 1] - start[b];
  });
  std::atomic<std::size_t> taken{0};
  runInParts(parts, [&](unsigned) {
    Sorter sorter(db, entries, scratch, next, n);
    for (std::size_t k; (k = taken.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
      const std::size_t from = start[order[k]];
      const std::size_t to = start[order[k] + 1];
      sorter.sort(scratch + from, to - from, 0);
      sorter.settleTies();
      sorted(entries, from, to, sorter.sameNames());
      sorter.forgetSameNames();
    }
  });
}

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
  // Asked for by an import, whose rows fill its memory in small pages by now: there the
  // kernel took 55 to 190 ms to make large pages for a million names, small ones 8 ms.
  EntryBuffer buffer(order.size(), Pages::small);
  std::mutex found;
  sortEntries(db, buffer, false,
              [&](const Entry* entries, std::size_t from, std::size_t to, const std::vector<Tie>& same) {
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
void reorderBySort(Database& db, EntryBuffer& buffer, bool keyed) {
  auto& handles = db.records.handles;
  const auto n = static_cast<std::size_t>(db.lastRecord + 1);
  handles.resize(n, nullptr);
  Entry* const scratch = buffer.scratch();
  sortEntries(db, buffer, keyed, [&](const Entry* entries, std::size_t from, std::size_t to, const std::vector<Tie>&) {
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
  EntryBuffer buffer(static_cast<std::size_t>(db.lastRecord + 1), Pages::large);
  reorderBySort(db, buffer, false);
}

struct NameKeys::Buffer {
  explicit Buffer(std::size_t records) : entries(records, Pages::large) {}
  EntryBuffer entries;
};

NameKeys::NameKeys(std::size_t records)
    : buffer_(records < std::size_t{UINT32_MAX} ? std::make_unique<Buffer>(records) : nullptr) {}

NameKeys::~NameKeys() = default;

void NameKeys::add(const Database& db, std::size_t record) {
  if (buffer_ == nullptr) return;
  EntryBuffer& b = buffer_->entries;
  makeEntry(db, b.entries()[record], b.next()[record], record);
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

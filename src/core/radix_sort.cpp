#include "core/radix_sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/large_buffers.h"
#include "platform/processors.h"

namespace {

constexpr std::size_t keyBytes = 11;  // of a text, in a key (SortEntry)
constexpr std::uint32_t goesOn = keyBytes + 1;  // the lowest byte of a key whose text goes on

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

// Every text is keyed, most of them shorter than a key: their bytes are read with loads that
// overlap rather than a copy of each length.
void setKey(std::uint64_t& high, std::uint32_t& low, std::string_view text, std::size_t offset) {
  const std::size_t rest = text.size() > offset ? text.size() - offset : 0;
  // A record without any text has no bytes at all to point into.
  const char* p = rest > 0 ? text.data() + offset : nullptr;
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

bool keyLess(const SortEntry& a, const SortEntry& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
bool sameKey(const SortEntry& a, const SortEntry& b) { return a.high == b.high && a.low == b.low; }

// Byte d of the key, 11 the highest.
unsigned digitOf(const SortEntry& e, int d) {
  return static_cast<unsigned>(d >= 4 ? e.high >> (8 * (d - 4)) : e.low >> (8 * d)) & 0xFF;
}

// The highest byte in which some key of the range differs from the first; -1 when none does.
struct Difference {
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  void add(const SortEntry& first, const SortEntry& e) {
    high |= first.high ^ e.high;
    low |= first.low ^ e.low;
  }
  int digit() const {
    if (high != 0) return 4 + (63 - __builtin_clzll(high)) / 8;
    if (low != 0) return (31 - __builtin_clz(low)) / 8;
    return -1;
  }
};

// Below this many entries a radix pass costs more than sorting them one by one.
constexpr std::size_t fewEntries = 16;

void insertionSort(SortEntry* e, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const SortEntry x = e[i];
    std::size_t j = i;
    for (; j > 0 && keyLess(x, e[j - 1]); --j) e[j] = e[j - 1];
    e[j] = x;
  }
}

// Sorts stretches of the entries, the result always in `entries`, with `scratch` (as large) for
// the passes between. Texts that the keys cannot tell apart are put aside as ties and taken all
// at once: their new keys come from texts anywhere in memory, and asking for many at a time
// hides the wait for each.
class Sorter {
 public:
  Sorter(const SortedTexts& texts, SortEntry* entries, SortEntry* scratch, const NextKey* next, std::size_t n)
      : texts_(texts), entries_(entries), scratch_(scratch), next_(next), n_(n) {}

  // The n entries at `from` (in either buffer) whose texts agree before `offset`, stably; the
  // largest part goes round the loop rather than deeper, so that no input nests deeply.
  void sort(SortEntry* from, std::size_t n, std::size_t offset) {
    for (;;) {
      const bool inScratch = from >= scratch_ && from < scratch_ + n_;
      SortEntry* const to = inScratch ? entries_ + (from - scratch_) : scratch_ + (from - entries_);
      if (n <= fewEntries) {
        insertionSort(from, n);
        SortEntry* const home = inScratch ? std::copy(from, from + n, to) - n : from;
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
        SortEntry* const home = inScratch ? std::copy(from, from + n, to) - n : from;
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

  // Sorts the ties by the texts' next bytes, round after round, until none is left.
  void settleTies() {
    std::vector<Tie> round;
    while (!ties_.empty()) {
      round.swap(ties_);
      ties_.clear();
      rekey(round);
      for (const Tie& t : round) sort(entries_ + t.start, t.count, t.offset);
    }
  }

  // Where one text stands more than once: [start, start + count) in the entries, found so far.
  const std::vector<Tie>& sameTexts() const { return same_; }
  void forgetSameTexts() { same_.clear(); }

 private:
  // Entries of one key in their place: one name where it ends within the key, else a tie.
  void settled(SortEntry* home, std::size_t count, std::size_t offset) {
    const Tie run{static_cast<std::size_t>(home - entries_), count, offset + keyBytes};
    if ((home[0].low & 0xFF) == goesOn) {
      ties_.push_back(run);
    } else {
      same_.push_back(run);
    }
  }

  // One stream over the entries of every tie, what each needs asked for well ahead: the second
  // key where the tie began at the first, else the text.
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
        __builtin_prefetch(texts_.placeOf(texts_.texts, record));
      }
    };
    for (std::size_t k = 0; k < ahead; ++k) askAhead();
    for (const Tie& t : ties) {
      for (std::size_t i = t.start; i < t.start + t.count; ++i) {
        askAhead();
        SortEntry& e = entries_[i];
        if (t.offset == keyBytes) {
          e.high = next_[e.record].high;
          e.low = next_[e.record].low;
        } else {
          setKey(e.high, e.low, texts_.textOf(texts_.texts, e.record), t.offset);
        }
      }
    }
  }

  const SortedTexts& texts_;
  SortEntry* entries_;
  SortEntry* scratch_;
  const NextKey* next_;
  std::size_t n_;
  std::vector<Tie> ties_;
  std::vector<Tie> same_;
};

// Made present side by side: the faults of fresh memory cost many times more while other
// threads pack a file.
template <typename T>
std::unique_ptr<T[]> presentBuffer(std::size_t n, SortPages pages) {
  std::unique_ptr<T[]> data(new T[n]);
  if (pages == SortPages::large) preferLargePages(data.get(), n * sizeof(T));
  populateLargeBuffer(data.get(), n * sizeof(T));
  return data;
}

// Where the buckets of a sort in parts begin: keys drawn from texts over the whole range, since
// names share long beginnings ("Sch" may be a sixth of them) and the first bytes alone would
// leave one bucket to one thread. Equal keys share a bucket. Filled up to one less than a power
// of two with keys above every other, for a search without a branch.
std::vector<SortEntry> splittersFor(const SortedTexts& texts, const SortEntry* keyed, std::size_t n, unsigned parts) {
  std::vector<SortEntry> sample(std::size_t{32} * parts);
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const std::size_t record = n * k / sample.size() + n / (2 * sample.size());
    if (keyed != nullptr) {
      sample[k] = keyed[record];
    } else {
      setKey(sample[k].high, sample[k].low, texts.textOf(texts.texts, static_cast<std::uint32_t>(record)), 0);
    }
  }
  std::sort(sample.begin(), sample.end(), keyLess);
  std::vector<SortEntry> splitters;
  for (std::size_t k = 8; k < sample.size(); k += 8) {
    if (splitters.empty() || keyLess(splitters.back(), sample[k])) splitters.push_back(sample[k]);
  }
  std::size_t size = 1;
  while (size < splitters.size() + 1) size *= 2;
  splitters.resize(size - 1, SortEntry{~std::uint64_t{0}, ~std::uint32_t{0}, 0});
  return splitters;
}

// How many splitters are not above the entry's key. A branch a step would be mispredicted every
// other time.
std::size_t bucketOf(const std::vector<SortEntry>& splitters, const SortEntry& e) {
  std::size_t b = 0;
  for (std::size_t step = (splitters.size() + 1) / 2; step > 0; step /= 2) b += keyLess(e, splitters[b + step - 1]) ? 0 : step;
  return b;
}

}  // namespace

unsigned partsFor(std::size_t n) {
  constexpr std::size_t perPart = 1 << 10;
  return static_cast<unsigned>(std::clamp<std::size_t>(n / perPart, 1, std::min(usableProcessors(), 16u)));
}

SortBuffer::SortBuffer(std::size_t n, SortPages pages)
    : n_(n), data_(presentBuffer<SortEntry>(2 * n, pages)), next_(presentBuffer<NextKey>(n, pages)) {}

void makeSortKeys(std::string_view text, std::size_t record, SortEntry& entry, NextKey& next) {
  entry.record = static_cast<std::uint32_t>(record);
  setKey(entry.high, entry.low, text, 0);
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  setKey(high, low, text, keyBytes);
  next = NextKey{high, low};
}

void sortByKeys(std::size_t n, const SortedTexts& texts, SortBuffer& buffer, bool keyed, const SortedStretch& sorted) {
  SortEntry* const entries = buffer.entries();
  SortEntry* const scratch = buffer.scratch();
  NextKey* const next = buffer.next();
  const unsigned parts = partsFor(n);
  if (parts == 1) {
    for (std::size_t i = 0; i < n && !keyed; ++i) {
      makeSortKeys(texts.textOf(texts.texts, static_cast<std::uint32_t>(i)), i, entries[i], next[i]);
    }
    Sorter sorter(texts, entries, scratch, next, n);
    sorter.sort(entries, n, 0);
    sorter.settleTies();
    sorted(entries, 0, n, sorter.sameTexts());
    return;
  }
  const std::vector<SortEntry> splitters = splittersFor(texts, keyed ? entries : nullptr, n, parts);
  const std::size_t bucketCount = splitters.size() + 1;
  std::vector<std::uint8_t> bucket(n);
  std::vector<std::vector<std::size_t>> counts(parts, std::vector<std::size_t>(bucketCount));
  runInParts(parts, [&](unsigned p) {
    for (std::size_t i = boundOf(n, parts, p); i < boundOf(n, parts, p + 1); ++i) {
      if (!keyed) makeSortKeys(texts.textOf(texts.texts, static_cast<std::uint32_t>(i)), i, entries[i], next[i]);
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
    Sorter sorter(texts, entries, scratch, next, n);
    for (std::size_t k; (k = taken.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
      const std::size_t from = start[order[k]];
      const std::size_t to = start[order[k] + 1];
      sorter.sort(scratch + from, to - from, 0);
      sorter.settleTies();
      sorted(entries, from, to, sorter.sameTexts());
      sorter.forgetSameTexts();
    }
  });
}


#pragma once
#include "core/layer.h"

// A stable sort of records by their texts in name order (core/name_order.h): a radix sort over
// keys made once from the texts, since comparing texts where they lie costs a cache miss a
// comparison, and a million records take twenty million of them. The sort knows records only
// by number; where their keys cannot tell two texts apart, it asks for the texts themselves.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// A text seen from an offset on: its next 11 bytes (zeros where it has none), then how many
// bytes it has left, 12 standing for "12 or more". Keys of two texts that agree before the
// offset compare as the texts do; equal keys mean equal texts, unless both go on, when the next
// key, 11 bytes further on, decides.
struct SortEntry {
  std::uint64_t high;  // bytes 0..7, the first the highest
  std::uint32_t low;   // bytes 8..10 and the bytes left
  std::uint32_t record;
};

// The key from byte 11 on, made in the same pass as the first and kept by record number: most
// names that agree in their first 11 bytes ("Schneider, " is 11) differ in the next 11, and
// taking that key from the text later, in sorted order, costs a cache miss per name. Apart from
// the entries, since every pass of the sort would move it too; 12 bytes, not 16, since a
// million of them are fresh memory to a load.
struct [[gnu::packed]] NextKey {
  std::uint64_t high;
  std::uint32_t low;
};

// The keys of one record's text (its first two), made where the text is at hand.
void makeSortKeys(std::string_view text, std::size_t record, SortEntry& entry, NextKey& next);

// The texts that are sorted, where the sort reaches them: `textOf` gives a record's text, and
// `placeOf` where it lies in memory, asked for well ahead so that the wait for each overlaps.
struct SortedTexts {
  const void* texts;
  std::string_view (*textOf)(const void* texts, std::uint32_t record);
  const void* (*placeOf)(const void* texts, std::uint32_t record);
};

// Large pages where the buffer is fresh memory of a large program (a load); small ones where the
// memory around has small ones already (an import), whose kernel is slow to make large ones.
enum class SortPages { large, small };

// The entries of n records, as many for scratch, and their next keys, in buffers whose pages are
// made present side by side before anything is written: the faults of fresh memory cost more
// than the sort itself.
class SortBuffer {
 public:
  SortBuffer(std::size_t n, SortPages pages);
  SortEntry* entries() { return data_.get(); }
  SortEntry* scratch() { return data_.get() + n_; }
  NextKey* next() { return next_.get(); }

 private:
  std::size_t n_;
  std::unique_ptr<SortEntry[]> data_;
  std::unique_ptr<NextKey[]> next_;
};

// Where texts still agree after a sort by their keys: entries [start, start + count), and the
// offset their next keys begin at.
struct Tie {
  std::size_t start;
  std::size_t count;
  std::size_t offset;
};

// What becomes of a stretch of entries [from, to) once it is in order, told where in it a text
// stands more than once. The scratch entries of the stretch are spent by then.
using SortedStretch =
    std::function<void(const SortEntry* entries, std::size_t from, std::size_t to, const std::vector<Tie>& sameTexts)>;

// A pass over n entries is cut into this many parts where that pays, part i being entries
// [boundOf(n, parts, i), boundOf(n, parts, i + 1)).
unsigned partsFor(std::size_t n);
inline std::size_t boundOf(std::size_t n, unsigned parts, unsigned i) { return n * i / parts; }

// Puts the entries of records 0 .. n - 1 in order and hands each stretch of them to `sorted` by
// the thread that sorted it, while it is at hand. The entries are made from the texts, unless
// they are `keyed` already (makeSortKeys into buffer). With several processors, one pass makes
// the entries and counts them into buckets cut by sampled keys, the next puts each in its
// bucket, and the buckets are sorted side by side, the largest first. n is below 2^32.
void sortByKeys(std::size_t n, const SortedTexts& texts, SortBuffer& buffer, bool keyed, const SortedStretch& sorted);

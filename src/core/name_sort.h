#pragma once
#include "core/layer.h"

// Records put in name order after they are in the store: a file made elsewhere, a list imported.
// The store's names handed to the radix sort (core/radix_sort.h), and its order applied to the
// record table.
#include <cstdint>
#include <memory>
#include <vector>

struct Database;

// The numbers of db's records, 0 .. lastRecord, in the order of compareNames; records of one
// name keep the order they have. `twins`, if given, gets the places in that order, ascending,
// whose name is that of the place before: found by the sort, without a look at any name again.
std::vector<std::size_t> nameOrderOf(const Database& db, std::vector<std::size_t>* twins = nullptr);

// Puts the record handles in the order nameOrderOf gives; the texts stay where they are.
void putInNameOrder(Database& db);
// The same for an order already at hand (a permutation of 0 .. lastRecord).
void reorderRecords(Database& db, const std::vector<std::size_t>& order);

// The keys of the names, made by the threads that pack the records while their bytes are at
// hand: a sort that makes them itself fetches every name again from wherever it was packed.
class NameKeys {
 public:
  // Room for records 0 .. records - 1, made present at once (by helpers; not from inside a
  // round of theirs).
  explicit NameKeys(std::size_t records);
  ~NameKeys();
  NameKeys(const NameKeys&) = delete;
  NameKeys& operator=(const NameKeys&) = delete;

  // The key of the record's name as it stands in db; from any thread, each record from one.
  void add(const Database& db, std::size_t record);

 private:
  struct Buffer;
  friend void putInNameOrder(Database& db, NameKeys& keys);
  std::unique_ptr<Buffer> buffer_;
};

// putInNameOrder with the keys of every record made ahead.
void putInNameOrder(Database& db, NameKeys& keys);

#pragma once
// Records put in name order after they are in the store: a file made elsewhere, a list imported.
// A radix sort over keys made once from the names, since comparing names through their blocks
// costs a cache miss a comparison and a million records take twenty million of them.
#include <cstdint>
#include <vector>

struct Database;

// The numbers of db's records, 0 .. lastRecord, in the order of compareNames; records of one
// name keep the order they have.
std::vector<std::size_t> nameOrderOf(const Database& db);

// Puts the record handles in the order nameOrderOf gives; the texts stay where they are.
void putInNameOrder(Database& db);
// The same for an order already at hand (a permutation of 0 .. lastRecord).
void reorderRecords(Database& db, const std::vector<std::size_t>& order);

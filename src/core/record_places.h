#pragma once
#include "core/layer.h"

// The places of records that move, as a journal's entries move them: each record is one of the
// known ones (a number of the caller's) or one of a run of unknown ones (the records of the
// file the journal began from). Removing or putting a record at an index takes time in the
// logarithm of the places' pieces, however many records there are, so that going through a
// journal takes time in proportion to its entries.
#include <cstdint>
#include <vector>

class RecordPlaces {
 public:
  // count records, none of them known.
  explicit RecordPlaces(std::int64_t count);
  // The record at index goes (0 <= index < size()).
  void remove(std::int64_t index);
  // The known record `known` is put at index (0 <= index <= size()); the records from there on
  // move up by one.
  void insert(std::int64_t index, std::int64_t known);
  std::int64_t size() const;
  // The known records in the order of their places.
  std::vector<std::int64_t> known() const;

 private:
  // A treap ordered by place: each node a run of unknown records or one known record.
  struct Node {
    std::int32_t left = -1;
    std::int32_t right = -1;
    std::uint32_t priority = 0;
    std::int64_t records = 0;  // in the run (1 for a known record)
    std::int64_t total = 0;    // in the subtree
    std::int64_t known = -1;   // the known record's number, -1 for a run of unknown ones
  };
  std::vector<Node> nodes_;
  std::int32_t root_ = -1;
  std::uint32_t seed_ = 0x9E3779B9u;

  std::int32_t make(std::int64_t records, std::int64_t known);
  std::int64_t total(std::int32_t n) const { return n < 0 ? 0 : nodes_[static_cast<std::size_t>(n)].total; }
  void update(std::int32_t n);
  // Splits n into the first `count` records and the rest.
  void split(std::int32_t n, std::int64_t count, std::int32_t& first, std::int32_t& rest);
  std::int32_t merge(std::int32_t a, std::int32_t b);
};

/*
 * Keeps a sequence of known and unknown records as a treap whose in-order walk is the order of
 * places. No node stores its index: a place is found by the record totals of the subtrees to its
 * left. An edit splits the tree at an index and merges the pieces again. Nodes name each other by
 * their position in one vector, -1 meaning no node.
 */
#include "core/record_places.h"

#include <utility>

RecordPlaces::RecordPlaces(std::int64_t count) {
  if (count > 0) root_ = make(count, -1);
}

// Appending may move the vector, so no reference into nodes_ may be held across a call of this or
// of split.
std::int32_t RecordPlaces::make(std::int64_t records, std::int64_t known) {
  // xorshift: the priorities need only look random to the order of the entries.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  Node n;
  n.priority = seed_;
  n.records = records;
  n.total = records;
  n.known = known;
  nodes_.push_back(n);
  return static_cast<std::int32_t>(nodes_.size() - 1);
}

void RecordPlaces::update(std::int32_t n) {
  Node& node = nodes_[static_cast<std::size_t>(n)];
  node.total = total(node.left) + node.records + total(node.right);
}

void RecordPlaces::split(std::int32_t n, std::int64_t count, std::int32_t& first, std::int32_t& rest) {
  if (n < 0) {
    first = rest = -1;
    return;
  }
  const std::int64_t before = total(nodes_[static_cast<std::size_t>(n)].left);
  const std::int64_t own = nodes_[static_cast<std::size_t>(n)].records;
  // A count equal to `before` leaves the node whole in the rest, so a cut at its edge makes no
  // empty run.
  if (count <= before) {
    std::int32_t left = -1;
    split(nodes_[static_cast<std::size_t>(n)].left, count, first, left);
    nodes_[static_cast<std::size_t>(n)].left = left;
    update(n);
    rest = n;
  } else if (count >= before + own) {
    std::int32_t right = -1;
    split(nodes_[static_cast<std::size_t>(n)].right, count - before - own, right, rest);
    nodes_[static_cast<std::size_t>(n)].right = right;
    update(n);
    first = n;
  } else {
    // Inside a run of unknown records: its tail becomes a run of its own.
    const std::int64_t head = count - before;
    // Only a run gets here, since a single record has no inside: 5 records cut at 2 keep 2 here
    // and give 3 to the tail. The tail is made before `node` is bound.
    const std::int32_t tail = make(own - head, -1);
    Node& node = nodes_[static_cast<std::size_t>(n)];
    node.records = head;
    const std::int32_t right = std::exchange(node.right, -1);
    update(n);
    first = n;
    rest = merge(tail, right);
  }
}

// All of a's records come before b's; the root with the higher priority stays on top.
std::int32_t RecordPlaces::merge(std::int32_t a, std::int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  if (nodes_[static_cast<std::size_t>(a)].priority > nodes_[static_cast<std::size_t>(b)].priority) {
    const std::int32_t right = merge(nodes_[static_cast<std::size_t>(a)].right, b);
    nodes_[static_cast<std::size_t>(a)].right = right;
    update(a);
    return a;
  }
  const std::int32_t left = merge(a, nodes_[static_cast<std::size_t>(b)].left);
  nodes_[static_cast<std::size_t>(b)].left = left;
  update(b);
  return b;
}

void RecordPlaces::remove(std::int64_t index) {
  std::int32_t before = -1, at = -1, after = -1;
  split(root_, index, before, at);
  // `at` is passed by value as the tree and by reference as the result, so reusing it is fine.
  // Removing index 3 from a run of 5 leaves runs of 3 and 1.
  split(at, 1, at, after);
  root_ = merge(before, after);
}

void RecordPlaces::insert(std::int64_t index, std::int64_t known) {
  std::int32_t before = -1, after = -1;
  split(root_, index, before, after);
  root_ = merge(merge(before, make(1, known)), after);
}

std::int64_t RecordPlaces::size() const { return total(root_); }

// Walks in order with a stack of its own, left subtree first; unknown runs are passed over.
std::vector<std::int64_t> RecordPlaces::known() const {
  std::vector<std::int64_t> out;
  std::vector<std::int32_t> path;
  for (std::int32_t n = root_; n >= 0 || !path.empty();) {
    while (n >= 0) {
      path.push_back(n);
      n = nodes_[static_cast<std::size_t>(n)].left;
    }
    n = path.back();
    path.pop_back();
    const Node& node = nodes_[static_cast<std::size_t>(n)];
    if (node.known >= 0 && node.records > 0) out.push_back(node.known);
    n = node.right;
  }
  return out;
}

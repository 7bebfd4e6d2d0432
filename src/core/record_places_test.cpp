#include "core/record_places.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Against the plain list it stands for: every removal and insertion at every kind of place
// (inside a run of unknown records, at its ends, at the ends of all) leaves the same order.
TEST(RecordPlaces, KeepsTheOrderAPlainListKeeps) {
  for (std::int64_t start : {0, 1, 5, 1000}) {
    SCOPED_TRACE(start);
    RecordPlaces places(start);
    std::vector<std::int64_t> list(static_cast<std::size_t>(start), -1);
    std::uint32_t seed = 7;
    auto next = [&](std::int64_t below) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<std::int64_t>((seed >> 8) % static_cast<std::uint32_t>(below));
    };
    for (std::int64_t step = 0; step < 4000; ++step) {
      const auto size = static_cast<std::int64_t>(list.size());
      if (size > 0 && next(3) == 0) {
        const std::int64_t at = next(size);
        places.remove(at);
        list.erase(list.begin() + at);
      } else {
        const std::int64_t at = next(size + 1);
        places.insert(at, step);
        list.insert(list.begin() + at, step);
      }
      ASSERT_EQ(places.size(), static_cast<std::int64_t>(list.size()));
    }
    std::vector<std::int64_t> known;
    for (std::int64_t k : list) {
      if (k >= 0) known.push_back(k);
    }
    EXPECT_EQ(places.known(), known);
  }
}

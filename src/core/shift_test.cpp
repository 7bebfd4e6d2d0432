#include "core/shift.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What shiftBytes must give: each code raised, and whether all stayed in 0..255.
bool shiftedOneByOne(std::string& text, int amount) {
  bool inside = true;
  for (char& c : text) {
    const int r = static_cast<unsigned char>(c) + amount;
    inside &= r >= 0 && r <= 255;
    c = static_cast<char>(r & 0xFF);
  }
  return inside;
}

// Every length up to a few steps, the one code that cannot be shifted at every place, in place
// and into a buffer of its own: the steps that overlap must neither skip nor shift twice.
TEST(ShiftBytes, EveryLengthAndEveryPlaceOfAnUnshiftableCode) {
  for (int amount : {1, 3, 19, 242, -1, -7, -19}) {
    const char outside = static_cast<char>(amount > 0 ? 256 - amount : -amount - 1);
    for (std::size_t n = 0; n <= 50; ++n) {
      std::string text(n, ' ');
      for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(amount > 0 ? i % static_cast<std::size_t>(256 - amount) : 64 + i);
      for (std::size_t bad = 0; bad <= n; ++bad) {  // bad == n: none
        std::string given = text;
        if (bad < n) given[bad] = outside;
        std::string expected = given;
        const bool inside = shiftedOneByOne(expected, amount);
        ASSERT_EQ(inside, bad == n);

        std::string into(n, '\0');
        EXPECT_EQ(shiftBytes(into.data(), given, amount), inside) << amount << " " << n << " " << bad;
        EXPECT_EQ(into, expected) << amount << " " << n << " " << bad;
        std::string same = given;
        EXPECT_EQ(shiftBytes(same.data(), same, amount), inside) << amount << " " << n << " " << bad;
        EXPECT_EQ(same, expected) << amount << " " << n << " " << bad;
      }
    }
  }
}

}  // namespace

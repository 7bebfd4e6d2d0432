/*
 * Checks the trimming and the two number parsers with tables of texts, each paired with its value
 * or with none where the text must be refused. expectParsed takes the parser as a function
 * pointer, so both tables run through the same two checks: the returned bool and what became of
 * the value.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct NumberCase {
  std::string text;
  std::optional<std::int64_t> value;  // none: refused
};

// A refused text leaves the value as it was.
void expectParsed(bool (*parse)(std::string_view, std::int64_t&), const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    // A start value that no case expects, so a parser that writes before it refuses is caught.
    std::int64_t value = 12345;
    EXPECT_EQ(parse(c.text, value), c.value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value.value_or(12345)) << '"' << c.text << '"';
  }
}

TEST(Text, TrimBlanks) {
  EXPECT_EQ(trimBlanks("  a b  "), "a b");
  EXPECT_EQ(trimBlanks("   "), "");
  EXPECT_EQ(trimBlanks(""), "");
  // By default only the space is a blank; a tab must be named by the caller.
  EXPECT_EQ(trimBlanks("\ta\t"), "\ta\t");
  EXPECT_EQ(trimBlanks(" \ta\t ", " \t"), "a");
}

// The counts line of a database file: "lastRecord,lastLine".
TEST(Text, WholeNumbers) {
  // The longest accepted texts have 18 digits, and the minus sign is not counted among them. A
  // blank between sign and digits is refused, because trimming reaches only the ends.
  const std::vector<NumberCase> cases = {
      {"0", 0},
      {"42", 42},
      {"  7 ", 7},
      {"-1", -1},
      {" -12", -12},
      {"-0", 0},
      {"007", 7},
      {"999999999999999999", 999'999'999'999'999'999},
      {"-999999999999999999", -999'999'999'999'999'999},
      {"1000000000000000000", std::nullopt},  // 19 digits
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"- 1", std::nullopt},
      {"+1", std::nullopt},
      {"1 2", std::nullopt},
      {"\t1", std::nullopt},
      {"1k", std::nullopt},
      {"0x10", std::nullopt},
  };
  expectParsed(parseWholeNumber, cases);
}

// KARVENTO_MEMORY.
TEST(Text, ByteSizes) {
  // The limit here is the value and not the number of digits, so 29 digits that amount to 1 pass.
  // 8589934591G is the largest whole G that fits: 2^63 - 2^30.
  const std::vector<NumberCase> cases = {
      {"640000", 640000},
      {"512k", 512 * 1024},
      {"512K", 512 * 1024},
      {"64M", 64 * 1024 * 1024},
      {"64m", 64 * 1024 * 1024},
      {"2G", std::int64_t{2} << 30},
      {" \t1024\t ", 1024},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"00000000000000000000000000001", 1},
      {"9223372036854775808", std::nullopt},
      {"8589934592G", std::nullopt},  // 2^33 G is past int64
      {"8589934591G", std::int64_t{8589934591} << 30},
      {"", std::nullopt},
      {"k", std::nullopt},
      {"-1", std::nullopt},
      {"64 M", std::nullopt},
      {"64MB", std::nullopt},
      {"1.5G", std::nullopt},
  };
  expectParsed(parseByteSize, cases);
}

}  // namespace

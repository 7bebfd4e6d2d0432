// The splitter finds line ends many bytes at a time; these tests hold every way it has of doing
// so to the plain definition, on edge cases at the 16- and 64-byte steps and on random bytes
// heavy in CR and LF. The build runs them once more with each plainer way forced.
#include "core/line_splitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::size_t> splitterEnds(std::string_view bytes, std::size_t from) {
  std::vector<std::size_t> ends;
  LineSplitter lines = splitLinesFrom(bytes, from);
  for (std::size_t e = nextLineEnd(lines); e != std::string_view::npos; e = nextLineEnd(lines)) ends.push_back(e);
  // At the end it stays at the end.
  EXPECT_EQ(nextLineEnd(lines), std::string_view::npos);
  return ends;
}

// Every operation of the splitter against the plain definition, from every start given.
void expectPlain(std::string_view bytes, const std::vector<std::size_t>& starts, const std::string& what) {
  for (std::size_t from : starts) {
    if (from > bytes.size()) continue;
    const std::vector<std::size_t> plain = lineEndsPlain(bytes, from);
    EXPECT_EQ(splitterEnds(bytes, from), plain) << what << ", from " << from;
    EXPECT_EQ(countLineEnds(bytes, from), static_cast<std::int64_t>(plain.size())) << what << ", from " << from;
    EXPECT_EQ(findLineEnd(bytes, from), plain.empty() ? std::string_view::npos : plain.front())
        << what << ", from " << from;
  }
}

std::string lines(std::size_t count, std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += std::string(length, 'a') + "\r\n";
  return bytes;
}

// A CR LF pair that begins at `at` in a run of size bytes.
std::string pairAt(std::size_t size, std::size_t at) {
  std::string bytes(size, 'x');
  bytes[at] = '\r';
  bytes[at + 1] = '\n';
  return bytes;
}

TEST(LineSplitter, TheBranchIsTheOneThisBuildAsks) {
#if defined(KARVENTO_LINE_SPLITTER_BYTES)
  EXPECT_EQ(lineSplitterBranch, "bytes");
#elif defined(KARVENTO_LINE_SPLITTER_WORDS)
  EXPECT_EQ(lineSplitterBranch, "words");
#elif defined(__SSE2__)
  EXPECT_EQ(lineSplitterBranch, "sse2");
#endif
}

TEST(LineSplitter, EdgeCasesAsThePlainDefinitionSays) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one pair", "\r\n"},
      {"lone CR", "\r"},
      {"lone LF", "\n"},
      {"LF CR", "\n\r"},
      {"CR CR LF", "\r\r\n"},
      {"CR LF LF", "\r\n\n"},
      {"CR CR LF LF", "ab\r\r\n\ncd"},
      {"no end at the last line", "abc\r\ndef"},
      {"a CR ends the file", "abc\r\ndef\r"},
      {"all CR", std::string(200, '\r')},
      {"all LF", std::string(200, '\n')},
      {"CR LF LF CR throughout", [] {
         std::string s;
         for (int i = 0; i < 70; ++i) s += "\r\n\n\r";
         return s;
       }()},
  };
  // A pair across and beside every 16- and 64-byte step, at the end of the bytes too.
  for (std::size_t size : {17u, 64u, 65u, 66u, 128u, 129u, 130u, 200u}) {
    for (std::size_t at : {0u, 14u, 15u, 16u, 31u, 62u, 63u, 64u, 126u, 127u, 128u}) {
      if (at + 1 < size) cases.push_back({"pair at " + std::to_string(at) + " of " + std::to_string(size), pairAt(size, at)});
    }
    cases.push_back({"pair at the end of " + std::to_string(size), pairAt(size, size - 2)});
  }
  // Many lines of one length: every end then falls in the same place of each step, which is
  // where a counter per place can run over (lines of 14 bytes and their CR LF make 16).
  for (std::size_t length : {0u, 1u, 2u, 6u, 14u, 30u, 62u, 63u, 64u, 65u, 126u, 127u, 128u, 129u}) {
    for (std::size_t count : {1u, 127u, 128u, 129u, 300u, 2100u}) {
      cases.push_back({std::to_string(count) + " lines of " + std::to_string(length), lines(count, length)});
    }
  }
  for (const Case& c : cases) {
    std::vector<std::size_t> starts = {0, 1, 2, 15, 16, 17, 63, 64, 65, c.bytes.size() - 1, c.bytes.size()};
    expectPlain(c.bytes, starts, c.name);
  }
}

TEST(LineSplitter, RandomBytesHeavyInCrAndLfAsThePlainDefinitionSays) {
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  static const char alphabet[] = {'\r', '\n', '\r', '\n', 'a', ' ', static_cast<char>(13 + 128), static_cast<char>(255)};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(next() % 600, 'a');
    for (char& c : bytes) c = alphabet[next() % sizeof alphabet];
    std::vector<std::size_t> starts = {0};
    if (!bytes.empty()) starts.push_back(next() % bytes.size());
    expectPlain(bytes, starts, "round " + std::to_string(round));
  }
}

}  // namespace

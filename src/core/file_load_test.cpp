// The file is cut into lines and texts are shifted many bytes at a time; the tests on awkward
// texts hold that word-wise work to the plain definitions, on texts full of lone CRs and LFs at
// every offset.
#include "core/file_load.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/field_limits.h"
#include "core/file_reader.h"
#include "core/file_test_util.h"
#include "core/file_writer.h"
#include "core/store.h"
#include "platform/codepage.h"
#include "platform/processors.h"
#include "test_database.h"
#include "without_threads.h"

namespace {

// Every password length, with texts whose stored bytes are 13 (not before 10), 26, a 13 at the
// end of a line and a 10 at the start of the next, and the highest and lowest codes that shift.
TEST(FileFormat, RoundTripForEveryPasswordLength) {
  for (int length = 0; length <= 19; ++length) {
    SCOPED_TRACE(length);
    std::string password;
    for (int i = 0; i < length; ++i) password += static_cast<char>('a' + i % 26);
    auto code = [&](int stored) { return std::string(1, static_cast<char>(stored + length)); };
    std::vector<std::vector<std::string>> records = {
        {"", "leer"},
        {" Anfang und Ende ", code(13) + "x" + code(26)},
        {"Ende13" + code(13), code(10) + "Anfang10"},
        {cp437("Köln, \"Straße\""), std::string(1, static_cast<char>(254)) + code(0)},
        {"Zeile" + code(10) + code(13), std::string(50, 'z')},
    };
    Database db = makeDatabase({cp437("Name"), "Ort, Land"}, records, password);
    std::string bytes = databaseFile(db);
    // Line names are in the clear whatever the password.
    EXPECT_NE(bytes.find("\r\nName\r\nOrt, Land\r\n"), std::string::npos);

    Database back;
    ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
    EXPECT_EQ(back.password, password);
    EXPECT_EQ(back.lineNames, db.lineNames);
    EXPECT_EQ(recordsOf(back), records);
    EXPECT_TRUE(storeInvariantsHold(back));
    EXPECT_EQ(databaseFile(back), bytes);
  }
}

TEST(FileFormat, RecordsOutOfOrderArePutInNameOrder) {
  std::string bytes = "\r\n3,1\r\nName\r\nOrt\r\nWeber\r\nK\x94ln\r\nMeier\r\nBonn\r\n\r\nleer\r\nAb\r\n1\r\n";
  Database back;
  ASSERT_EQ(decodeDatabase(bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_TRUE(storeInvariantsHold(back));
  EXPECT_EQ(recordsOf(back), (std::vector<std::vector<std::string>>{
                                 {"", "leer"}, {"Ab", "1"}, {"Meier", "Bonn"}, {"Weber", cp437("Köln")}}));
}

std::string namedRecords(std::int64_t lastRecord) {
  std::string bytes = "\r\n" + std::to_string(lastRecord) + ",1\r\nA\r\nB\r\n";
  for (std::int64_t r = 0; r <= lastRecord; ++r) bytes += "n" + std::to_string(1000 + r) + "\r\n\r\n";
  return bytes;
}

TEST(FileFormat, NotEnoughMemoryForTheRecords) {
  // Two lines: 32 bytes a record; 2 688 bytes give a capacity of 83, 2 720 one of 84.
  Database back;
  EXPECT_EQ(decodeDatabase(namedRecords(84), 2688, back), ErrorCode::outOfMemory);
  EXPECT_EQ(back.lastLine, 0);
  EXPECT_EQ(decodeDatabase(namedRecords(84), 2720, back), ErrorCode::none);
  EXPECT_EQ(back.lastRecord, 84);
}

// Entry fills a store up to lastRecord == capacity, one record more than the capacity shown;
// the file of such a full store loads again.
TEST(FileFormat, AFullStoreLoadsAgain) {
  Database full;
  ASSERT_EQ(decodeDatabase(namedRecords(20), 672, full), ErrorCode::none);
  EXPECT_EQ(full.capacity, 20);
  EXPECT_EQ(full.lastRecord, full.capacity);
  Database back;
  EXPECT_EQ(decodeDatabase(databaseFile(full), 672, back), ErrorCode::none);
  EXPECT_EQ(back.lastRecord, 20);
  EXPECT_EQ(decodeDatabase(namedRecords(21), 672, back), ErrorCode::outOfMemory);
}

// Files made elsewhere that load, and what they give.
struct ForeignFile {
  const char* what;
  std::string bytes;
  std::vector<std::vector<std::string>> records;
  std::string password;
};

void PrintTo(const ForeignFile& f, std::ostream* os) { *os << f.what; }

class ForeignFiles : public testing::TestWithParam<ForeignFile> {};

TEST_P(ForeignFiles, Load) {
  const ForeignFile& f = GetParam();
  Database back;
  ASSERT_EQ(decodeDatabase(f.bytes, plentyOfMemory, back), ErrorCode::none);
  EXPECT_EQ(recordsOf(back), f.records);
  EXPECT_EQ(back.password, f.password);
  EXPECT_TRUE(storeInvariantsHold(back));
  // Saved again as KARVENTO writes it, and loaded again, nothing is lost.
  Database again;
  ASSERT_EQ(decodeDatabase(databaseFile(back), plentyOfMemory, again), ErrorCode::none);
  EXPECT_EQ(recordsOf(again), f.records);
}

const ForeignFile foreignFiles[] = {
    {"Unix line ends", "\n1,1\nName\nOrt\nMeier\nBonn\nWeber\nK\x94ln\n", {{"Meier", "Bonn"}, {"Weber", "K\x94ln"}}, ""},
    {"Unix line ends, no last one", "\n0,1\nName\nOrt\nMeier\nBonn", {{"Meier", "Bonn"}}, ""},
    {"Unix line ends, a lone CR kept", "\n0,1\nName\nOrt\nMe\rier\nBonn\n", {{"Me\rier", "Bonn"}}, ""},
    {"Unix line ends and a password", "bc\n0,1\nName\nOrt\nKcgcp\n@mll\n", {{"Meier", "Bonn"}}, "de"},
    {"an empty line at the end", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n\r\n", {{"x", "y"}}, ""},
    {"empty lines at the end, the last record's text empty", "\r\n0,1\r\nA\r\nB\r\nx\r\n\r\n\r\n\r\n", {{"x", ""}}, ""},
    {"empty lines, then the end-of-file mark", "\r\n0,1\r\nA\r\nB\r\nx\r\ny\r\n\r\n\x1a", {{"x", "y"}}, ""},
    {"empty lines after no records", "\r\n-1,1\r\nA\r\nB\r\n\r\n\r\n", {}, ""},
    {"two records of one name", "\r\n1,1\r\nA\r\nB\r\nx\r\n1\r\nx\r\n2\r\n", {{"x", "1"}, {"x", "2"}}, ""},
    {"one name twice, out of order", "\r\n2,1\r\nA\r\nB\r\ny\r\n1\r\nx\r\n2\r\ny\r\n3\r\n",
     {{"x", "2"}, {"y", "1"}, {"y", "3"}}, ""},
};

INSTANTIATE_TEST_SUITE_P(FileFormat, ForeignFiles, testing::ValuesIn(foreignFiles),
                         [](const testing::TestParamInfo<ForeignFile>& i) {
                           std::string name;
                           for (const char* p = i.param.what; *p != 0; ++p) {
                             if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) name += *p;
                           }
                           return name;
                         });

// Whatever a file holds, decoding either fails or gives a store whose invariants hold.
TEST(FileFormat, TruncatedAndFlippedFilesNeverBreakTheStore) {
  const std::string files[] = {
      databaseFile(exampleDatabase()),
      databaseFile(exampleDatabase("xyz")),
      databaseFile(makeDatabase({"A", "B", "C"}, {{"", "1", "2"}, {"a", "", ""}, {"b", "x", "y"}}, "p")),
  };
  auto check = [](const std::string& bytes) {
    Database back;
    if (decodeDatabase(bytes, plentyOfMemory, back) == ErrorCode::none) {
      EXPECT_TRUE(storeInvariantsHold(back));
      EXPECT_GE(back.lastLine, 1);
    }
  };
  for (const std::string& file : files) {
    for (std::size_t n = 0; n < file.size(); ++n) check(file.substr(0, n));
    for (std::size_t i = 0; i < file.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string flipped = file;
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
        check(flipped);
      }
      for (char c : {'\r', '\n', ',', '-', '9', '\x1A', '\0'}) {
        std::string changed = file;
        changed[i] = c;
        check(changed);
      }
    }
  }
}

struct Numbers {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
};

// Texts of 0..70 bytes from a small alphabet heavy in 13 and 10, never the pair 13, 10.
std::string awkwardText(Numbers& n) {
  static const char alphabet[] = {'\r', '\n', 'a', 'Z', ' ', '\r', '\n', static_cast<char>(200)};
  std::string t;
  std::size_t length = n.next() % 71;
  for (std::size_t i = 0; i < length; ++i) {
    char c = alphabet[n.next() % sizeof alphabet];
    if (c == '\n' && !t.empty() && t.back() == '\r') c = 'x';
    t += c;
  }
  return t;
}

// The plain definition: lines end at each CR LF, a last line without one counts.
std::vector<std::string> plainLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(FileLines, AwkwardTextsRoundTripAndReadAsThePlainSplitSays) {
  Numbers n{7};
  for (int round = 0; round < 60; ++round) {
    const std::int64_t lastLine = 1 + static_cast<std::int64_t>(n.next() % 7);
    const std::int64_t records = static_cast<std::int64_t>(n.next() % 40);
    const std::string password = round % 3 == 0 ? "" : std::string(1 + n.next() % 5, 'p');
    Database db;
    ASSERT_EQ(allocateStore(db, 100'000'000, lastLine, records - 1), ErrorCode::none);
    for (std::int64_t l = 0; l <= lastLine; ++l) db.lineNames[static_cast<std::size_t>(l)] = "L" + std::to_string(l);
    std::vector<std::vector<std::string>> want;
    for (std::int64_t r = 0; r < records; ++r) {
      std::vector<std::string> lines;
      // Names in order and unique; texts shifted down by the password must stay in 0..255.
      lines.push_back("N" + std::to_string(1000 + r) + awkwardText(n));
      for (std::int64_t l = 1; l <= lastLine; ++l) lines.push_back(awkwardText(n));
      for (std::string& t : lines) {
        for (char& c : t) {
          if (static_cast<unsigned char>(c) < password.size()) c = 'q';
        }
      }
      setRecord(db, r, lines);
      want.push_back(lines);
    }
    db.password = password;
    std::string bytes;
    ErrorCode encoded = encodeDatabase(db, bytes);
    if (encoded == ErrorCode::unstorableText) continue;  // a shifted text made the pair
    ASSERT_EQ(encoded, ErrorCode::none) << "round " << round;

    // Every text is exactly one line of the plain split, shifted as the password says.
    std::vector<std::string> lines = plainLines(bytes);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 + (lastLine + 1) * (records + 1))) << "round " << round;

    Database back;
    ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none) << "round " << round;
    ASSERT_EQ(back.lastRecord, records - 1);
    for (std::int64_t r = 0; r < records; ++r) {
      for (std::int64_t l = 0; l <= lastLine; ++l) {
        ASSERT_EQ(recordText(back, l, r), want[static_cast<std::size_t>(r)][static_cast<std::size_t>(l)])
            << "round " << round << " record " << r << " line " << l;
      }
    }
  }
}

// Every line of one length puts every line end in the same byte of each step of the line count.
TEST(FileLines, ManyLinesOfOneLengthLoad) {
  for (std::size_t length : {6u, 14u, 30u, 62u}) {
    for (std::int64_t records : {63, 64, 65, 200, 1000}) {
      Database db;
      ASSERT_EQ(allocateStore(db, 100'000'000, 1, records - 1), ErrorCode::none);
      db.lineNames = {std::string(length, 'N'), std::string(length, 'T')};
      for (std::int64_t r = 0; r < records; ++r) {
        std::string name = std::to_string(100000 + r);
        setRecord(db, r, {name + std::string(length - name.size(), 'x'), std::string(length, 't')});
      }
      std::string bytes;
      ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
      Database back;
      ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none) << length << " x " << records;
      EXPECT_EQ(back.lastRecord, records - 1);
    }
  }
}

// A load packs each record into the file's buffer where its lines stood. A line whose length
// needs more bytes than its line end leaves, and a password long enough to shift the line ends
// out of 0..255, each take a way of their own, and must load the same.
TEST(FileLines, LongLinesAndLongPasswordsLoadWhereTheyStood) {
  for (std::size_t passwordLength : {std::size_t{0}, std::size_t{3}, maxPasswordLength}) {
    for (std::size_t length : {127u, 128u, 300u, 16383u, 16384u, 20000u}) {
      // The highest codes, which the shift of the longest password brings near the line ends.
      const char letter = passwordLength == maxPasswordLength ? '\xFF' : 'a';
      Database db;
      ASSERT_EQ(allocateStore(db, 100'000'000, 2, 2), ErrorCode::none);
      db.lineNames = {"A", "B", "C"};
      const std::vector<std::vector<std::string>> records = {
          {std::string(1, letter), std::string(length, letter), std::string(1, letter)},
          {std::string(2, letter), "", std::string(length, letter)},
          {std::string(3, letter), std::string(length, letter), std::string(length, letter)},
      };
      for (std::size_t r = 0; r < records.size(); ++r) setRecord(db, static_cast<std::int64_t>(r), records[r]);
      db.password = std::string(passwordLength, letter);
      std::string bytes;
      ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none) << passwordLength << " " << length;
      Database back;
      ASSERT_EQ(decodeDatabase(bytes, 100'000'000, back), ErrorCode::none) << passwordLength << " " << length;
      for (std::size_t r = 0; r < records.size(); ++r) {
        for (std::size_t l = 0; l < 3; ++l) {
          EXPECT_EQ(recordText(back, static_cast<std::int64_t>(l), static_cast<std::int64_t>(r)), records[r][l])
              << passwordLength << " " << length << " record " << r << " line " << l;
        }
      }
      EXPECT_EQ(back.password, db.password);
    }
  }
}

// The bytes are the store's once the records are read; "Wiederholen" after a refusal gets the
// same refusal, not a second run over bytes already changed.
TEST(FileLines, ARepeatedLoadOfTheTextsGivesTheFirstVerdict) {
  std::string file = std::string("^_`") + "\r\n1,1\r\nL0\r\nL1\r\nA\r\naaa\r\nB\r\nbb" + '\xFE' + "\r\n";
  FileReader reader;
  reader.bytes = file;
  ASSERT_EQ(readPassword(reader), ErrorCode::none);
  // The step that reads the counts finds the code before the password is asked; the step that
  // reads the texts, run on its own, must refuse it too.
  FileReader counted = reader;
  ASSERT_EQ(readCounts(counted), ErrorCode::unshiftableCharacter);
  reader.lastRecord = 1;
  reader.lastLine = 1;
  reader.position = file.find("L0");
  Database fresh;
  ASSERT_EQ(allocateStore(fresh, 100'000'000, reader.lastLine, reader.lastRecord), ErrorCode::none);
  EXPECT_EQ(readContentsInPlace(reader, file, fresh), ErrorCode::unshiftableCharacter);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(readContentsInPlace(reader, file, fresh), ErrorCode::unshiftableCharacter);
}

// A file of many megabytes is read in stretches side by side (where the run has more than one
// processor); the verdict and the records are those of one run from the start.
TEST(FileLines, ALargeFileReadInStretchesIsTheFileReadInOne) {
  constexpr std::int64_t records = 150'000;  // about 12 MB: three stretches or more
  struct Case {
    const char* what;
    std::string password;
    std::int64_t (*nameOf)(std::int64_t r);  // the number in record r's name
    std::int64_t longLine;  // a record with a line too long to pack in place, or -1
    std::int64_t bad;       // a record with a code that cannot be shifted back, or -1
    ErrorCode verdict;
  };
  const auto inOrder = [](std::int64_t r) { return r; };
  const Case cases[] = {
      {"in order", "", inOrder, -1, -1, ErrorCode::none},
      {"protected", "pw", inOrder, 120'000, -1, ErrorCode::none},
      {"out of order, across the stretches' ends", "", [](std::int64_t r) { return (r * 7919) % records; }, 90'000, -1,
       ErrorCode::none},
      {"out of order, protected", "pw", [](std::int64_t r) { return (r * 7919) % records; }, -1, -1, ErrorCode::none},
      // In order at first: the sort makes its keys itself.
      {"two runs in order, one after the other", "", [](std::int64_t r) { return (r + 2 * records / 3) % records; }, -1,
       -1, ErrorCode::none},
      {"a code past 255 late in the file", "pw", inOrder, -1, 140'000, ErrorCode::unshiftableCharacter},
  };
  for (const Case& c : cases) {
    Database db;
    ASSERT_EQ(allocateStore(db, 1'000'000'000, 2, records - 1), ErrorCode::none);
    db.lineNames = {"Name", "Strasse", "Ort"};
    for (std::int64_t r = 0; r < records; ++r) {
      const std::int64_t n = c.nameOf(r);
      std::string text = r == c.longLine ? std::string(20'000, 'l') : "Strasse " + std::to_string(r % 977);
      setRecord(db, r, {"Name " + std::to_string(1'000'000 + n), text, std::string(30 + r % 40, 'o')});
    }
    db.password = c.password;
    std::string bytes;
    ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none) << c.what;
    if (c.bad >= 0) {
      // The stored town of that record: a code that shifts back past 255.
      std::size_t at = 0;
      for (std::int64_t line = 0; line < 2 + 3 + (c.bad * 3 + 2); ++line) at = bytes.find("\r\n", at) + 2;
      bytes[at] = static_cast<char>(254);
    }
    Database back;
    ASSERT_EQ(decodeDatabase(bytes, 1'000'000'000, back), c.verdict) << c.what;
    // The records are read in the pieces the counts were checked in; a reader without them
    // counts again and reads the same.
    FileReader uncounted;
    uncounted.bytes = bytes;
    Database again;
    if (readPassword(uncounted) == ErrorCode::none && readCounts(uncounted) == ErrorCode::none) {
      if (usableProcessors() > 1) {
        EXPECT_GT(uncounted.pieceCuts.size(), 2u) << c.what;
      }
      uncounted.pieceCuts.clear();
      EXPECT_EQ(allocateStore(again, 1'000'000'000, uncounted.lastLine, uncounted.lastRecord), ErrorCode::none);
      EXPECT_EQ(readContents(uncounted, again), c.verdict) << c.what;
      if (c.verdict == ErrorCode::none) {
        EXPECT_EQ(recordText(again, 2, records - 1), recordText(back, 2, records - 1)) << c.what;
      }
    }
    if (c.verdict != ErrorCode::none) continue;
    ASSERT_EQ(back.lastRecord, records - 1) << c.what;
    EXPECT_TRUE(storeInvariantsHold(back)) << c.what;
    const bool sorted = c.nameOf(records - 1) == records - 1;
    for (std::int64_t r = 0; r < records; ++r) {
      // The names sorted: record r of the load is the one named 1'000'000 + r.
      ASSERT_EQ(recordText(back, 0, r), "Name " + std::to_string(1'000'000 + r)) << c.what << " " << r;
      if (sorted && r % 997 == 0) {
        EXPECT_EQ(recordText(back, 1, r), recordText(db, 1, r)) << c.what << " " << r;
        EXPECT_EQ(recordText(back, 2, r), recordText(db, 2, r)) << c.what << " " << r;
      }
    }
    if (c.longLine >= 0 && sorted) {
      EXPECT_EQ(recordText(back, 1, c.longLine).size(), 20'000u) << c.what;
    }
  }
}

// A large file is saved and loaded by helper threads side by side; where no thread can be had
// the work is done all the same, and the database comes back whole.
TEST(FileLines, ALargeFileSavesAndLoadsWithoutThreadsToo) {
  if (usableProcessors() < 2) GTEST_SKIP() << "one processor: no helper thread is started";
  const int status = withoutMoreThreads([] {
    constexpr std::int64_t records = 150'000;
    Database db;
    if (allocateStore(db, 1'000'000'000, 2, records - 1) != ErrorCode::none) return 1;
    db.lineNames = {"Name", "Strasse", "Ort"};
    for (std::int64_t r = 0; r < records; ++r) {
      setRecord(db, r, {"Name " + std::to_string(1'000'000 + r), "Strasse " + std::to_string(r % 977), "Ort"});
    }
    std::string bytes;
    if (encodeDatabase(db, bytes) != ErrorCode::none) return 2;
    Database back;
    if (decodeDatabase(bytes, 1'000'000'000, back) != ErrorCode::none) return 4;
    return back.lastRecord == records - 1 && recordText(back, 1, records - 1) == recordText(db, 1, records - 1) ? 0 : 5;
  });
  if (status == 77) GTEST_SKIP() << "no process limit can be set here";
  EXPECT_EQ(status, 0);
}

}  // namespace

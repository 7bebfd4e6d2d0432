// The sample database that `make demo` opens: made from its CSV by kvtool import, it holds the
// CSV's records, and the program shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/name_order.h"
#include "files.h"
#include "kvtool/separated.h"
#include "platform/codepage.h"
#include "program_fixture.h"
#include "core/file_load.h"
#include "records/record_test_util.h"

namespace {

// The CSV's header and rows, in code page 437 as the database holds them.
void readSampleCsv(std::vector<std::string>& header, RecordTexts& rows) {
  const std::string csv = readFile(KARVENTO_SAMPLE_CSV);
  RowReader reader = rowReader(csv, Separated::csv);
  Row row;
  bool first = true;
  while (readRow(reader, row)) {
    ASSERT_EQ(row.problem, "") << "line " << row.line;
    std::vector<std::string> fields;
    for (std::string_view f : row.fields) fields.push_back(cp437(f));
    if (first) {
      header = fields;
      first = false;
    } else {
      rows.push_back(fields);
    }
  }
}

TEST(Sample, HoldsTheRecordsOfItsCsvInNameOrder) {
  std::vector<std::string> header;
  RecordTexts rows;
  readSampleCsv(header, rows);
  Database db;
  ASSERT_EQ(decodeDatabase(readFile(KARVENTO_SAMPLE), 10'000'000, db), ErrorCode::none);
  EXPECT_EQ(db.lineNames, header);
  EXPECT_EQ(header.size(), 5U);
  EXPECT_EQ(rows.size(), 50U);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return nameOrderLess(a[0], b[0]); });
  EXPECT_EQ(recordsOf(db), rows);
  EXPECT_TRUE(db.password.empty());
  // Umlauts and ß, as code page 437 holds them.
  const std::string all = readFile(KARVENTO_SAMPLE);
  for (const char* letter : {"ä", "ö", "ü", "ß", "Ö", "Ü"}) EXPECT_NE(all.find(cp437(letter)), std::string::npos) << letter;
}

TEST(Sample, OpensWithItsCardsAsTheDemoStartsIt) {
  TestProgram t;
  std::filesystem::copy_file(KARVENTO_SAMPLE, t.file("ADRESSEN.kvt"));
  t.then([&] {
     EXPECT_NE(t.trimmed(10).find("Anzahl der Datensätze: 50 "), std::string::npos) << t.trimmed(10);
   })
      .key('2')
      .key('3')
      .type("79098")
      .enter()
      .then([&] {
        EXPECT_EQ(cardText(t, 0), "Albrecht, Käthe");
        EXPECT_EQ(cardText(t, 1), "Mühlenweg 17");
      })
      .esc()
      .altX();
  t.run("ADRESSEN");
  EXPECT_TRUE(t.ended);
}

}  // namespace

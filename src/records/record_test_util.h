#pragma once
// A database in memory for the record tests, filled without files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/store.h"
#include "platform/codepage.h"
#include "program_fixture.h"
#include "terminal/console.h"

// Line names and records as UTF-8; every record has one text per line. The records must be
// given in name order. `freeBytes` sets the capacity (floor(free / (16 * lines)) - 1).
inline void fillDatabase(Database& db, const std::vector<std::string>& lineNames,
                         const std::vector<std::vector<std::string>>& records,
                         std::int64_t freeBytes = 10'000'000) {
  auto lastLine = static_cast<std::int64_t>(lineNames.size()) - 1;
  ASSERT_EQ(allocateStore(db, freeBytes, lastLine, static_cast<std::int64_t>(records.size()) - 1), ErrorCode::none);
  for (std::size_t i = 0; i < lineNames.size(); ++i) db.lineNames[i] = cp437(lineNames[i]);
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::vector<std::string> lines;
    for (const auto& text : records[r]) lines.push_back(cp437(text));
    setRecord(db, static_cast<std::int64_t>(r), lines);
  }
  ASSERT_TRUE(storeInvariantsHold(db));
}

// The record names of the table in index order, as UTF-8.
inline std::vector<std::string> recordNames(const Database& db) {
  std::vector<std::string> names;
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) names.push_back(utf8FromCp437(recordText(db, 0, r)));
  return names;
}

// The value of record line `line` on the card, without its dots, as UTF-8.
inline std::string cardText(const TestProgram& t, std::int64_t line) {
  std::string value = screenRow(t.app.console.screen, static_cast<int>(2 * line + 8)).substr(28, 50);
  value.erase(value.find_last_not_of(static_cast<char>(250)) + 1);
  return utf8FromCp437(value);
}

// Where the stack stands, to show that a long run of records does not deepen it.
inline std::uintptr_t stackDepthMark() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// n middle dots as UTF-8, as the card shows them.
inline std::string middleDots(int n) {
  std::string dots;
  for (int i = 0; i < n; ++i) dots += "\u00b7";
  return dots;
}

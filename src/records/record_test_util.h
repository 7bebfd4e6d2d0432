#pragma once
// What the record tests read off the store and the card.
#include <cstdint>
#include <string>
#include <vector>

#include "core/store.h"
#include "platform/codepage.h"
#include "program_fixture.h"
#include "records/search.h"
#include "test_database.h"
#include "terminal/console.h"

// The record names of the table in index order, as UTF-8.
inline std::vector<std::string> recordNames(const Database& db) {
  std::vector<std::string> names;
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) names.push_back(utf8FromCp437(recordText(db, 0, r)));
  return names;
}

// The value of record line `line` on the card, without its dots, as UTF-8.
inline std::string cardText(const TestProgram& t, std::int64_t line) {
  std::string value = screenRow(t.app.console.screen, cardRow(line)).substr(28, 50);
  value.erase(value.find_last_not_of(static_cast<char>(250)) + 1);
  return utf8FromCp437(value);
}

// Where the stack stands, to show that a long run of records does not deepen it.
inline std::uintptr_t stackDepthMark() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

#pragma once
// The example database, for the tests of the file's reader, writer and load.
#include <cstdint>
#include <string>

#include "core/store.h"
#include "database_files.h"
#include "platform/codepage.h"
#include "test_database.h"

inline constexpr std::int64_t plentyOfMemory = 10'000'000;

inline Database exampleDatabase(const std::string& password = "") {
  return makeDatabase({"Name", "Ort"}, {{"Meier", "Bonn"}, {"Weber", cp437("Köln")}}, password);
}

#pragma once
// A database filled in memory, as a load or the user would leave it, without files or keys.
// Every record has one text per line, and the records come in name order. `freeBytes` sets the
// capacity (floor(free / (16 * lines)) - 1). Both throw when the store refuses the records.
#include <cstdint>
#include <string>
#include <vector>

#include "core/store.h"

using RecordTexts = std::vector<std::vector<std::string>>;

// Texts in code page 437, as the file holds them.
Database makeDatabase(const std::vector<std::string>& lineNames, const RecordTexts& records,
                      const std::string& password = "", std::int64_t freeBytes = 10'000'000);

// Texts in UTF-8, as a test writes what the screen shows; into the program's own database.
void fillDatabase(Database& db, const std::vector<std::string>& lineNames, const RecordTexts& records,
                  std::int64_t freeBytes = 10'000'000);

// The texts of every record, line by line, as the store holds them: what makeDatabase took.
RecordTexts recordsOf(const Database& db);

// Two unnamed lines and `count` records N1000, N1001, ... with the second line empty, for the
// tests that need records but not what they say.
void fillNumberedRecords(Database& db, std::int64_t count, std::int64_t freeBytes);

// The bytes of the database's file, as a save writes them; throws when the file cannot hold it.
std::string databaseFile(const Database& db);

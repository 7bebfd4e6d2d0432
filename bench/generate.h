#pragma once
// Card indexes of a realistic shape for the benchmarks: German names, streets and towns, some
// with umlauts, in code page 437, always the same for the same arguments.
#include <cstdint>
#include <string>

struct Database;

struct GeneratedShape {
  std::int64_t records = 10'000;
  int lines = 3;  // 3: name, street, town; 8: also phone, birthday, job, e-mail, remark
  bool password = false;
};

// The password of a generated database that has one.
inline constexpr const char* generatedPassword = "Geheim";

// Fills db with the records in name order (the store sized for exactly them), line names and,
// if asked, the password; not dirty, no file.
void generateDatabase(Database& db, const GeneratedShape& shape);

// The bytes of the database file KARVENTO writes for that database.
std::string generatedFile(const GeneratedShape& shape);

// A short name for a shape, "3 Zeilen, 100000" style, for benchmark labels.
std::string shapeLabel(const GeneratedShape& shape);

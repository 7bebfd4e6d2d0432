#pragma once
// What the benchmarks share: a scratch directory on the real disk as drive C:, the generated
// databases kept between benchmarks, the argument shapes, and whole processes timed from outside.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/store.h"
#include "generate.h"
#include "platform/disk.h"

// Ten million records of 3 lines join the sizes when KARVENTO_BENCH_HUGE is set (make bench
// BENCH_HUGE=1): the file is about 550 MB and takes a while to make.
bool hugeRun();
inline constexpr std::int64_t hugeRecords = 10'000'000;

// The three sizes, 3 and 8 lines, with and without password.
void databaseShapes(benchmark::internal::Benchmark* b);
// The same without the password (operations that never see it).
void databaseShapesInTheClear(benchmark::internal::Benchmark* b);
GeneratedShape shapeOf(const benchmark::State& state);

// A directory below the build directory (a real disk, so fsync costs what it costs), removed
// at exit. Drive C: of benchDisk().
const std::string& scratchDirectory();
DiskAndPrinter& benchDisk();

// The generated database and its file bytes; the last shape asked for is kept in memory, every
// file written stays on disk for the rest of the run.
const Database& cachedDatabase(const GeneratedShape& shape);
const std::string& cachedFile(const GeneratedShape& shape);
// The file in the scratch directory as NAME.kvt, one name per shape; returns NAME.
std::string cachedFileOnDisk(const GeneratedShape& shape);
std::string hostPathOf(const std::string& name, const std::string& extension);
// The same file with its records in a random order (the same on every run), as a file made
// elsewhere may come; returns its NAME.
std::string cachedShuffledFileOnDisk(const GeneratedShape& shape);
// The same records as CSV (UTF-8, a header row c0,c1,...) and as an sqlite3 database with one
// table t of one column per line, made with the sqlite3 program; return the host paths.
std::string cachedCsvOnDisk(const GeneratedShape& shape);
std::string cachedSqliteOnDisk(const GeneratedShape& shape);
// The CSV with its rows in a random order.
std::string cachedShuffledCsvOnDisk(const GeneratedShape& shape);

// The floor of loading: the file read whole into memory and its line ends counted with memchr.
std::int64_t readAndCountLines(const std::string& hostPath);

// Seconds since an arbitrary start, for manually timed benchmarks.
double nowSeconds();

// A program run to its end as a user starts it (searched on PATH), its output thrown away:
// the wall time from the start to the end.
struct ProcessRun {
  double seconds = 0;
  bool succeeded = false;  // started, and ended with status 0
};
ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& standardOutput = "/dev/null");

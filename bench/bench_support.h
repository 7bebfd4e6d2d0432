#pragma once
// What the benchmarks share: a scratch directory on the real disk as drive C:, the generated
// databases kept between benchmarks, and the argument shapes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/store.h"
#include "generate.h"
#include "platform/disk.h"

// The three sizes, 3 and 8 lines, with and without password.
void databaseShapes(benchmark::internal::Benchmark* b);
// The same without the password (operations that never see it).
void databaseShapesInTheClear(benchmark::internal::Benchmark* b);
GeneratedShape shapeOf(const benchmark::State& state);

// A directory below the build directory (a real disk, so fsync costs what it costs), removed
// at exit. Drive C: of benchDisk().
const std::string& scratchDirectory();
DiskAndPrinter& benchDisk();

// The generated database and its file bytes; the last shape asked for is kept.
const Database& cachedDatabase(const GeneratedShape& shape);
const std::string& cachedFile(const GeneratedShape& shape);
// The file written into the scratch directory as NAME.kvt; returns NAME.
std::string cachedFileOnDisk(const GeneratedShape& shape);

// The floor of loading: the file read whole into memory and its line ends counted with memchr.
std::int64_t readAndCountLines(const std::string& hostPath);

// Seconds since an arbitrary start, for manually timed benchmarks.
double nowSeconds();

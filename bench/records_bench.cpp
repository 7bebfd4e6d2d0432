// The record operations on a table of one million records: each must stay immediate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/store.h"
#include "records/delete.h"
#include "records/entry.h"
#include "records/search.h"
#include "ui/app.h"

namespace {

constexpr std::int64_t recordCount = 1'000'000;

// Zero-padding to seven digits makes text order equal number order, so records added by rising
// index are already in name order: 42 gives "R0000042", and the last is "R0999999".
std::string nameOf(std::int64_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "R%07lld", static_cast<long long>(i));
  return name;
}

// One table for all benchmarks; each benchmark leaves it as it found it.
App& millionRecords() {
  static App* app = [] {
    auto* a = new App;
    Database& db = a->db;
    allocateStore(db, 64'000'000, 1, recordCount - 1);
    for (std::int64_t i = 0; i < recordCount; ++i) setRecord(db, i, {nameOf(i), i + 1 == recordCount ? "Ziel" : "Ort"});
    return a;
  }();
  return *app;
}

void scanToTheLastRecord(benchmark::State& state) {
  App& app = millionRecords();
  SearchState search;
  search.searchLine = 1;
  search.searchText = "Ziel";
  for (auto _ : state) {
    search.scanIndex = 0;
    bool found = scanRecords(app.db, search);
    benchmark::DoNotOptimize(found);
  }
  // Checked once after the loop, off the clock: the hit must be index 999,999.
  if (search.currentRecord != recordCount - 1) state.SkipWithError("wrong record found");
}
BENCHMARK(scanToTheLastRecord)->Unit(benchmark::kMillisecond);

void placeNewRecordAtTheFront(benchmark::State& state) {
  App& app = millionRecords();
  SearchState search;
  Database& db = app.db;
  for (auto _ : state) {
    // A new record is given the index just past the last one, 1,000,000 here; "A" sorts before
    // "R0000000", so it ends up at index 0.
    search.currentRecord = db.lastRecord + 1;
    bool taken = nameTaken(db, "A", search.currentRecord);
    benchmark::DoNotOptimize(taken);
    placeRecord(app.db, search, "A", db.lastRecord + 1);
    state.PauseTiming();
    // Untimed, and needed before the next pass, which would otherwise find "A" already there.
    removeRecord(db, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(placeNewRecordAtTheFront)->Unit(benchmark::kMillisecond);

// The first record is renamed to the end of the table, and back on the next pass: each pass
// moves one record across the whole table.
void renameAcrossTheTable(benchmark::State& state) {
  App& app = millionRecords();
  SearchState search;
  Database& db = app.db;
  const std::string first = nameOf(0);
  bool atFront = true;
  for (auto _ : state) {
    // The first pass takes index 0 and names it "Zz", which sorts behind "R0999999"; the second
    // takes it from the last index back to "R0000000".
    search.currentRecord = atFront ? 0 : db.lastRecord;
    search.scanIndex = search.currentRecord;
    std::string_view name = atFront ? std::string_view("Zz") : std::string_view(first);
    bool taken = nameTaken(db, name, search.currentRecord);
    benchmark::DoNotOptimize(taken);
    placeRecord(app.db, search, name, db.lastRecord);
    atFront = !atFront;
  }
  // After an odd number of passes the record is still "Zz" at the end, so it is put back here,
  // outside the timed loop.
  if (!atFront) {
    search.currentRecord = db.lastRecord;
    placeRecord(app.db, search, first, db.lastRecord);
  }
}
BENCHMARK(renameAcrossTheTable)->Unit(benchmark::kMillisecond);

void deleteTheFirstRecord(benchmark::State& state) {
  App& app = millionRecords();
  SearchState search;
  Database& db = app.db;
  const std::vector<std::string> first = {nameOf(0), "Ort"};
  for (auto _ : state) {
    search.currentRecord = 0;
    deleteRecord(app.db, search);
    state.PauseTiming();
    // The deleted record is rebuilt past the end, then moved to index 0. The count goes up last,
    // because both calls reckon the spare index from the old lastRecord.
    setRecord(db, db.lastRecord + 1, first);
    moveRecord(db, db.lastRecord + 1, 0);
    ++db.lastRecord;
    state.ResumeTiming();
  }
}
BENCHMARK(deleteTheFirstRecord)->Unit(benchmark::kMillisecond);

}  // namespace

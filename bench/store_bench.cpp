// The record table at work: a prefix scan that finds nothing (every record examined), placing
// a record at the front and deleting the first one (every handle moves), each beside the least
// that the same work costs on plain data.
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "core/file_load.h"
#include "core/run_journal.h"
#include "platform/memory.h"
#include "records/delete.h"
#include "records/entry.h"
#include "records/search.h"
#include "ui/app.h"

namespace {

// A prefix no generated text starts with.
constexpr std::string_view missingPrefix = "Zyx";

// The table as a load leaves it, which is how the program meets large databases. Each
// benchmark changes it and puts it back.
App& appWith(const GeneratedShape& shape) {
  static App* app = new App;
  static std::tuple<std::int64_t, int> loaded{-1, 0};
  if (loaded != std::tuple{shape.records, shape.lines}) {
    app->db = Database{};
    if (decodeDatabase(cachedFile(shape), largestFreeBlock(benchDisk().settings), app->db) != ErrorCode::none) {
      throw std::runtime_error("generated file does not load");
    }
    loaded = {shape.records, shape.lines};
  }
  return *app;
}

void scanArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "lines", "line"});
  for (int lines : {3, 8}) {
    for (int line : {0, lines - 1}) {
      for (std::int64_t records : {10'000, 100'000, 1'000'000}) b->Args({records, lines, line});
    }
  }
  if (hugeRun()) b->Args({hugeRecords, 3, 0});
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "lines"});
  for (std::int64_t records : {10'000, 100'000, 1'000'000}) b->Args({records, 3});
  if (hugeRun()) b->Args({hugeRecords, 3});
}

GeneratedShape shapeWithoutPassword(const benchmark::State& state) {
  return GeneratedShape{state.range(0), static_cast<int>(state.range(1)), false};
}

void scan(benchmark::State& state) {
  App& app = appWith(shapeWithoutPassword(state));
  SearchState search;
  search.searchLine = state.range(2);
  search.searchText = std::string(missingPrefix);
  for (auto _ : state) {
    search.scanIndex = 0;
    bool found = scanRecords(app.db, search);
    benchmark::DoNotOptimize(found);
    if (found) state.SkipWithError("the prefix matched");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(scan)->Apply(scanArgs)->Unit(benchmark::kMillisecond);

void scan_floor(benchmark::State& state) {
  const GeneratedShape shape = shapeWithoutPassword(state);
  App& app = appWith(shape);
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(shape.records));
  for (std::int64_t r = 0; r <= app.db.lastRecord; ++r) texts.emplace_back(recordText(app.db, state.range(2), r));
  const std::string prefix(missingPrefix);
  for (auto _ : state) {
    std::int64_t hit = -1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].starts_with(prefix)) {
        hit = static_cast<std::int64_t>(i);
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(scan_floor)->Apply(scanArgs)->Unit(benchmark::kMillisecond);

// The journal a run keeps, on the real disk: each change costs its entry and one write(), the
// thread flushing beside it as it does in a run.
void journalling(App& app) {
  if (journalOpen(app.journal.file)) return;
  app.disk.settings.workingDirectory = scratchDirectory();
  journalNewDatabase(app.journal, app.db, app.disk.settings);
  if (!journalOpen(app.journal.file)) throw std::runtime_error("no journal");
}

// A new record named before every other, as the entry places it (journalled: then its entry in
// the journal, as the screen does it); taken out again off the clock.
void placeFront(benchmark::State& state, bool journalled) {
  App& app = appWith(shapeWithoutPassword(state));
  SearchState search;
  if (journalled) journalling(app);
  Database& db = app.db;
  for (auto _ : state) {
    double start = nowSeconds();
    const std::int64_t source = db.lastRecord + 1;
    search.currentRecord = source;
    bool taken = nameTaken(db, "Aaron", search.currentRecord);
    benchmark::DoNotOptimize(taken);
    placeRecord(app.db, search, "Aaron", db.lastRecord + 1);
    if (journalled) journalPlaced(app.journal, app.db, app.disk.owned, app.disk.settings, source, search.currentRecord);
    state.SetIterationTime(nowSeconds() - start);
    removeRecord(db, 0);
  }
}

void deleteFirst(benchmark::State& state, bool journalled) {
  App& app = appWith(shapeWithoutPassword(state));
  SearchState search;
  if (journalled) journalling(app);
  Database& db = app.db;
  for (auto _ : state) {
    search.currentRecord = db.lastRecord + 1;
    placeRecord(app.db, search, "Aaron", db.lastRecord + 1);
    double start = nowSeconds();
    search.currentRecord = 0;
    deleteRecord(app.db, search);
    if (journalled) journalRemoved(app.journal, app.db, app.disk.owned, app.disk.settings, 0);
    state.SetIterationTime(nowSeconds() - start);
  }
}

void place_front(benchmark::State& state) { placeFront(state, false); }
BENCHMARK(place_front)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
void delete_first(benchmark::State& state) { deleteFirst(state, false); }
BENCHMARK(delete_first)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
void place_front_journalled(benchmark::State& state) { placeFront(state, true); }
BENCHMARK(place_front_journalled)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
void delete_first_journalled(benchmark::State& state) { deleteFirst(state, true); }
BENCHMARK(delete_first_journalled)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);

// The journal's part of a change alone: a record of three lines encoded and appended.
void journal_entry(benchmark::State& state) {
  App& app = appWith(shapeWithoutPassword(state));
  journalling(app);
  for (auto _ : state) {
    double start = nowSeconds();
    journalPlaced(app.journal, app.db, app.disk.owned, app.disk.settings, 0, 0);
    state.SetIterationTime(nowSeconds() - start);
  }
}
BENCHMARK(journal_entry)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);

// One 8-byte handle per record moved by one slot, towards the end (placing) or the front.
void handleFloor(benchmark::State& state, bool towardsEnd) {
  std::vector<char*> handles(static_cast<std::size_t>(state.range(0)) + 1);
  const std::size_t moved = handles.size() - 1;
  for (auto _ : state) {
    double start = nowSeconds();
    if (towardsEnd) {
      std::memmove(&handles[1], &handles[0], moved * sizeof(char*));
    } else {
      std::memmove(&handles[0], &handles[1], moved * sizeof(char*));
    }
    benchmark::ClobberMemory();
    state.SetIterationTime(nowSeconds() - start);
  }
}
void place_front_floor(benchmark::State& state) { handleFloor(state, true); }
void delete_first_floor(benchmark::State& state) { handleFloor(state, false); }
BENCHMARK(place_front_floor)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(delete_first_floor)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

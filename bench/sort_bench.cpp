// The sort into name order alone, as a load of records out of order meets it: the records packed
// where they stood in the file, their handles in the file's order. The part of that load that
// the sorted file does not have.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/file_load.h"
#include "core/name_sort.h"
#include "core/store.h"
#include "platform/memory.h"
#include "platform/owned_file.h"

namespace {

void name_sort(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  Database db;
  std::string bytes;
  if (readWholeFile(benchDisk(), cachedShuffledFileOnDisk(shape) + ".kvt", bytes) != ErrorCode::none ||
      decodeDatabase(bytes, largestFreeBlock(benchDisk().settings), db) != ErrorCode::none) {
    state.SkipWithError("shuffled file does not load");
    return;
  }
  const std::vector<char*> sorted = db.records.handles;
  // Each record was packed where it stood: the blocks lie in the file's order.
  std::vector<char*> mixed = sorted;
  std::sort(mixed.begin(), mixed.end(), std::less<char*>());
  for (auto _ : state) {
    state.PauseTiming();
    db.records.handles = mixed;
    state.ResumeTiming();
    putInNameOrder(db);
  }
  if (db.records.handles != sorted) state.SkipWithError("not in name order");
}
BENCHMARK(name_sort)->Apply(databaseShapesInTheClear)->Unit(benchmark::kMillisecond);

}  // namespace

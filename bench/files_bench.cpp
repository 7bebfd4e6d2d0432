// Loading and saving a database file, each beside the least the disk and memory allow for the
// same bytes: reading them and finding the line ends, writing them once and syncing them.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "bench_support.h"
#include "core/format.h"

namespace {

std::string hostPath(const std::string& name) { return scratchDirectory() + "/" + name + ".kvt"; }

// What loadDatabaseFile does once the name is known: read the file whole, decode it into a
// database of its own. Dropping the old database is the next load's business, so the fresh
// one is freed outside the clock.
void load(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  const std::string name = cachedFileOnDisk(shape);
  DiskAndPrinter& disk = benchDisk();
  for (auto _ : state) {
    auto fresh = std::make_unique<Database>();
    std::string bytes;
    if (readWholeFile(disk, name + ".kvt", bytes) != ErrorCode::none) state.SkipWithError("read failed");
    if (decodeDatabase(bytes, largestFreeBlock(disk), *fresh) != ErrorCode::none) state.SkipWithError("decode failed");
    std::string().swap(bytes);
    state.PauseTiming();
    if (fresh->lastRecord != shape.records - 1) state.SkipWithError("wrong record count");
    fresh.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(cachedFile(shape).size()));
}
BENCHMARK(load)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

void load_floor(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  const std::string path = hostPath(cachedFileOnDisk(shape));
  for (auto _ : state) {
    std::int64_t lines = readAndCountLines(path);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(cachedFile(shape).size()));
}
BENCHMARK(load_floor)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

// What writeDatabaseFile does: encode, write beside the old file, sync, rename; a protected
// database is set read-only after (and made writable again outside the clock, for the next run).
void save(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  const Database& db = cachedDatabase(shape);
  DiskAndPrinter& disk = benchDisk();
  const std::string name = "SAVED.kvt";
  for (auto _ : state) {
    std::string bytes;
    if (encodeDatabase(db, bytes) != ErrorCode::none) state.SkipWithError("encode failed");
    if (writeWholeFile(disk, name, bytes) != ErrorCode::none) state.SkipWithError("write failed");
    std::string().swap(bytes);
    if (!db.password.empty()) {
      setReadOnly(disk, name, true);
      state.PauseTiming();
      setReadOnly(disk, name, false);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(cachedFile(shape).size()));
}
BENCHMARK(save)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

void save_floor(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  const std::string& bytes = cachedFile(shape);
  const std::string path = scratchDirectory() + "/FLOOR.kvt";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("short write");
    ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(save_floor)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

}  // namespace

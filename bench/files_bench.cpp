// Loading and saving a database file, each beside the least the disk and memory allow for the
// same bytes: reading them and finding the line ends; writing them as safely as the save must.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "bench_support.h"
#include "core/file_load.h"
#include "core/file_reader.h"
#include "core/file_writer.h"
#include "platform/memory.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"

namespace {

// What loadDatabaseFile does once the name is known: read the file whole, decode it into a
// database of its own, the texts left in the file's buffer. Dropping the old database is the
// next load's business, so the fresh one is freed outside the clock.
void loadFile(benchmark::State& state, const GeneratedShape& shape, const std::string& name) {
  DiskAndPrinter& disk = benchDisk();
  for (auto _ : state) {
    auto fresh = std::make_unique<Database>();
    std::string bytes;
    if (readWholeFile(disk, name + ".kvt", bytes) != ErrorCode::none) state.SkipWithError("read failed");
    FileReader reader;
    reader.bytes = bytes;
    if (readPassword(reader) != ErrorCode::none || readCounts(reader) != ErrorCode::none ||
        allocateStore(*fresh, largestFreeBlock(disk.settings), reader.lastLine, reader.lastRecord) != ErrorCode::none ||
        readContentsInPlace(reader, bytes, *fresh) != ErrorCode::none) {
      state.SkipWithError("decode failed");
    }
    state.PauseTiming();
    if (fresh->lastRecord != shape.records - 1) state.SkipWithError("wrong record count");
    fresh.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(cachedFile(shape).size()));
}

void load(benchmark::State& state) { loadFile(state, shapeOf(state), cachedFileOnDisk(shapeOf(state))); }
BENCHMARK(load)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

// The same records in a random order, as a file made elsewhere may hold them: beside the
// sorted file's load.
void load_shuffled(benchmark::State& state) { loadFile(state, shapeOf(state), cachedShuffledFileOnDisk(shapeOf(state))); }
BENCHMARK(load_shuffled)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

void load_floor(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  const std::string path = hostPathOf(cachedFileOnDisk(shape), ".kvt");
  for (auto _ : state) {
    std::int64_t lines = readAndCountLines(path);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(cachedFile(shape).size()));
}
BENCHMARK(load_floor)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

// What writeDatabaseFile does: encode in pieces into a file beside the old one, sync, rename,
// sync the directory; a protected
// database is set read-only after (and made writable again outside the clock, for the next run).
void save(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  const Database& db = cachedDatabase(shape);
  DiskAndPrinter& disk = benchDisk();
  const std::string name = "SAVED.kvt";
  for (auto _ : state) {
    if (storeDatabaseFile(disk, name, db) != ErrorCode::none) state.SkipWithError("save failed");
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

// The least a save that never costs the earlier file can do: the bytes written to a new file
// beside the target, synced, renamed over it, and the directory synced so that the rename
// itself survives a crash.
void save_floor(benchmark::State& state) {
  const GeneratedShape shape = shapeOf(state);
  const std::string& bytes = cachedFile(shape);
  const std::string path = scratchDirectory() + "/FLOOR.kvt";
  const std::string beside = scratchDirectory() + "/FLOOR.new";
  for (auto _ : state) {
    int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("short write");
    if (::fsync(fd) != 0) state.SkipWithError("fsync failed");
    ::close(fd);
    if (::rename(beside.c_str(), path.c_str()) != 0) state.SkipWithError("rename failed");
    int dir = ::open(scratchDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::fsync(dir) != 0) state.SkipWithError("fsync of the directory failed");
    ::close(dir);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(save_floor)->Apply(databaseShapes)->Unit(benchmark::kMillisecond);

}  // namespace

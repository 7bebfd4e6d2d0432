#include "bench_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

#include "core/format.h"
#include "scratch_drive.h"

namespace {

std::tuple<std::int64_t, int, bool> keyOf(const GeneratedShape& s) { return {s.records, s.lines, s.password}; }

struct Cache {
  std::tuple<std::int64_t, int, bool> dbKey{-1, 0, false};
  std::unique_ptr<Database> db;
  std::tuple<std::int64_t, int, bool> fileKey{-1, 0, false};
  std::string file;
  std::tuple<std::int64_t, int, bool> diskKey{-1, 0, false};
};

Cache& cache() {
  static Cache c;
  return c;
}

std::string exeDirectory() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path().string() : self.parent_path().string();
}

}  // namespace

void databaseShapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "lines", "password"});
  for (int lines : {3, 8}) {
    for (int password : {0, 1}) {
      for (std::int64_t records : {10'000, 100'000, 1'000'000}) b->Args({records, lines, password});
    }
  }
}

void databaseShapesInTheClear(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "lines", "password"});
  for (int lines : {3, 8}) {
    for (std::int64_t records : {10'000, 100'000, 1'000'000}) b->Args({records, lines, 0});
  }
}

GeneratedShape shapeOf(const benchmark::State& state) {
  return GeneratedShape{state.range(0), static_cast<int>(state.range(1)), state.range(2) != 0};
}

const std::string& scratchDirectory() {
  static const ScratchDirectory dir("bench-scratch", exeDirectory());
  static const std::string path = dir.path.string();
  return path;
}

DiskAndPrinter& benchDisk() {
  static DiskAndPrinter* d = [] {
    auto* disk = new DiskAndPrinter;
    initDisk(*disk, scratchDriveSettings(scratchDirectory(), 64'000'000'000));
    return disk;
  }();
  return *d;
}

const Database& cachedDatabase(const GeneratedShape& shape) {
  Cache& c = cache();
  if (!c.db || c.dbKey != keyOf(shape)) {
    c.db.reset();  // the old one goes first: two million-record databases need not coexist
    c.db = std::make_unique<Database>();
    generateDatabase(*c.db, shape);
    c.dbKey = keyOf(shape);
  }
  return *c.db;
}

const std::string& cachedFile(const GeneratedShape& shape) {
  Cache& c = cache();
  if (c.fileKey != keyOf(shape)) {
    c.file.clear();
    c.file.shrink_to_fit();
    if (encodeDatabase(cachedDatabase(shape), c.file) != ErrorCode::none) throw std::runtime_error("not storable");
    c.fileKey = keyOf(shape);
  }
  return c.file;
}

std::string cachedFileOnDisk(const GeneratedShape& shape) {
  Cache& c = cache();
  const std::string name = "BENCH";
  if (c.diskKey != keyOf(shape)) {
    const std::string& bytes = cachedFile(shape);
    std::string path = scratchDirectory() + "/" + name + ".kvt";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("cannot write " + path);
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    c.diskKey = keyOf(shape);
  }
  return name;
}

std::int64_t readAndCountLines(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + hostPath);
  off_t size = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::int64_t lines = 0;
  const char* p = bytes.data();
  const char* end = p + done;
  while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++lines;
    p = static_cast<const char*>(hit) + 1;
  }
  return lines;
}

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

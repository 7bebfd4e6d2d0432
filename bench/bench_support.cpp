/*
 * Makes the inputs of the benchmarks on demand and times other programs. The existence of a file
 * in the scratch directory is the sign that its shape has been made: the CSV is built from the
 * database, the sqlite3 file from the CSV, and the shuffled forms from the sorted files. One
 * shared cache holds a single database and the bytes of a single file, so asking for another shape
 * ends the use of a reference returned earlier. cachedDatabase and cachedFile call each other, but
 * in opposite cases of the file existing, so the calls end. The cache has no lock and expects one
 * thread.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>

#include "scratch_drive.h"
#include "core/file_load.h"
#include "core/file_writer.h"
#include "platform/codepage.h"
#include "platform/memory.h"

// Handed on by runProcess, so that the child sees the environment of this process.
extern char** environ;

namespace {

using ShapeKey = std::tuple<std::int64_t, int, bool>;
ShapeKey keyOf(const GeneratedShape& s) { return {s.records, s.lines, s.password}; }

// The two slots change independently and may hold different shapes at one time. The record count
// -1 in the initial keys matches no real shape, so the first request fills the slot.
struct Cache {
  ShapeKey dbKey{-1, 0, false};
  std::unique_ptr<Database> db;
  ShapeKey fileKey{-1, 0, false};
  std::string file;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::string exeDirectory() {
  std::error_code ec;
  // Linux keeps this link to the running binary; if it cannot be read, the working directory
  // serves instead.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path().string() : self.parent_path().string();
}

std::vector<std::int64_t> sizes() { return {10'000, 100'000, 1'000'000}; }

// A short file name per shape that the program accepts: B, the lines, K (clear) or P
// (password), the size (10K, 100K, 1M, 10M).
std::string nameOf(const GeneratedShape& s) {
  // 3 lines in the clear with 100'000 records give B3K100K; 8 lines with a password and 1'000'000
  // records give B8P1M. The division drops the remainder, so 10'500 records would share a name
  // with 10'000: sizes must be whole thousands, and whole millions from one million on.
  std::string name = "B";
  name += std::to_string(s.lines);
  name += s.password ? 'P' : 'K';
  name += std::to_string(s.records >= 1'000'000 ? s.records / 1'000'000 : s.records / 1'000);
  name += s.records >= 1'000'000 ? 'M' : 'K';
  return name;
}

// Synced before any benchmark runs: with ext4's ordered data, the first fsync of a save would
// otherwise also write out whatever the bench left dirty.
void writeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so the rest is offered again from done on. A result
    // of 0 counts as a failure, which keeps the loop from spinning.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that ends before the size measured above sets the fail bit, so it throws instead of
  // returning text padded with zero bytes.
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Quotes the field whatever it holds, so commas need no special case, and doubles inner quotes:
// a"b becomes "a""b".
void appendCsvField(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The pieces of `bytes` from `from` on, each `lines` lines with their ends, in an order of their
// own that is the same on every run; the bytes before `from` stay first.
std::string shuffledPieces(const std::string& bytes, std::size_t from, std::size_t lines) {
  // Views into bytes: the shuffle moves pointers and lengths, and the text is copied once, into
  // out.
  std::vector<std::string_view> pieces;
  std::size_t at = from;
  while (at < bytes.size()) {
    std::size_t end = at;
    // Every line must end in '\n', the last one too: without one, find returns npos and adding 1
    // wraps to 0. A "\r\n" stays together, since the cut comes after the '\n'.
    for (std::size_t l = 0; l < lines && end < bytes.size(); ++l) end = bytes.find('\n', end) + 1;
    pieces.emplace_back(bytes.data() + at, end - at);
    at = end;
  }
  // A fixed nonzero start for the xorshift steps below, which never reach zero from there. The
  // resulting order depends on the number of pieces alone.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (std::size_t i = pieces.size(); i > 1; --i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Fisher-Yates from the back: with 5 pieces, i runs from 5 to 2 and slot i - 1 swaps with one
    // of the slots 0 to i - 1, possibly itself.
    std::swap(pieces[i - 1], pieces[state % i]);
  }
  std::string out = bytes.substr(0, from);
  out.reserve(bytes.size());
  for (std::string_view p : pieces) out += p;
  return out;
}

// Where the n-th line begins.
std::size_t afterLines(const std::string& bytes, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t l = 0; l < n; ++l) at = bytes.find('\n', at) + 1;
  return at;
}

}  // namespace

bool hugeRun() {
  // Read once and kept, so the shape lists agree for the whole run. Unset, empty and "0" all mean
  // no.
  static const bool huge = [] {
    const char* v = std::getenv("KARVENTO_BENCH_HUGE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return huge;
}

void databaseShapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "lines", "password"});
  for (int lines : {3, 8}) {
    for (int password : {0, 1}) {
      // The order of the three values is the one shapeOf reads back by position. The loops give 12
      // shapes, and the huge one is added once, with 3 lines in the clear.
      for (std::int64_t records : sizes()) b->Args({records, lines, password});
    }
  }
  if (hugeRun()) b->Args({hugeRecords, 3, 0});
}

void databaseShapesInTheClear(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "lines", "password"});
  for (int lines : {3, 8}) {
    // The password stays as a third argument of 0, because shapeOf reads it here too.
    for (std::int64_t records : sizes()) b->Args({records, lines, 0});
  }
  if (hugeRun()) b->Args({hugeRecords, 3, 0});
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
  // Never deleted, so the reference stays valid while static objects are torn down at exit.
  static DiskAndPrinter* d = [] {
    auto* disk = new DiskAndPrinter;
    initDisk(*disk, scratchDriveSettings(scratchDirectory(), 64'000'000'000));
    return disk;
  }();
  return *d;
}

std::string hostPathOf(const std::string& name, const std::string& extension) {
  return scratchDirectory() + "/" + name + extension;
}

// A shape is generated once; after that its file on disk is the source, since decoding it
// is quicker than generating again.
const Database& cachedDatabase(const GeneratedShape& shape) {
  Cache& c = cache();
  if (!c.db || c.dbKey != keyOf(shape)) {
    c.db.reset();  // the old one goes first: two large databases need not coexist
    c.db = std::make_unique<Database>();
    // With the file present, cachedFile reads it and does not call back here.
    if (std::filesystem::exists(hostPathOf(nameOf(shape), ".kvt"))) {
      if (decodeDatabase(cachedFile(shape), largestFreeBlock(benchDisk().settings), *c.db) != ErrorCode::none) {
        throw std::runtime_error("generated file does not load");
      }
    } else {
      generateDatabase(*c.db, shape);
    }
    c.dbKey = keyOf(shape);
  }
  return *c.db;
}

const std::string& cachedFile(const GeneratedShape& shape) {
  Cache& c = cache();
  if (c.fileKey != keyOf(shape)) {
    // clear alone would keep the capacity; the old buffer is to go before the next file is read or
    // encoded.
    c.file.clear();
    c.file.shrink_to_fit();
    const std::string path = hostPathOf(nameOf(shape), ".kvt");
    if (std::filesystem::exists(path)) {
      c.file = readFile(path);
    } else {
      std::string bytes;
      // There is no file yet, so cachedDatabase either has this shape in memory or generates it.
      if (encodeDatabase(cachedDatabase(shape), bytes) != ErrorCode::none) throw std::runtime_error("not storable");
      writeFile(path, bytes);
      c.file = std::move(bytes);
    }
    c.fileKey = keyOf(shape);
  }
  return c.file;
}

std::string cachedFileOnDisk(const GeneratedShape& shape) {
  const std::string name = nameOf(shape);
  // Called for its side effect of writing the file; the bytes also stay in the cache.
  if (!std::filesystem::exists(hostPathOf(name, ".kvt"))) cachedFile(shape);
  return name;
}

std::string cachedShuffledFileOnDisk(const GeneratedShape& shape) {
  // B3K100K becomes S3K100K, so the shuffled file lies beside the sorted one.
  const std::string name = "S" + nameOf(shape).substr(1);
  const std::string path = hostPathOf(name, ".kvt");
  if (!std::filesystem::exists(path)) {
    const std::string& bytes = cachedFile(shape);
    const auto lines = static_cast<std::size_t>(shape.lines);
    // For 3 lines per record, the first 5 lines of the file stay in place and the rest moves in
    // pieces of 3 lines, one record each.
    writeFile(path, shuffledPieces(bytes, afterLines(bytes, 2 + lines), lines));
  }
  return name;
}

std::string cachedShuffledCsvOnDisk(const GeneratedShape& shape) {
  const std::string path = hostPathOf("S" + nameOf(shape).substr(1), ".csv");
  if (!std::filesystem::exists(path)) {
    const std::string bytes = readFile(cachedCsvOnDisk(shape));
    // The header row stays first and each later line is a row of its own.
    writeFile(path, shuffledPieces(bytes, afterLines(bytes, 1), 1));
  }
  return path;
}

std::string cachedCsvOnDisk(const GeneratedShape& shape) {
  const std::string path = hostPathOf(nameOf(shape), ".csv");
  if (std::filesystem::exists(path)) return path;
  const Database& db = cachedDatabase(shape);
  std::string out;
  // lastLine is an index, not a count: 2 gives the header c0,c1,c2.
  for (std::int64_t l = 0; l <= db.lastLine; ++l) out += (l == 0 ? "c" : ",c") + std::to_string(l);
  out += "\r\n";
  // One view per line of a record, refilled for each record.
  std::vector<std::string_view> lines(static_cast<std::size_t>(db.lastLine + 1));
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    recordLines(db, r, lines.data());
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) out += ',';
      appendCsvField(out, utf8FromCp437(lines[l]));
    }
    out += "\r\n";
  }
  writeFile(path, out);
  return path;
}

std::string cachedSqliteOnDisk(const GeneratedShape& shape) {
  const std::string path = hostPathOf(nameOf(shape), ".db");
  if (std::filesystem::exists(path)) return path;
  const std::string csv = cachedCsvOnDisk(shape);
  // Built under another name and renamed when complete, so a failed import does not leave a file
  // that the test above would take for finished.
  const std::string building = path + ".new";
  // A leftover table t would make the import append to it and take the header row for data.
  // Removing an absent file is no error.
  std::filesystem::remove(building);
  if (!runProcess({"sqlite3", building, ".import --csv " + csv + " t"}).succeeded) {
    throw std::runtime_error("sqlite3 could not import " + csv);
  }
  std::filesystem::rename(building, path);
  // As the other files: nothing left dirty for the saves to write out.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // fsync acts on the file, not on the descriptor's own writes, so a read-only descriptor also
  // flushes what the sqlite3 process wrote.
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync " + path);
  ::close(fd);
  return path;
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
    // The count below then covers just the bytes that did arrive.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::int64_t lines = 0;
  const char* p = bytes.data();
  const char* end = p + done;
  // Counts line ends, not lines: "a\nb\nc" gives 2. Once p reaches end the length is 0 and memchr
  // returns null.
  while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++lines;
    p = static_cast<const char*>(hit) + 1;
  }
  return lines;
}

double nowSeconds() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set; only differences between two calls
  // mean anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Spawned, not forked: a fork would copy the page tables of the large databases this process
// holds, and that time would count as the program's.
ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& standardOutput) {
  // posix_spawnp wants writable char pointers, so they point into this copy, which must not change
  // before the call. argv needs at least the program name.
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input, a program that reads it meets the end at once instead of
  // waiting. Standard error is left as it is.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProcessRun run;
  pid_t pid = -1;
  const double begin = nowSeconds();
  int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The error comes back as the result; the caller sees 0 seconds and succeeded false.
  if (rc != 0) return run;
  int status = 0;
  // A signal may interrupt the wait while the child still runs, so it is taken up again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.seconds = nowSeconds() - begin;
  // A child ended by a signal counts as failed, though its time is still recorded.
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

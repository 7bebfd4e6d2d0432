// The peer a user would pick for a million records: sqlite3 with the same records in its own
// database file (one table t, a column per line), each question a whole process as a user
// runs it from the shell; and kvtool's export and import beside sqlite3's.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

void runSqlite(benchmark::State& state, const std::string& query) {
  const std::string db = cachedSqliteOnDisk(shapeOf(state));
  for (auto _ : state) {
    ProcessRun run = runProcess({"sqlite3", db, query});
    if (!run.succeeded) state.SkipWithError("sqlite3 failed");
    state.SetIterationTime(run.seconds);
  }
}

// Opened and counted: what the program's start with the database loaded stands beside.
void sqlite_count(benchmark::State& state) { runSqlite(state, "select count(*) from t"); }
BENCHMARK(sqlite_count)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A prefix that matches nothing, every row looked at.
void sqlite_like(benchmark::State& state) { runSqlite(state, "select count(*) from t where c0 like 'Zyx%'"); }
BENCHMARK(sqlite_like)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

namespace {

std::string kvtoolPath() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "kvtool").string();
}

std::string exportPath() { return scratchDirectory() + "/export.csv"; }

// Every record out as CSV, into a file: kvtool from its database, sqlite3 from its own.
void kvtool_export(benchmark::State& state) {
  const std::string kvt = hostPathOf(cachedFileOnDisk(shapeOf(state)), ".kvt");
  for (auto _ : state) {
    ProcessRun run = runProcess({kvtoolPath(), "export", kvt}, exportPath());
    if (!run.succeeded) state.SkipWithError("kvtool export failed");
    state.SetIterationTime(run.seconds);
  }
}
BENCHMARK(kvtool_export)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void sqlite_export(benchmark::State& state) {
  const std::string db = cachedSqliteOnDisk(shapeOf(state));
  for (auto _ : state) {
    ProcessRun run = runProcess({"sqlite3", "-csv", db, "select * from t"}, exportPath());
    if (!run.succeeded) state.SkipWithError("sqlite3 failed");
    state.SetIterationTime(run.seconds);
  }
}
BENCHMARK(sqlite_export)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same CSV in, into a database that does not exist yet (removed off the clock).
void importCsv(benchmark::State& state, const std::string& csv) {
  const std::string kvt = scratchDirectory() + "/IMPORTED.kvt";
  for (auto _ : state) {
    std::filesystem::remove(kvt);
    ProcessRun run = runProcess({kvtoolPath(), "import", kvt, csv});
    if (!run.succeeded) state.SkipWithError("kvtool import failed");
    state.SetIterationTime(run.seconds);
  }
}
void kvtool_import(benchmark::State& state) { importCsv(state, cachedCsvOnDisk(shapeOf(state))); }
BENCHMARK(kvtool_import)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The rows in a random order: the sort of the load puts them in name order, beside the sorted list.
void kvtool_import_shuffled(benchmark::State& state) { importCsv(state, cachedShuffledCsvOnDisk(shapeOf(state))); }
BENCHMARK(kvtool_import_shuffled)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void sqlite_import(benchmark::State& state) {
  const std::string csv = cachedCsvOnDisk(shapeOf(state));
  const std::string db = scratchDirectory() + "/imported.db";
  for (auto _ : state) {
    std::filesystem::remove(db);
    ProcessRun run = runProcess({"sqlite3", db, ".import --csv " + csv + " t"});
    if (!run.succeeded) state.SkipWithError("sqlite3 failed");
    state.SetIterationTime(run.seconds);
  }
}
BENCHMARK(sqlite_import)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Peak resident size of one run of each, beside twice the database file and 20 MB (check, which
// builds no store: the file once and 20 MB). Counted by GNU time, a small process of its own: a
// child spawned from this large one starts out with this one's size as its peak.
void peakOf(benchmark::State& state, std::vector<std::string> argv, const std::string& kvt, int filesAllowed = 2) {
  const std::string peakFile = scratchDirectory() + "/peak.txt";
  argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
  for (auto _ : state) {
    ProcessRun run = runProcess(argv, exportPath());
    if (!run.succeeded) state.SkipWithError("kvtool failed");
    std::ifstream in(peakFile);
    double kilobytes = 0;
    in >> kilobytes;
    state.counters["figure"] = kilobytes * 1024;
    state.counters["floor"] = static_cast<double>(filesAllowed * std::filesystem::file_size(kvt) + 20'000'000);
  }
}

void kvtool_export_memory(benchmark::State& state) {
  const std::string kvt = hostPathOf(cachedFileOnDisk(shapeOf(state)), ".kvt");
  peakOf(state, {kvtoolPath(), "export", kvt}, kvt);
}
BENCHMARK(kvtool_export_memory)->Apply(databaseShapesInTheClear)->Iterations(1);

void kvtool_import_memory(benchmark::State& state) {
  const std::string kvt = hostPathOf(cachedFileOnDisk(shapeOf(state)), ".kvt");
  const std::string csv = cachedCsvOnDisk(shapeOf(state));
  const std::string imported = scratchDirectory() + "/IMPORTED.kvt";
  std::filesystem::remove(imported);
  peakOf(state, {kvtoolPath(), "import", imported, csv}, kvt);
}
BENCHMARK(kvtool_import_memory)->Apply(databaseShapesInTheClear)->Iterations(1);

// Records out of order, so that check's look for names twice has its most to hold.
void kvtool_check_memory(benchmark::State& state) {
  const std::string kvt = hostPathOf(cachedShuffledFileOnDisk(shapeOf(state)), ".kvt");
  peakOf(state, {kvtoolPath(), "check", kvt}, kvt, 1);
}
BENCHMARK(kvtool_check_memory)->Apply(databaseShapesInTheClear)->Iterations(1);

}  // namespace

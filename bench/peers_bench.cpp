// The peer a user would pick for a million records: sqlite3 with the same records in its own
// database file (one table t, a column per line), each question a whole process as a user
// runs it from the shell.
#include <string>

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

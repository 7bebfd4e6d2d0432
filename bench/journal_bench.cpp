// A journal brought back at a load: replayed onto the file it began from, or rescued into a
// file of its own when that file changed, each beside reading and splitting its entries alone.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "core/journal.h"
#include "test_database.h"

namespace {

constexpr std::int64_t baseRecords = 1000;
constexpr std::int64_t memory = std::int64_t{1} << 30;

RecordTexts baseTexts() {
  RecordTexts texts;
  char name[16];
  for (std::int64_t i = 0; i < baseRecords; ++i) {
    std::snprintf(name, sizeof name, "m%06lld", static_cast<long long>(i * 1000));
    texts.push_back({name, "Bonn", "Hauptstraße 1"});
  }
  return texts;
}

Database baseDatabase() { return makeDatabase({"Name", "Ort", "Straße"}, baseTexts(), "", memory); }

// A person's long stretch of typing without a save on a database of a thousand records, a list
// in its order: a new record after the last, then a line of any record changed, in turn.
// Every entry adds to the records the journal knows, as a rescue must keep them.
const std::string& typedJournal(std::int64_t entries) {
  static std::map<std::int64_t, std::string> made;
  std::string& journal = made[entries];
  if (!journal.empty()) return journal;
  Database db = baseDatabase();
  journal = journalHead(db, FileIdentity{1, 2, 3, 4});
  std::uint32_t seed = 2027;
  auto next = [&](std::int64_t below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::int64_t>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  char name[24];
  for (std::int64_t e = 0; e < entries; ++e) {
    if (e % 2 == 0) {
      std::snprintf(name, sizeof name, "n%09lld", static_cast<long long>(e));
      const std::int64_t source = db.lastRecord + 1;
      setRecord(db, source, {name, "Ulm", "Neue Gasse 2"});
      ++db.lastRecord;
      journal += journalPlacement(db, source, source);
    } else {
      const std::int64_t r = next(db.lastRecord + 1);
      setRecordText(db, 1, r, "Köln " + std::to_string(e));
      journal += journalPlacement(db, r, r);
    }
  }
  return journal;
}

void label(benchmark::State& state) {
  state.SetLabel(std::to_string(state.range(0)) + " entries, " + std::to_string(baseRecords) + " records");
}

void journal_read(benchmark::State& state) {
  const std::string& journal = typedJournal(state.range(0));
  for (auto _ : state) {
    const double start = nowSeconds();
    ReadJournal read = readJournal(journal);
    benchmark::DoNotOptimize(read.entries.data());
    state.SetIterationTime(nowSeconds() - start);
  }
  label(state);
}

void journal_replay(benchmark::State& state) {
  const std::string& journal = typedJournal(state.range(0));
  for (auto _ : state) {
    auto db = std::make_unique<Database>(baseDatabase());
    const double start = nowSeconds();
    const ReplayResult r = replayJournal(readJournal(journal), *db);
    state.SetIterationTime(nowSeconds() - start);
    if (r.damaged || r.applied != static_cast<std::size_t>(state.range(0))) state.SkipWithError("replay stopped");
  }
  label(state);
}

void journal_rescue(benchmark::State& state) {
  const std::string& journal = typedJournal(state.range(0));
  for (auto _ : state) {
    auto rescued = std::make_unique<Database>();
    bool damaged = false;
    const double start = nowSeconds();
    const ErrorCode err = rescuedDatabase(readJournal(journal), memory, *rescued, damaged);
    state.SetIterationTime(nowSeconds() - start);
    if (err != ErrorCode::none || damaged) state.SkipWithError("rescue failed");
  }
  label(state);
}

void entryCounts(benchmark::internal::Benchmark* b) { b->ArgNames({"entries"})->Arg(300'000); }

BENCHMARK(journal_read)->Apply(entryCounts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(journal_replay)->Apply(entryCounts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(journal_rescue)->Apply(entryCounts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

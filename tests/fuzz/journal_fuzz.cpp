// A journal of arbitrary bytes, replayed onto the database its seeds were written from and
// rescued on its own: whatever it holds, nothing crashes and the store stays sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/journal.h"
#include "core/store.h"
#include "test_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ReadJournal read = readJournal(bytes);
  Database db = makeDatabase({"Name", "Ort"}, {{"Berg", "Bonn"}, {"Meier", "K\x94ln"}, {"Zander", "Ulm"}}, "", 100'000);
  const ReplayResult r = replayJournal(read, db);
  if (!storeInvariantsHold(db) || r.end > size) std::abort();
  Database rescued;
  bool damaged = false;
  if (rescuedDatabase(read, 100'000, rescued, damaged) == ErrorCode::none && !storeInvariantsHold(rescued)) std::abort();
  return 0;
}

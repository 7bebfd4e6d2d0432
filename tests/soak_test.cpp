// Random keys through the whole program, the store checked before every key. The keys lean
// towards what a person types (menu digits, Enter, ESC, text, the names of the files on the
// drive), so that the run reaches deep into every operation. A run that Alt-X ends starts again
// on the same drive, so later runs load what earlier ones saved.
//
// The suite runs a short soak with fixed seeds; `make soak` runs a long one under the
// sanitizers (KARVENTO_SOAK_KEYS keys, KARVENTO_SOAK_SEED the first seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "keyed_program.h"
#include "platform/codepage.h"

namespace {

struct KeyMix {
  std::mt19937_64 rng;
  std::deque<Key> queued;

  explicit KeyMix(std::uint64_t seed) : rng(seed) {}

  int below(int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }

  void typeWord(const std::string& word) {
    for (char c : word) queued.push_back(Key::character(static_cast<std::uint8_t>(c)));
    queued.push_back(Key::character(keys::enter));
  }

  Key next() {
    if (!queued.empty()) {
      Key k = queued.front();
      queued.pop_front();
      return k;
    }
    static constexpr std::array<const char*, 8> words = {"KUNDEN", "GEHEIM", "FREMD", "abc", "*", "NEU", "K*", "..\\"};
    static constexpr std::array<std::uint8_t, 6> editing = {keys::left, keys::right, keys::home, keys::end,
                                                            keys::del, keys::insert};
    static const std::string text = cp437("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 äöüßÄÖÜ.-*?\\:");
    int roll = below(1000);
    if (roll < 300) return Key::character(static_cast<std::uint8_t>('0' + below(10)));
    if (roll < 420) return Key::character(keys::enter);
    if (roll < 490) return Key::character(keys::escape);
    if (roll < 790) return Key::character(static_cast<std::uint8_t>(text[static_cast<std::size_t>(below(static_cast<int>(text.size())))]));
    if (roll < 850) return Key::character(keys::backspace);
    if (roll < 910) return Key::scan(editing[static_cast<std::size_t>(below(editing.size()))]);
    if (roll < 930) return Key::character(static_cast<std::uint8_t>(below(2) ? '+' : '-'));
    if (roll < 950) {
      typeWord(words[static_cast<std::size_t>(below(words.size()))]);
      return next();
    }
    if (roll < 952) return Key::scan(keys::altX);
    if (roll < 960) {
      // A run of records entered, so that databases grow beyond a handful.
      queued.push_back(Key::character('1'));
      for (int r = 0; r < 6; ++r) {
        std::string name;
        for (int n = 3 + below(6); n > 0; --n) name += static_cast<char>('A' + below(26));
        typeWord(name);
        typeWord(std::to_string(below(100000)));
        typeWord("");
      }
      queued.push_back(Key::character(keys::escape));
      return next();
    }
    if (roll < 976) return Key::character(static_cast<std::uint8_t>(below(256)));
    return Key::scan(static_cast<std::uint8_t>(below(256)));
  }
};

struct SoakResult {
  std::int64_t keys = 0;
  std::int64_t runs = 0;
  std::int64_t mostRecords = 0;
  std::map<std::string, std::int64_t> keysInOperation;  // by the title on row 1
};

// The title on row 1 of an operation's screen, as the user reads it.
std::string operationTitle(const App& app) {
  std::string row = utf8FromCp437(screenRow(app.console.screen, 1));
  const std::size_t first = row.find_first_not_of(' ');
  return first == std::string::npos ? std::string("(ohne Titel)") : row.substr(first, row.find_last_not_of(' ') + 1 - first);
}

SoakResult soak(std::uint64_t seed, std::int64_t keyCount) {
  KeyedProgram p(200'000);
  SampleFiles().writeTo(p);
  KeyMix mix(seed);
  SoakResult done;
  while (done.keys < keyCount) {
    p.reset();
    const bool sound = p.run([&](Key& k) {
      if (done.keys == keyCount) return false;
      k = mix.next();
      ++done.keys;
      done.mostRecords = std::max(done.mostRecords, p.app->db.lastRecord + 1);
      if (p.app->shell.mode != RunMode::menu) ++done.keysInOperation[operationTitle(*p.app)];
      return true;
    });
    ++done.runs;
    EXPECT_TRUE(sound) << p.fault << ": seed " << seed << ", key " << done.keys;
    if (!sound) break;
    // Every database file on the drive decodes: the program never leaves a damaged one.
    EXPECT_EQ(p.unsoundFiles(), std::vector<std::string>{}) << "seed " << seed << ", key " << done.keys;
  }
  return done;
}

}  // namespace

TEST(Soak, RandomKeysKeepTheStoreAndTheFilesSound) {
  for (std::uint64_t seed : {1, 2, 3, 4}) {
    SoakResult r = soak(seed, 5000);
    EXPECT_EQ(r.keys, 5000);
  }
}

// The long soak, only when asked for: KARVENTO_SOAK_KEYS=1000000 (see `make soak`).
TEST(Soak, Long) {
  const char* count = std::getenv("KARVENTO_SOAK_KEYS");
  if (count == nullptr) GTEST_SKIP() << "KARVENTO_SOAK_KEYS not set";
  const char* first = std::getenv("KARVENTO_SOAK_SEED");
  const std::int64_t total = std::strtoll(count, nullptr, 10);
  const std::uint64_t seed = first != nullptr ? std::strtoull(first, nullptr, 10) : 100;
  // Several seeds, so a fault is found with a short way to it.
  const std::int64_t perSeed = 100'000;
  SoakResult all;
  for (std::uint64_t s = seed; all.keys < total && !HasFailure(); ++s) {
    SoakResult r = soak(s, std::min(perSeed, total - all.keys));
    all.keys += r.keys;
    all.runs += r.runs;
    all.mostRecords = std::max(all.mostRecords, r.mostRecords);
    for (const auto& [title, keys] : r.keysInOperation) all.keysInOperation[title] += keys;
  }
  std::printf("soak: %lld keys in %lld program runs, at most %lld records; keys inside the operations:\n",
              static_cast<long long>(all.keys), static_cast<long long>(all.runs),
              static_cast<long long>(all.mostRecords));
  for (const auto& [title, keys] : all.keysInOperation) {
    std::printf("  %-24s %lld\n", title.c_str(), static_cast<long long>(keys));
  }
  EXPECT_EQ(all.keys, total);
}

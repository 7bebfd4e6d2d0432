// Turns the JSON that karvento_bench writes into one table: each figure, the floor (or the
// peer) measured beside it in the same run, their ratio and the goal. A benchmark "x_floor" is
// the floor of "x" with the same arguments; rows that count bytes carry "figure" and "floor"
// counters. With repetitions, the medians are shown.
//
// Usage: karvento_bench_report RUN.json [TITLE=RUN.json ...]
// The first run gives the main table; each further one (the same benchmarks on fewer cores,
// say) a table of its own under its title.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Result {
  double ms = 0;                           // the real time
  std::map<std::string, double> counters;  // user counters
  std::string label;
};

// "family/args" -> result, args as "records:1000000/lines:3/password:0"; and the keys in the
// order the run made them, which is the order of the table.
struct Results {
  std::map<std::string, Result> byKey;
  std::vector<std::string> order;
  auto find(const std::string& key) const { return byKey.find(key); }
  auto end() const { return byKey.end(); }
};

double toMs(double value, const std::string& unit) {
  if (unit == "ns") return value / 1e6;
  if (unit == "us") return value / 1e3;
  if (unit == "s") return value * 1e3;
  return value;
}

Results readRun(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  // Google Benchmark writes the spread of a counter that is always 0 as a bare NaN, which is no
  // JSON: such values are taken as missing.
  static const std::regex notANumber(R"(:(\s*)-?(nan|NaN|inf|Inf|infinity|Infinity)\b)");
  const nlohmann::json run = nlohmann::json::parse(std::regex_replace(text.str(), notANumber, ":$1null"));
  static const std::regex decorations("/(manual_time|real_time|iterations:[0-9]+|min_time:[0-9.]+|repeats:[0-9]+)");
  Results results;
  std::map<std::string, bool> hasMedian;
  for (const auto& b : run.at("benchmarks")) {
    const bool aggregate = b.value("run_type", "iteration") == "aggregate";
    if (aggregate && b.value("aggregate_name", "") != "median") continue;
    if (b.value("error_occurred", false)) continue;
    std::string name = std::regex_replace(aggregate ? b.at("run_name").get<std::string>() : b.at("name").get<std::string>(),
                                          decorations, "");
    // A median stands for the benchmark; single runs count only where there is none.
    if (!aggregate && hasMedian[name]) continue;
    if (aggregate) hasMedian[name] = true;
    Result r;
    if (!b.contains("real_time") || !b.at("real_time").is_number()) continue;
    r.ms = toMs(b.at("real_time").get<double>(), b.value("time_unit", "ns"));
    r.label = b.value("label", "");
    for (const char* c : {"figure", "floor", "file"}) {
      if (b.contains(c) && b.at(c).is_number()) r.counters[c] = b.at(c).get<double>();
    }
    if (!results.byKey.count(name)) results.order.push_back(name);
    results.byKey[name] = r;
  }
  return results;
}

std::map<std::string, long long> argsOf(const std::string& args) {
  std::map<std::string, long long> out;
  static const std::regex pair("([a-z]+):(-?[0-9]+)");
  for (auto it = std::sregex_iterator(args.begin(), args.end(), pair); it != std::sregex_iterator(); ++it) {
    out[(*it)[1]] = std::stoll((*it)[2]);
  }
  return out;
}

std::string withArg(const std::string& args, const std::string& name, long long value) {
  std::regex one(name + ":-?[0-9]+");
  return std::regex_replace(args, one, name + ":" + std::to_string(value));
}

std::string shapeText(const std::string& args, const std::string& label) {
  if (!label.empty()) return label;
  auto a = argsOf(args);
  if (a.count("records") && a["records"] == 0) return "no database";
  char out[64];
  std::snprintf(out, sizeof out, "%8lld x %lld lines", a["records"], a["lines"]);
  std::string s = out;
  if (a.count("line")) s += ", line " + std::to_string(a["line"]);
  if (a.count("password") && a["password"] == 1) s += ", password";
  return s;
}

enum class Unit { ms, megabytes, bytes };

std::string human(double v, Unit u) {
  char out[32];
  if (u == Unit::ms) {
    if (v < 0.1) std::snprintf(out, sizeof out, "%.4f ms", v);
    else if (v < 10) std::snprintf(out, sizeof out, "%.3f ms", v);
    else std::snprintf(out, sizeof out, "%.1f ms", v);
  } else if (u == Unit::megabytes) {
    std::snprintf(out, sizeof out, "%.1f MB", v / 1e6);
  } else {
    std::snprintf(out, sizeof out, "%.0f B", v);
  }
  return out;
}

struct Row {
  std::string what;
  double figure = 0;
  std::optional<double> floor;
  std::string goal;
  std::optional<bool> met;  // none: shown, not judged
};

// One block of the table: the rows of one figure family, each beside its floor or peer.
struct Section {
  std::string title;
  std::string family;
  Unit unit = Unit::ms;
  // The floor or the peer of the row with these arguments, from the same run.
  std::function<std::optional<double>(const Results&, const std::string& args)> floor;
  // The goal of a row, and whether it is met; an empty goal for rows that are only shown.
  std::function<std::pair<std::string, std::optional<bool>>(const std::string& args, double figure, double floor)> judge;
  std::function<bool(const std::string& args)> shows = [](const std::string&) { return true; };
};

std::optional<double> timeOf(const Results& r, const std::string& key) {
  auto it = r.find(key);
  if (it == r.end()) return std::nullopt;
  return it->second.ms;
}

auto floorFamily(const std::string& family) {
  return [family](const Results& r, const std::string& args) { return timeOf(r, family + "/" + args); };
}

auto counterFloor() {
  return [](const Results&, const std::string&) -> std::optional<double> { return std::nullopt; };
}

auto atMost(double limit, const std::string& text) {
  return [limit, text](const std::string&, double figure, double floor) -> std::pair<std::string, std::optional<bool>> {
    return {text, figure <= limit * floor};
  };
}

// A figure shown beside its floor or peer, without a goal.
auto shownOnly() {
  return [](const std::string&, double, double) -> std::pair<std::string, std::optional<bool>> { return {"", std::nullopt}; };
}

long long records(const std::string& args) { return argsOf(args)["records"]; }

std::vector<Section> sections() {
  std::vector<Section> s;
  s.push_back({"load a database file", "load", Unit::ms, floorFamily("load_floor"), atMost(1.5, "<= 1.5 x floor")});
  s.push_back({"load, records out of order", "load_shuffled", Unit::ms, floorFamily("load"),
               atMost(1.5, "<= 1.5 x sorted")});
  s.push_back({"save a database", "save", Unit::ms, floorFamily("save_floor"), atMost(1.5, "<= 1.5 x floor")});
  s.push_back({"scan, prefix without match", "scan", Unit::ms, floorFamily("scan_floor"), atMost(1.5, "<= 1.5 x floor")});
  auto immediate = [](const std::string&, double figure, double floor) -> std::pair<std::string, std::optional<bool>> {
    return {"<= 2 x, < 5 ms", figure <= 2 * floor && figure < 5};
  };
  s.push_back({"place a record at the front", "place_front", Unit::ms, floorFamily("place_front_floor"), immediate});
  s.push_back({"delete the first record", "delete_first", Unit::ms, floorFamily("delete_first_floor"), immediate});
  // The same as the screens do them, each change written to its journal before the screen moves on.
  s.push_back({"place, journalled", "place_front_journalled", Unit::ms, floorFamily("place_front_floor"), immediate});
  s.push_back({"delete, journalled", "delete_first_journalled", Unit::ms, floorFamily("delete_first_floor"), immediate});
  // The journal's entry alone beside the change it records (placing at the front).
  s.push_back({"journal of a change", "journal_entry", Unit::ms, floorFamily("place_front"),
               shownOnly()});
  // A journal brought back at a load, beside reading its entries alone: within a second, and so
  // within the second in which a signal must end the program.
  auto withinASecond = [](const std::string&, double figure, double) -> std::pair<std::string, std::optional<bool>> {
    return {"< 1 s", figure < 1000};
  };
  s.push_back({"journal replayed", "journal_replay", Unit::ms, floorFamily("journal_read"), withinASecond});
  s.push_back({"journal rescued", "journal_rescue", Unit::ms, floorFamily("journal_read"), withinASecond});
  s.push_back({"bytes to the terminal", "screen_bytes", Unit::bytes, counterFloor(),
               [](const std::string& args, double figure, double floor) -> std::pair<std::string, std::optional<bool>> {
                 // A typed character: one glyph and at most one cursor move; more is a repaint.
                 if (args == "step:2") return {"<= floor + 10 B", figure <= floor + 10};
                 return {"<= 2 x floor", figure <= 2 * floor};
               }});
  s.push_back({"start to the main screen", "start_to_main", Unit::ms, floorFamily("start_to_main_floor"),
               atMost(2, "<= 2 x floor")});
  // Against the peer: the goal holds from a million records on, smaller ones are shown.
  auto fromAMillion = [](double limit, std::string text) {
    return [limit, text](const std::string& args, double figure, double peer) -> std::pair<std::string, std::optional<bool>> {
      if (records(args) < 1'000'000) return {"", std::nullopt};
      return {text, figure <= limit * peer};
    };
  };
  s.push_back({"open: start to main screen", "start_to_main", Unit::ms, floorFamily("sqlite_count"),
               fromAMillion(1, "<= sqlite3")});
  s.back().shows = [](const std::string& args) { return argsOf(args)["password"] == 0 && records(args) > 0; };
  s.push_back({"open a protected file", "start_to_main", Unit::ms,
               [](const Results& r, const std::string& args) {
                 return timeOf(r, "start_to_main/" + withArg(args, "password", 0));
               },
               atMost(1.2, "<= 1.2 x clear")});
  s.back().shows = [](const std::string& args) { return argsOf(args)["password"] == 1; };
  // A file made elsewhere, out of name order, opened by a person: beside the same file sorted,
  // shown, not judged (the load's own row above holds the goal).
  s.push_back({"open, records out of order", "start_to_main_shuffled", Unit::ms, floorFamily("start_to_main"),
               shownOnly()});
  // Enter on a protected file's password typed by a person, beside the load it waits for
  // otherwise: shown, not judged.
  s.push_back({"password typed, then Enter", "password_to_main", Unit::ms, floorFamily("load"),
               shownOnly()});
  s.push_back({"scan, whole process", "scan_process", Unit::ms, floorFamily("sqlite_like"),
               shownOnly()});
  s.push_back({"kvtool export", "kvtool_export", Unit::ms, floorFamily("sqlite_export"), atMost(2, "<= 2 x sqlite3")});
  s.push_back({"kvtool import", "kvtool_import", Unit::ms, floorFamily("sqlite_import"), atMost(2, "<= 2 x sqlite3")});
  s.push_back({"kvtool import, rows shuffled", "kvtool_import_shuffled", Unit::ms, floorFamily("kvtool_import"),
               atMost(1.5, "<= 1.5 x sorted")});
  s.push_back({"peak memory, db loaded", "peak_memory", Unit::megabytes, counterFloor(), atMost(1, "<= limit")});
  s.push_back({"peak memory, kvtool export", "kvtool_export_memory", Unit::megabytes, counterFloor(), atMost(1, "<= limit")});
  s.push_back({"peak memory, kvtool import", "kvtool_import_memory", Unit::megabytes, counterFloor(), atMost(1, "<= limit")});
  s.push_back({"peak memory, kvtool check", "kvtool_check_memory", Unit::megabytes, counterFloor(), atMost(1, "<= limit")});
  // Ten times the records against ten times the time of a million.
  for (const char* f : {"load", "load_shuffled", "save", "scan", "place_front", "delete_first", "start_to_main", "scan_process"}) {
    s.push_back({std::string("growth to 10M: ") + f, f, Unit::ms,
                 [f](const Results& r, const std::string& args) -> std::optional<double> {
                   auto million = timeOf(r, std::string(f) + "/" + withArg(args, "records", 1'000'000));
                   if (!million) return std::nullopt;
                   return 10 * *million;
                 },
                 atMost(1.5, "<= 1.5 x linear")});
    s.back().shows = [](const std::string& args) { return records(args) >= 10'000'000; };
  }
  return s;
}

// The table of one run; returns how many of its figures miss their goal.
int printTable(const Results& results) {
  std::printf("%-28s %-32s %11s %11s %7s  %-16s %s\n", "operation", "database / step", "figure", "floor/peer", "ratio",
              "goal", "met");
  const std::string rule(118, '-');
  std::printf("%s\n", rule.c_str());
  int missed = 0;
  bool first = true;
  for (const Section& section : sections()) {
    std::vector<Row> rows;
    for (const std::string& key : results.order) {
      const Result& result = results.byKey.at(key);
      const auto slash = key.find('/');
      if (key.substr(0, slash) != section.family) continue;
      const std::string args = slash == std::string::npos ? "" : key.substr(slash + 1);
      if (!section.shows(args)) continue;
      Row row;
      row.what = shapeText(args, result.label);
      if (section.unit == Unit::ms) {
        row.figure = result.ms;
        row.floor = section.floor(results, args);
      } else {
        if (!result.counters.count("figure")) continue;
        row.figure = result.counters.at("figure");
        if (result.counters.count("floor")) row.floor = result.counters.at("floor");
      }
      if (row.floor && *row.floor > 0) std::tie(row.goal, row.met) = section.judge(args, row.figure, *row.floor);
      rows.push_back(row);
    }
    if (rows.empty()) continue;
    if (!first) std::printf("\n");
    first = false;
    bool titled = false;
    for (const Row& row : rows) {
      std::string ratio = "-";
      if (row.floor && *row.floor > 0) {
        char r[16];
        std::snprintf(r, sizeof r, "%.2f", row.figure / *row.floor);
        ratio = r;
      }
      const char* met = !row.met ? "-" : (*row.met ? "yes" : "NO");
      if (row.met && !*row.met) ++missed;
      std::printf("%-28s %-32s %11s %11s %7s  %-16s %s\n", titled ? "" : section.title.c_str(), row.what.c_str(),
                  human(row.figure, section.unit).c_str(), row.floor ? human(*row.floor, section.unit).c_str() : "-",
                  ratio.c_str(), row.goal.c_str(), met);
      titled = true;
    }
  }
  std::printf("%s\n", rule.c_str());
  return missed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: karvento_bench_report RUN.json [TITLE=RUN.json ...]\n";
    return 2;
  }
  try {
    int missed = printTable(readRun(argv[1]));
    std::printf("floors: load = the file read and its line ends counted (memchr); save = the same bytes written\n"
                "  to a new file beside, fsync, rename, fsync of the directory; scan = a loop over a\n"
                "  vector<string>; place/delete = memmove of the handles; start = a bare start and the file read\n"
                "  and counted in a fresh process; bytes = glyphs of the changed cells; memory = 2 x file + 20 MB\n"
                "  (kvtool check, of the records out of order: the file once + 20 MB)\n"
                "out of order: the same records sorted, loaded, opened or imported the same way\n"
                "peers: sqlite3 with the same records in its own .db file, each a whole process\n");
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      auto eq = arg.find('=');
      std::printf("\n%s\n\n", eq == std::string::npos ? arg.c_str() : arg.substr(0, eq).c_str());
      missed += printTable(readRun(eq == std::string::npos ? arg : arg.substr(eq + 1)));
    }
    std::printf("%d of the figures miss their goal\n", missed);
  } catch (const std::exception& e) {
    std::cerr << "karvento_bench_report: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

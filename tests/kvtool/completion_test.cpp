// kvtool's bash completion, run by bash as it completes a command line, against what kvtool's
// --help says: an option added to kvtool and not to the completion fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvtool_run.h"
#include "shell_commands.h"

namespace {

// A directory with databases, a directory and a CSV file to be offered.
struct CompletionDir {
  KvtoolDir d;
  CompletionDir() {
    d.write("ADRESSEN.kvt", "");
    d.write("Kunden.KVT", "");
    d.write("liste.csv", "");
    std::filesystem::create_directory(d.dir / "Archiv");
  }

  // For each line (the words typed as bash splits them, "=" a word of its own; the last word
  // is the one completed), the offers sorted and joined by ",".
  std::vector<std::string> complete(const std::vector<std::string>& lines) const {
    std::string words;
    for (const std::string& line : lines) words += line + "\n";
    d.write("words", words);
    const KvtoolRun r = d.shell(
        "bash -c 'compopt() { :; }; source \"$1\"; while IFS= read -r line; do read -r -a w <<<\"$line\"; "
        "[[ $line == *\" \" || -z $line ]] && w+=(\"\"); COMP_WORDS=(kvtool \"${w[@]}\"); COMP_CWORD=${#w[@]}; "
        "_kvtool; printf \"%s\\n\" \"${COMPREPLY[@]}\" | LC_ALL=C sort | tr \"\\n\" ,; echo; done <words' "
        "sh " KVTOOL_COMPLETION);
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    EXPECT_EQ(out.size(), lines.size()) << r.err;
    return out;
  }
};

std::string joined(const std::set<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += w + ",";
  return out;
}

// What --help lists: every option's names, and for an option with a value its placeholder
// ("csv|tsv", "FILE"); the subcommands of kvtool itself.
struct Help {
  std::set<std::string> options;
  std::map<std::string, std::string> values;
  std::set<std::string> subcommands;
};

Help helpOf(const KvtoolDir& d, const std::string& subcommand) {
  Help help;
  const std::string text = d.shell("kvtool " + subcommand + " --help").out;
  std::istringstream in(text);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') {
      section = line;
      continue;
    }
    std::istringstream words(line);
    std::string names;
    std::string value;
    words >> names >> value;
    if (section == "Subcommands:" && !names.empty()) help.subcommands.insert(names);
    if (section != "Options:" || !names.starts_with('-')) continue;
    std::istringstream each(names);
    for (std::string name; std::getline(each, name, ',');) {
      help.options.insert(name);
      // The description starts after a run of blanks: a word right after the names is a value.
      if (!value.empty() && line.find(names + " " + value) != std::string::npos) help.values[name] = value;
    }
  }
  return help;
}

TEST(KvtoolCompletion, CompletesSubcommandsOptionsValuesAndDatabases) {
  if (!onPath("bash")) GTEST_SKIP() << "bash not installed";
  CompletionDir c;
  const struct {
    const char* typed;
    const char* offered;
  } cases[] = {
      {"", "--help,--version,check,export,find,import,restore,"},
      {"ex", "export,"},
      {"export A", "ADRESSEN,Archiv,"},
      {"export ", "ADRESSEN,Archiv,Kunden,"},
      {"find ADRESSEN x --", "--contains,--format,--help,--ignore-case,--line,--map,--password-file,"},
      {"export ADRESSEN --format ", "csv,json,ldif,rec,tab,tsv,vcard,"},
      {"find ADRESSEN x -f ", "csv,json,mutt,text,"},
      {"import -e w", "windows-1252,"},
      {"import --encoding windows-1252 NEU li", "liste.csv,"},
      {"import NEU li", "liste.csv,"},
      // A separator, quoted as the shell needs it, is the option's value and no name.
      {"export -s ';' A", "ADRESSEN,Archiv,"},
      {"import -s ';' NEU li", "liste.csv,"},
      {"import NEU --separator tab li", "liste.csv,"},
      {"export -s ", ",,\\;,tab,"},
      {"import --from-export NEU li", "liste.csv,"},
      // --format=csv: bash makes "=" a word of its own.
      {"export --format = j", "json,"},
      {"export --format = json A", "ADRESSEN,Archiv,"},
  };
  std::vector<std::string> lines;
  for (const auto& k : cases) lines.emplace_back(k.typed);
  const std::vector<std::string> offers = c.complete(lines);
  for (std::size_t i = 0; i < offers.size() && i < std::size(cases); ++i) {
    EXPECT_EQ(offers[i], cases[i].offered) << "kvtool " << cases[i].typed;
  }
}

// Every option that --help lists is offered, and nothing else; an option's listed values are
// what follows it; the word after an option with a value is that value, and the database is
// completed after it.
TEST(KvtoolCompletion, OffersWhatTheHelpLists) {
  if (!onPath("bash")) GTEST_SKIP() << "bash not installed";
  CompletionDir c;
  const Help top = helpOf(c.d, "");
  ASSERT_FALSE(top.subcommands.empty());
  std::vector<std::string> lines = {"-"};
  std::vector<std::string> expected = {joined(top.options)};
  for (const std::string& sub : top.subcommands) {
    const Help help = helpOf(c.d, sub);
    ASSERT_TRUE(help.options.contains("--help")) << sub;
    lines.push_back(sub + " -");
    expected.push_back(joined(help.options));
    for (const auto& [option, value] : help.values) {
      // Values written out (csv|tsv), not a placeholder in capitals (FILE, N|LINENAME).
      const bool written = std::none_of(value.begin(), value.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
      if (written && value.find('|') != std::string::npos) {
        std::set<std::string> listed;
        std::istringstream each(value);
        for (std::string v; std::getline(each, v, '|');) listed.insert(v);
        lines.push_back(sub + " " + option + " ");
        expected.push_back(joined(listed));
      }
      lines.push_back(sub + " " + option + " tab A");
      expected.push_back("ADRESSEN,Archiv,");
    }
    for (const std::string& option : help.options) {
      if (help.values.contains(option) || option == "-h" || option == "--help") continue;
      lines.push_back(sub + " " + option + " A");
      expected.push_back("ADRESSEN,Archiv,");
    }
  }
  const std::vector<std::string> offers = c.complete(lines);
  for (std::size_t i = 0; i < offers.size() && i < lines.size(); ++i) {
    EXPECT_EQ(offers[i], expected[i]) << "kvtool " << lines[i];
  }
  // The first word: the subcommands and kvtool's own long options.
  const std::vector<std::string> first = c.complete({""});
  std::set<std::string> words = top.subcommands;
  for (const std::string& option : top.options) {
    if (option.starts_with("--")) words.insert(option);
  }
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], joined(words));
}

}  // namespace

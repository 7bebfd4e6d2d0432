// kvtool: KARVENTO's databases for scripts and other tools. Options and help through CLI11;
// every failure is one line on stderr; a usage error exits with 2.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <span>
#include <string>

#include "kvtool/check.h"
#include "kvtool/export.h"
#include "kvtool/find.h"
#include "kvtool/import.h"
#include "platform/message.h"
#include "platform/settings.h"
#include "platform/unfinished_write.h"

namespace {

// Shared by all four subcommands, so a change in how names are resolved is told in one place.
const char* const nameHelp =
    "database: a name as the program takes it (D:\\ADRESSEN, drives from KARVENTO_DRIVES, case-blind, "
    ".kvt added), or a host path ending in .kvt";
// Used by export, import and find; check takes no password option. The "-" named here can clash
// with import's FILE "-", which importAsChosen refuses.
const char* const passwordHelp =
    "read a protected database's password from the first line of FILE, - for standard input (else it is asked "
    "on the terminal, without echo; never from the command line)";

// Takes what follows the last dot: "cards.TSV" gives "tsv" and Separated::tsv. A name without a
// dot, such as "-" for standard input, gives an empty extension and so csv. A dot in a directory
// does no harm: "a.tsv/cards" gives "tsv/cards", which matches neither word.
Separated formatOfFile(const std::string& file) {
  auto dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  // Setting bit 0x20 turns ASCII capitals into small letters. It alters other bytes too, but only
  // a letter can become a letter this way, so no foreign extension turns into "tsv" or "tab".
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  return ext == "tsv" || ext == "tab" ? Separated::tsv : Separated::csv;
}

// The first word when it is neither a subcommand nor an option of kvtool itself: "" when it is.
std::string unknownFirstWord(int argc, char** argv, std::span<const CLI::App* const> subcommands) {
  // No word at all is left to CLI11, whose missing-subcommand error parseArguments reports with
  // exit 2.
  if (argc < 2) return {};
  const std::string word = argv[1];
  for (const char* own : {"-h", "--help", "-V", "--version"}) {
    if (word == own) return {};
  }
  // The comparison is exact, so "Export" counts as unknown although format names are taken in
  // either case.
  for (const CLI::App* sub : subcommands) {
    if (word == sub->get_name()) return {};
  }
  // `kvtool exprot` gives: unknown subcommand "exprot"; the subcommands: and so on. The list is
  // plain text, so a new subcommand has to be added here as well as in run.
  return (word.starts_with('-') ? "unknown option \"" : "unknown subcommand \"") + word +
         "\"; the subcommands: export, import, find, check";
}

// The help or the version on standard output: a full disk or a closed pipe is no success.
int written(int status) {
  // Output is buffered, so a write error may show only when it is flushed. Both layers are emptied
  // and asked, first the C++ stream and then the stdio one.
  std::cout.flush();
  if (!std::cout.good() || std::fflush(stdout) != 0) {
    // A stream can fail without setting errno; EIO then stands in, so that the message doesn't end
    // in "Success".
    writeMessage("kvtool: standard output: %s", std::strerror(errno != 0 ? errno : EIO));
    return 2;
  }
  return status;
}

// The keys are in lower case, and the option's check admits only these words in any case. That is
// why at(lower(...)) finds its entry in exportAsChosen; a key with a capital would make at()
// throw.
const std::map<std::string, Layout> exportLayouts = {
    {"csv", Layout::csv}, {"tsv", Layout::tsv}, {"json", Layout::json}, {"rec", Layout::rec}};
const std::map<std::string, Layout> findLayouts = {{"text", Layout::text}, {"csv", Layout::csv}, {"json", Layout::json}};
// Semicolons are no format of their own: they are chosen with --separator or by the file's sep=
// line.
const std::map<std::string, Separated> importFormats = {{"csv", Separated::csv}, {"tsv", Separated::tsv}};
// "tab" is there beside the real tab character because a shell makes the latter awkward to type.
// Both give Separated::tsv.
const std::map<std::string, Separated> separators = {
    {",", Separated::csv}, {";", Separated::semicolon}, {"\t", Separated::tsv}, {"tab", Separated::tsv}};
const char* const separatorHelp =
    "the separator between fields: , (the default), ; (German spreadsheets) or tab; quoting as RFC 4180";

std::string lower(std::string s) { return CLI::detail::to_lower(std::move(s)); }

// What the command line chose, as the subcommands take it once checked.
struct Choices {
  // CLI11 keeps references to these fields and fills them while parsing, so the object must
  // outlive the parse and stay where it is. Format and separator remain words here until
  // exportAsChosen, importAsChosen and run turn them into enum values.
  ExportOptions ex;
  std::string exportFormat = "csv";
  // Empty means not given. The check keeps that unambiguous, since an empty string is no key of
  // separators and is refused.
  std::string exportSeparator;
  ImportOptions im;
  // Empty, unlike exportFormat, because importAsChosen must tell a missing --format from a given
  // csv: only when it is missing does the file's extension decide.
  std::string importFormat;
  std::string importSeparator;
  bool fromExport = false;
  FindOptions fi;
  std::string findFormat = "text";
  std::string checkName;
};

// IsMember would list the members escaped and run together: {\t,,,;,tab}.
CLI::Validator separatorCheck() {
  // A CLI11 validator answers with an empty string to accept and with the error text to refuse.
  // Only a copy is lowered for the lookup, so "TAB" passes but stays as typed, and whoever looks
  // it up later must lower it again.
  return CLI::Validator(
      [](std::string& s) -> std::string {
        return separators.contains(CLI::detail::to_lower(s)) ? "" : "\"" + s + "\" is none; kvtool takes , ; or tab";
      },
      "", "separator");
}

// Binds each option to a field of c; nothing is exported yet. The returned pointer belongs to app
// and serves run to ask whether this subcommand was the one parsed.
CLI::App* addExport(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand("export", "write every record in name order, in UTF-8");
  cmd->add_option("NAME", c.ex.name, nameHelp)->required();
  cmd->add_option("--format,-f", c.exportFormat, "csv (RFC 4180, a header of line names; the default), tsv "
                                                 "(the same with tabs, quoted as Python's excel-tab and sqlite3's "
                                                 ".mode tabs read it), json (an array of objects keyed by line "
                                                 "name) or rec (recutils; a text ending in a backslash is refused)")
      ->check(CLI::IsMember(exportLayouts, CLI::ignore_case).description(""))
      ->type_name("csv|tsv|json|rec");
  cmd->add_option("--separator,-s", c.exportSeparator, separatorHelp)->check(separatorCheck())->type_name("CHAR");
  cmd->add_option("--output,-o", c.ex.output, "write to FILE instead of standard output")->type_name("FILE");
  cmd->add_option("--password-file", c.ex.passwordFile, passwordHelp)->type_name("FILE");
  return cmd;
}

CLI::App* addImport(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand(
      "import", "make NAME.kvt from a CSV or TSV file with a header row of 2 to 8 line names; all or nothing: each "
                "refused row is told as it is found, and after 100 the rest is not read");
  cmd->add_option("NAME", c.im.name, nameHelp)->required();
  cmd->add_option("FILE", c.im.file, "the CSV or TSV file; - is standard input")->required();
  cmd->add_option("--format,-f", c.importFormat, "csv or tsv (default: tsv for FILE.tsv, else csv); a first "
                                                 "line sep=X, as spreadsheets write it, names the separator")
      ->check(CLI::IsMember(importFormats, CLI::ignore_case).description(""))
      ->type_name("csv|tsv");
  cmd->add_option("--separator,-s", c.importSeparator, separatorHelp)->check(separatorCheck())->type_name("CHAR");
  // Becomes TextRule::exported in importAsChosen, whereas --force goes straight into the
  // ImportOptions.
  cmd->add_flag("--from-export", c.fromExport,
                "the rows are a kvtool export: every glyph is the byte it stands for (control bytes and "
                "255 too), and texts, line names and names twice are taken as the program loads them, so "
                "that the database is the one exported, byte for byte");
  cmd->add_flag("--force", c.im.force,
                "replace an existing database (crash-safe, as the program saves; a protected one needs its "
                "password and keeps it)");
  cmd->add_option("--password-file", c.im.passwordFile, passwordHelp)->type_name("FILE");
  return cmd;
}

// All but the format goes directly into FindOptions; run translates the format, as there are no
// combinations to refuse.
CLI::App* addFind(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand(
      "find", "print the records whose name line begins with TEXT (the program's search); exit 0 found, 1 none, 2 error");
  cmd->add_option("NAME", c.fi.name, nameHelp)->required();
  cmd->add_option("TEXT", c.fi.text, "the text searched for")->required();
  cmd->add_option("--line,-l", c.fi.line, "search this line: 1 to 8 as the program's line keys, or a line name")
      ->type_name("N|LINENAME");
  cmd->add_flag("--contains,-c", c.fi.contains, "TEXT anywhere in the line, not only at its start");
  cmd->add_flag("--ignore-case,-i", c.fi.ignoreCase, "ignore the case of letters and umlauts");
  cmd->add_option("--format,-f", c.findFormat, "text (the default: LINENAME: TEXT, a blank line between records), "
                                               "csv or json")
      ->check(CLI::IsMember(findLayouts, CLI::ignore_case).description(""))
      ->type_name("text|csv|json");
  cmd->add_option("--password-file", c.fi.passwordFile, passwordHelp)->type_name("FILE");
  return cmd;
}

CLI::App* addCheck(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand(
      "check", "why the program would refuse a database file, and notes on what it takes but would not write, "
               "each with its line number; exit 0 it loads, 1 it refuses, 2 not read");
  cmd->add_option("NAME", c.checkName, nameHelp)->required();
  return cmd;
}

// The command line parsed: -1 to go on, else the exit status (help, version, a usage error).
int parseArguments(CLI::App& app, int argc, char** argv, std::span<const CLI::App* const> subcommands) {
  // CLI11 would say "A subcommand is required" of any first word it does not know.
  if (std::string why = unknownFirstWord(argc, argv, subcommands); !why.empty()) {
    writeMessage("kvtool: %s (kvtool --help)", why.c_str());
    return 2;
  }
  // CLI11 reports help and version as exceptions derived from ParseError. Their handlers must come
  // before the general one, or `kvtool --help` would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // exit prints the text and returns CLI11's status for it, 0 for help; written replaces that
    // with 2 when the output fails.
    return written(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return written(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return written(app.exit(e));
  } catch (const CLI::ParseError& e) {
    // Points to the nearest help: `kvtool find` without its arguments names "kvtool find --help",
    // an error outside any subcommand the general one.
    std::string help = "kvtool --help";
    for (const CLI::App* sub : subcommands) {
      if (sub->parsed()) help = "kvtool " + sub->get_name() + " --help";
    }
    writeMessage("kvtool: %s (%s)", e.what(), help.c_str());
    return 2;
  }
  return -1;
}

// Memory that runs out is a failure of the database at hand, with the subcommand's exit code
// for one: nothing was written (an export or import replaces its file only when whole).
int inMemory(const std::string& name, int failed, const std::function<int()>& subcommand) {
  // Only bad_alloc is caught here, where the database's name and the right exit code are known;
  // other exceptions go on to main. The code is 1 for export and import, but 2 for find and check,
  // where 1 is already an answer.
  try {
    return subcommand();
  } catch (const std::bad_alloc&) {
    writeMessage("kvtool: %s: not enough memory", name.c_str());
    return failed;
  }
}

int exportAsChosen(Choices& c) {
  c.ex.layout = exportLayouts.at(lower(c.exportFormat));
  if (!c.exportSeparator.empty()) {
    // A separator goes with csv, or with tsv when it is the tab itself: `-f tsv -s tab` passes,
    // `-f tsv -s ,` and `-f json -s tab` exit with 2.
    const Separated s = separators.at(lower(c.exportSeparator));
    if (c.ex.layout != Layout::csv && !(c.ex.layout == Layout::tsv && s == Separated::tsv)) {
      writeMessage("kvtool: --separator is for csv (kvtool export --help)");
      return 2;
    }
    // Csv with tabs is the tsv layout, so layout and separator are kept in agreement.
    if (s == Separated::tsv) c.ex.layout = Layout::tsv;
    c.ex.separator = s;
  }
  return inMemory(c.ex.name, 1, [&] { return runExport(c.ex); });
}

int importAsChosen(Choices& c) {
  ImportOptions& im = c.im;
  // Both would read the same descriptor, and the password's line would be taken from the rows or
  // the other way round.
  if (im.file == "-" && im.passwordFile == "-") {
    writeMessage("kvtool: the rows and the password cannot both come from standard input (kvtool import --help)");
    return 2;
  }
  // A given --format wins over the file's extension, and a given separator below wins over both.
  im.rules.format = c.importFormat.empty() ? formatOfFile(im.file) : importFormats.at(lower(c.importFormat));
  if (!c.importSeparator.empty()) {
    const Separated s = separators.at(lower(c.importSeparator));
    // Only an explicit tsv conflicts. `-f csv -s tab` reads tabs, and cards.tsv with `-s ';'`
    // reads semicolons, since there tsv was merely concluded from the name.
    if (!c.importFormat.empty() && im.rules.format != s && im.rules.format == Separated::tsv) {
      writeMessage("kvtool: --format tsv and --separator name different separators (kvtool import --help)");
      return 2;
    }
    im.rules.format = s;
  }
  if (c.fromExport) im.rules.text = TextRule::exported;
  return inMemory(im.name, 1, [&] { return runImport(im); });
}

// Declares the options, parses, checks the environment's settings, then runs one subcommand.
// Parsing comes before the settings so that help and version work even when a setting is refused.
int run(int argc, char** argv) {
  CLI::App app{"kvtool: KARVENTO's card-index databases in and out, for scripts and other tools.", "kvtool"};
  app.set_version_flag("--version,-V", "kvtool " KARVENTO_VERSION);
  // Exactly one subcommand is required, which the last return of this function relies on.
  app.require_subcommand(1);
  app.footer(
      "Exit: 0 done (find: something matched; check: the program loads the file),\n"
      "1 failed (find: nothing matched; check: the program refuses the file),\n"
      "2 a usage error (find and check: any error). `kvtool SUBCOMMAND --help` tells more.");
  Choices c;
  CLI::App* const exportCmd = addExport(app, c);
  CLI::App* const importCmd = addImport(app, c);
  CLI::App* const findCmd = addFind(app, c);
  CLI::App* const checkCmd = addCheck(app, c);
  // Positional arguments lose their type name, so the help shows a bare NAME rather than NAME
  // TEXT.
  for (CLI::App* sub : {exportCmd, importCmd, findCmd, checkCmd}) {
    for (CLI::Option* o : sub->get_options()) {
      if (o->get_positional()) o->type_name("");
    }
  }
  const CLI::App* const subcommands[] = {exportCmd, importCmd, findCmd, checkCmd};
  if (int status = parseArguments(app, argc, argv, subcommands); status >= 0) return status;

  // The program's own settings, read as the program reads them: a form it does not take stops
  // kvtool as it stops the program.
  if (const DiskSettings settings = settingsFromEnvironment(); !settings.refused.empty()) {
    // Every refused setting is told before stopping, so that they can be corrected in one go.
    for (const std::string& why : settings.refused) writeMessage("kvtool: %s", why.c_str());
    return 2;
  }
  if (exportCmd->parsed()) return exportAsChosen(c);
  if (importCmd->parsed()) return importAsChosen(c);
  if (findCmd->parsed()) {
    c.fi.layout = findLayouts.at(lower(c.findFormat));
    return inMemory(c.fi.name, 2, [&] { return runFind(c.fi); });
  }
  // One subcommand must have been parsed and the other three are ruled out, so this is check.
  return inMemory(c.checkName, 2, [&] { return runCheck(c.checkName); });
}

}  // namespace

int main(int argc, char** argv) {
  // An import or export ended by SIGINT, SIGTERM or SIGHUP takes its temporary file with it.
  removeUnfinishedWriteOnSignals();
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    // Out of memory, mostly: an error, whatever the subcommand.
    writeMessage("kvtool: %s", e.what());
    return 2;
  }
}

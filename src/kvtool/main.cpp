// kvtool: KARVENTO's databases for scripts and other tools. Options and help through CLI11;
// every failure is one line on stderr; a usage error exits with 2.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <string>

#include "kvtool/check.h"
#include "kvtool/export.h"
#include "kvtool/find.h"
#include "kvtool/import.h"
#include "platform/message.h"

namespace {

const char* const nameHelp =
    "database: a name as the program takes it (D:\\ADRESSEN, drives from KARVENTO_DRIVES, case-blind, "
    ".kvt added), or a host path ending in .kvt";
const char* const passwordHelp =
    "read a protected database's password from the first line of FILE (else it is asked on the terminal, "
    "without echo; never from the command line)";

Separated formatOfFile(const std::string& file) {
  auto dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  return ext == "tsv" || ext == "tab" ? Separated::tsv : Separated::csv;
}

int run(int argc, char** argv) {
  CLI::App app{"kvtool: KARVENTO's card-index databases in and out, for scripts and other tools.", "kvtool"};
  app.set_version_flag("--version", "kvtool " KARVENTO_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit: 0 done (find: something matched; check: sound), 1 failed (find: nothing matched; check: problems),\n"
      "2 a usage error (find and check: any error). `kvtool SUBCOMMAND --help` tells more.");

  const std::map<std::string, Layout> exportLayouts = {
      {"csv", Layout::csv}, {"tsv", Layout::tsv}, {"json", Layout::json}, {"rec", Layout::rec}};
  const std::map<std::string, Layout> findLayouts = {{"text", Layout::text}, {"csv", Layout::csv}, {"json", Layout::json}};
  const std::map<std::string, Separated> importFormats = {{"csv", Separated::csv}, {"tsv", Separated::tsv}};

  ExportOptions ex;
  std::string exportFormat = "csv";
  CLI::App* exportCmd = app.add_subcommand("export", "write every record in name order, in UTF-8");
  exportCmd->add_option("NAME", ex.name, nameHelp)->required();
  exportCmd->add_option("--format,-f", exportFormat, "csv (RFC 4180, a header of line names; the default), tsv, "
                                                     "json (an array of objects keyed by line name) or rec (recutils)")
      ->check(CLI::IsMember(exportLayouts, CLI::ignore_case).description(""))
      ->type_name("csv|tsv|json|rec");
  exportCmd->add_option("--output,-o", ex.output, "write to FILE instead of standard output")->type_name("FILE");
  exportCmd->add_option("--password-file", ex.passwordFile, passwordHelp)->type_name("FILE");

  ImportOptions im;
  std::string importFormat;
  CLI::App* importCmd = app.add_subcommand(
      "import", "make NAME.kvt from a CSV or TSV file with a header row of 2 to 8 line names; all or nothing");
  importCmd->add_option("NAME", im.name, nameHelp)->required();
  importCmd->add_option("FILE", im.file, "the CSV or TSV file; - is standard input")->required();
  importCmd->add_option("--format,-f", importFormat, "csv or tsv (default: tsv for FILE.tsv, else csv)")
      ->check(CLI::IsMember(importFormats, CLI::ignore_case).description(""))
      ->type_name("csv|tsv");
  importCmd->add_flag("--force", im.force,
                      "replace an existing database (crash-safe, as the program saves; a protected one needs its "
                      "password and keeps it)");
  importCmd->add_option("--password-file", im.passwordFile, passwordHelp)->type_name("FILE");

  FindOptions fi;
  std::string findFormat = "text";
  CLI::App* findCmd = app.add_subcommand(
      "find", "print the records whose name line begins with TEXT (the program's search); exit 0 found, 1 none, 2 error");
  findCmd->add_option("NAME", fi.name, nameHelp)->required();
  findCmd->add_option("TEXT", fi.text, "the text searched for")->required();
  findCmd->add_option("--line,-l", fi.line, "search this line: 1 to 8 as the program's line keys, or a line name")
      ->type_name("N|LINENAME");
  findCmd->add_flag("--contains,-c", fi.contains, "TEXT anywhere in the line, not only at its start");
  findCmd->add_flag("--ignore-case,-i", fi.ignoreCase, "ignore the case of letters and umlauts");
  findCmd->add_option("--format,-f", findFormat, "text (the default: LINENAME: TEXT, a blank line between records), "
                                                 "csv or json")
      ->check(CLI::IsMember(findLayouts, CLI::ignore_case).description(""))
      ->type_name("text|csv|json");
  findCmd->add_option("--password-file", fi.passwordFile, passwordHelp)->type_name("FILE");

  std::string checkName;
  CLI::App* checkCmd = app.add_subcommand(
      "check", "why the program would refuse a database file, and notes on what it takes but would not write, "
                 "each with its line number; exit 0 it loads, 1 it refuses, 2 not read");
  checkCmd->add_option("NAME", checkName, nameHelp)->required();
  for (CLI::App* sub : {exportCmd, importCmd, findCmd, checkCmd}) {
    for (CLI::Option* o : sub->get_options()) {
      if (o->get_positional()) o->type_name("");
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    writeMessage("kvtool: %s (kvtool --help)", e.what());
    return 2;
  }

  auto lower = [](std::string s) { return CLI::detail::to_lower(std::move(s)); };
  if (exportCmd->parsed()) {
    ex.layout = exportLayouts.at(lower(exportFormat));
    return runExport(ex);
  }
  if (importCmd->parsed()) {
    im.format = importFormat.empty() ? formatOfFile(im.file) : importFormats.at(lower(importFormat));
    return runImport(im);
  }
  if (findCmd->parsed()) {
    fi.layout = findLayouts.at(lower(findFormat));
    return runFind(fi);
  }
  return runCheck(checkName);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    // Out of memory, mostly: an error, whatever the subcommand.
    writeMessage("kvtool: %s", e.what());
    return 2;
  }
}

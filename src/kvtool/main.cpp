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
#include "kvtool/command_line_words.h"
#include "kvtool/export.h"
#include "kvtool/find.h"
#include "kvtool/import.h"
#include "kvtool/import_formats.h"
#include "kvtool/restore.h"
#include "platform/charset.h"
#include "platform/message.h"
#include "platform/settings.h"
#include "platform/translate.h"
#include "platform/unfinished_write.h"

namespace {

// N_ only marks the text for translation; _() is applied where an option is added, because
// startTranslations() runs in main, after this constant has been set.
const char* const nameHelp =
    N_("database: a name as the program takes it (D:\\ADRESSEN, drives from KARVENTO_DRIVES, case-blind, "
       ".kvt added), or a host path ending in .kvt");
const char* const passwordHelp =
    N_("read a protected database's password from the first line of FILE, - for standard input (else it is asked "
       "on the terminal, without echo; never from the command line)");

// The import's format by the file's extension: .tsv and .tab are TSV, .json, .rec, .vcf and
// .vcard their own, anything else CSV.
std::string formatOfFile(const std::string& file) {
  // Only what follows the last dot counts. "-" for standard input has none and so ends up as CSV.
  auto dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  // Setting this bit turns ASCII capitals into small letters, so "LIST.TSV" is taken as tsv.
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  if (ext == "tsv" || ext == "tab") return "tsv";
  if (ext == "json" || ext == "rec") return ext;
  if (ext == "vcf" || ext == "vcard") return "vcard";
  // Each name returned here has to be a key of importFormats, where importAsChosen looks it up.
  return "csv";
}

// The first word when it is neither a subcommand nor an option of kvtool itself: "" when it is.
std::string unknownFirstWord(int argc, char** argv, std::span<const CLI::App* const> subcommands) {
  // With no word at all there is nothing to name; the parser then reports the missing subcommand.
  if (argc < 2) return {};
  const std::string word = argv[1];
  for (const char* own : {"-h", "--help", "-V", "--version"}) {
    // These are kvtool's own options and are left to the parser.
    if (word == own) return {};
  }
  for (const CLI::App* sub : subcommands) {
    // The comparison is exact, so "Export" counts as unknown.
    if (word == sub->get_name()) return {};
  }
  return messageText(word.starts_with('-') ? _("unknown option \"%s\"; the subcommands: export, import, find, check, restore")
                                           : _("unknown subcommand \"%s\"; the subcommands: export, import, find, check, restore"),
                     word.c_str());
}

// The help or the version on standard output: a full disk or a closed pipe is no success.
int written(int status) {
  // Output may still sit in the stream or in stdout's buffer, and a write error shows only when
  // both are flushed.
  std::cout.flush();
  if (!std::cout.good() || std::fflush(stdout) != 0) {
    // A failed stream need not have set errno; EIO then stands in, so that the message never ends
    // in "Success".
    writeMessage(_("kvtool: standard output: %s"), std::strerror(errno != 0 ? errno : EIO));
    return 2;
  }
  return status;
}

// The keys are also the values that --format offers, through namesOf, so a new layout here needs
// its word in the option's help texts too.
const std::map<std::string, Layout> exportLayouts = {
    {"csv", Layout::csv},   {"tsv", Layout::tsv},     {"tab", Layout::tab},   {"json", Layout::json},
    {"rec", Layout::rec},   {"vcard", Layout::vcard}, {"ldif", Layout::ldif}};
// Apart from the export's table because the same word can mean another layout: json is an array of
// records here, not the object with "lines".
const std::map<std::string, Layout> findLayouts = {
    {"text", Layout::text}, {"csv", Layout::csv}, {"json", Layout::jsonArray}, {"mutt", Layout::mutt}};
// How a format name is read: by which reader, with which separator, and whether tabs and line ends
// are escaped instead of quoted.
struct ImportFormat {
  InputFormat input;
  Separated separated;
  bool escaped;
};
// tsv and tab share the separator and differ only in escaped. For json, rec and vcard the last two
// values just fill the struct.
const std::map<std::string, ImportFormat> importFormats = {
    {"csv", {InputFormat::separated, Separated::csv, false}},  {"tsv", {InputFormat::separated, Separated::tsv, false}},
    {"tab", {InputFormat::separated, Separated::tsv, true}},   {"json", {InputFormat::json, Separated::csv, false}},
    {"rec", {InputFormat::rec, Separated::csv, false}},        {"vcard", {InputFormat::vcard, Separated::csv, false}}};
const char* const encodingHelp =
    N_("the charset of the file: utf-8 (the default), windows-1252 (German Excel's CSV), iso-8859-1, iso-8859-15 "
       "or utf-16; a byte-order mark names UTF-8 or UTF-16 itself");
const char* const mapHelp =
    N_("which line is which part of an address card, over the defaults made from the line names: LINE=FIELD,... "
       "with LINE a line name or number and FIELD one of name fn n.family n.given n.additional n.prefix n.suffix "
       "org title adr.street adr.code adr.locality adr.region adr.country tel tel.home tel.work tel.cell tel.fax "
       "email url note bday, or - for a NOTE that begins with the line's name");
// A tab can be given as the character itself or as the word, which is easier to type in a shell.
const std::map<std::string, Separated> separators = {
    {",", Separated::csv}, {";", Separated::semicolon}, {"\t", Separated::tsv}, {"tab", Separated::tsv}};
const char* const separatorHelp =
    N_("the separator between fields: , (the default), ; (German spreadsheets) or tab; quoting as RFC 4180");

// The tables' keys are lower case, so a chosen name goes through here before it is looked up with
// at().
std::string lower(std::string s) { return CLI::detail::to_lower(std::move(s)); }

// What the command line chose, as the subcommands take it once checked.
struct Choices {
  // The add functions bind options to these fields by reference, and the parser writes into them,
  // so the object has to stay in place until the parse is over.
  ExportOptions ex;
  // Names of formats, separators and charsets stay text until the parse is done; exportAsChosen
  // and importAsChosen then turn them into values. An empty string means the option was not given.
  std::string exportFormat = "csv";
  std::string exportSeparator;
  std::string exportEncoding;
  ImportOptions im;
  InputChoice input;
  // Empty by default, unlike the export's format, so that the file's extension can decide.
  std::string importFormat;
  std::string importSeparator;
  std::string importEncoding;
  bool fromExport = false;
  bool lenient = false;
  FindOptions fi;
  std::string findFormat = "text";
  std::string checkName;
  std::string restoreName;
  // 0 stands for no number given.
  std::int64_t restoreNumber = 0;
};

// The names of a table, for oneOf.
template <typename Value>
std::vector<std::string> namesOf(const std::map<std::string, Value>& table) {
  std::vector<std::string> names;
  names.reserve(table.size());
  // A std::map walks its keys in sorted order, so the names come out sorted.
  for (const auto& entry : table) names.push_back(entry.first);
  return names;
}

CLI::Validator encodingCheck() {
  return CLI::Validator(
      [](std::string& s) -> std::string {
        // CLI11 takes an empty string as valid and any other as the error to show.
        return charsetNamed(s) ? ""
                               : messageText(_("\"%s\" is none; kvtool takes %s"), s.c_str(),
                                             _("utf-8, windows-1252, iso-8859-1, iso-8859-15 or utf-16"));
      },
      "", "");
}

// IsMember would list the members escaped and run together: {\t,,,;,tab}.
CLI::Validator separatorCheck() { return oneOf(namesOf(separators), _(", ; or tab")); }

// Declares export's options and binds them to the choices. Rules that span several options, such
// as --bom with a charset, are checked afterwards in exportAsChosen.
CLI::App* addExport(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand("export", _("write every record in name order, in UTF-8"));
  translateSubcommandHelp(*cmd);
  cmd->add_option(_("NAME"), c.ex.name, _(nameHelp))->required();
  cmd->add_option("--format,-f", c.exportFormat, _("csv (RFC 4180, a header of line names; the default), tsv "
                                                   "(the same with tabs, quoted as Python's excel-tab and sqlite3's "
                                                   ".mode tabs read it), tab (tabs without quoting, \\t \\n \\\\ "
                                                   "escaped as PostgreSQL's COPY and jq's @tsv write them), json "
                                                   "(an object of the line names and the records keyed by them), rec "
                                                   "(recutils; a text ending in a backslash is refused), vcard "
                                                   "(vCard 4.0, one card a record) or ldif (inetOrgPerson entries)"))
      ->check(oneOf(namesOf(exportLayouts), _("csv, tsv, tab, json, rec, vcard or ldif")))
      ->type_name("csv|tsv|tab|json|rec|vcard|ldif");
  cmd->add_option("--separator,-s", c.exportSeparator, _(separatorHelp))->check(separatorCheck())->type_name(_("CHAR"));
  // The shared help text is put into a sentence of its own, since export limits the option to the
  // separated formats.
  cmd->add_option("--encoding,-e", c.exportEncoding, messageText(_("%s; csv, tsv and tab only"), _(encodingHelp)))
      ->check(encodingCheck())
      ->type_name(_("CHARSET"));
  cmd->add_flag("--bom", c.ex.byteOrderMark, _("begin a UTF-8 file with a byte-order mark, as Excel wants it"));
  cmd->add_option("--map", c.ex.map, _(mapHelp))->type_name(_("LINE=FIELD,..."));
  cmd->add_flag("--show-map", c.ex.showMap, _("vcard and ldif: print which line goes where, and export nothing"));
  cmd->add_option("--base", c.ex.ldifBase, _("ldif: the DN the entries stand under (default ou=NAME)"))->type_name("DN");
  cmd->add_option("--output,-o", c.ex.output, _("write to FILE instead of standard output"))->type_name(_("FILE"));
  cmd->add_option("--password-file", c.ex.passwordFile, _(passwordHelp))->type_name(_("FILE"));
  return cmd;
}

// Declares import's options. Which of them exclude each other is decided in importAsChosen, once
// the format is known.
CLI::App* addImport(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand(
      "import", _("make NAME.kvt from a CSV or TSV file with a header row of 2 to 8 line names, kvtool's JSON or "
                  "rec export, or vCards; all or nothing: each refused row is told as it is found, and after 100 the "
                  "rest is not read"));
  translateSubcommandHelp(*cmd);
  cmd->add_option(_("NAME"), c.im.name, _(nameHelp))->required();
  cmd->add_option(_("FILE"), c.im.file, _("the file; - is standard input"))->required();
  cmd->add_option("--format,-f", c.importFormat, _("csv, tsv, tab, json, rec or vcard (default by FILE's "
                                                   "extension: .tsv, .tab, .json, .rec, .vcf, else csv); a first "
                                                   "line sep=X, as spreadsheets write it, names the separator"))
      ->check(oneOf(namesOf(importFormats), _("csv, tsv, tab, json, rec or vcard")))
      ->type_name("csv|tsv|tab|json|rec|vcard");
  cmd->add_option("--separator,-s", c.importSeparator, _(separatorHelp))->check(separatorCheck())->type_name(_("CHAR"));
  cmd->add_option("--encoding,-e", c.importEncoding, _(encodingHelp))->check(encodingCheck())->type_name(_("CHARSET"));
  cmd->add_flag("--lenient", c.lenient,
                _("take what spreadsheets bring along unseen, each change a note: a no-break space or a line end "
                  "becomes a blank, a character without any form (soft hyphen, zero-width space, emoji) is left out, "
                  "a text over 50 characters (a line name over 25) is cut"));
  cmd->add_option("--map", c.input.map,
                  messageText(_("vcard: %s; for a new database the LINEs name its lines, in order"), _(mapHelp)))
      ->type_name(_("LINE=FIELD,..."));
  // Kept as a plain flag, like --lenient; together they are refused, otherwise each selects a
  // TextRule.
  cmd->add_flag("--from-export", c.fromExport,
                _("the rows are a kvtool export: every glyph is the byte it stands for (control bytes and "
                  "255 too), and texts, line names and names twice are taken as the program loads them, so "
                  "that the database is the one exported, byte for byte"));
  cmd->add_flag("--force", c.im.force,
                _("replace an existing database (crash-safe, as the program saves; a protected one needs its "
                  "password and keeps it)"));
  cmd->add_option("--password-file", c.im.passwordFile, _(passwordHelp))->type_name(_("FILE"));
  return cmd;
}

// Declares find's options. Its layout is looked up in run, which also refuses --map for layouts
// other than mutt.
CLI::App* addFind(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand(
      "find", _("print the records whose name line begins with TEXT (the program's search); exit 0 found, 1 none, 2 "
                "error"));
  translateSubcommandHelp(*cmd);
  cmd->add_option(_("NAME"), c.fi.name, _(nameHelp))->required();
  cmd->add_option(_("TEXT"), c.fi.text, _("the text searched for"))->required();
  cmd->add_option("--line,-l", c.fi.line, _("search this line: 1 to 8 as the program's line keys, or a line name"))
      ->type_name(_("N|LINENAME"));
  cmd->add_flag("--contains,-c", c.fi.contains, _("TEXT anywhere in the line, not only at its start"));
  cmd->add_flag("--ignore-case,-i", c.fi.ignoreCase, _("ignore the case of letters and umlauts"));
  cmd->add_option("--format,-f", c.findFormat, _("text (the default: LINENAME: TEXT, a blank line between records), "
                                                 "csv, json (an array of the records) or mutt (for mutt's "
                                                 "query_command: a first line, then ADDRESS<TAB>NAME<TAB>MORE for "
                                                 "each e-mail address; exit 1 when none)"))
      ->check(oneOf(namesOf(findLayouts), _("text, csv, json or mutt")))
      ->type_name("text|csv|json|mutt");
  cmd->add_option("--map", c.fi.map, messageText(_("mutt: %s"), _(mapHelp)))->type_name(_("LINE=FIELD,..."));
  cmd->add_option("--password-file", c.fi.passwordFile, _(passwordHelp))->type_name(_("FILE"));
  return cmd;
}

// Takes nothing but the database's name, so there is nothing to check between the parse and
// runCheck.
CLI::App* addCheck(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand(
      "check", _("why the program would refuse a database file, and notes on what it takes but would not write, "
                 "each with its line number; exit 0 it loads, 1 it refuses, 2 not read"));
  translateSubcommandHelp(*cmd);
  cmd->add_option(_("NAME"), c.checkName, _(nameHelp))->required();
  return cmd;
}

CLI::App* addRestore(CLI::App& app, Choices& c) {
  CLI::App* cmd = app.add_subcommand(
      "restore", _("put the backup of NAME.kvt that a save or import kept (NAME.kvt~) back in its place; the two "
                   "swap names, so the file it replaces stays as that backup; never while a run holds the file"));
  translateSubcommandHelp(*cmd);
  cmd->add_option(_("NAME"), c.restoreName, _(nameHelp))->required();
  // Without the option the field keeps its 0, which is handed to runRestore as it is.
  cmd->add_option("--number,-n", c.restoreNumber,
                  _("the numbered backup NAME.kvt.~N~ (default: NAME.kvt~, or the newest numbered one)"))
      ->check(positiveNumber())
      ->type_name("N");
  return cmd;
}

// The command line parsed: -1 to go on, else the exit status (help, version, a usage error).
int parseArguments(CLI::App& app, int argc, char** argv, std::span<const CLI::App* const> subcommands) {
  // CLI11 would say "A subcommand is required" of any first word it does not know.
  if (std::string why = unknownFirstWord(argc, argv, subcommands); !why.empty()) {
    // Told in kvtool's own words before CLI11 sees the command line.
    writeMessage("kvtool: %s (kvtool --help)", why.c_str());
    return 2;
  }
  try {
    // CLI11 throws for help and version as well. Those types derive from ParseError, so they are
    // caught ahead of it; otherwise a request for help would end as a usage error with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // exit() prints the text and gives the status, which written() keeps only if the output really
    // got out.
    return written(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return written(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return written(app.exit(e));
  } catch (const CLI::ParseError& e) {
    // Points to the help of the subcommand that was reached: a wrong option after import names
    // "kvtool import --help", an error before any subcommand the general help.
    std::string help = "kvtool --help";
    for (const CLI::App* sub : subcommands) {
      if (sub->parsed()) help = "kvtool " + sub->get_name() + " --help";
    }
    writeMessage("kvtool: %s (%s)", parseErrorText(e).c_str(), help.c_str());
    return 2;
  }
  // No exit status is negative, so run can tell this from a finished command line.
  return -1;
}

// Memory that runs out is a failure of the database at hand, with the subcommand's exit code
// for one: nothing was written (an export or import replaces its file only when whole).
int inMemory(const std::string& name, int failed, const std::function<int()>& subcommand) {
  // Only running out of memory is handled here; other exceptions pass on to main. The caller picks
  // the status: 1 for export and import, 2 for find and check, where 1 already has a meaning of
  // its own.
  try {
    return subcommand();
  } catch (const std::bad_alloc&) {
    writeMessage(_("kvtool: %s: not enough memory"), name.c_str());
    return failed;
  }
}

// Returns the status for a usage error, so that a check can report and leave in one statement.
int usage(const char* text, const char* subcommand) {
  writeMessage("kvtool: %s (kvtool %s --help)", text, subcommand);
  return 2;
}

// Turns the words chosen into export options and refuses combinations that make no sense, all
// before runExport is called.
int exportAsChosen(Choices& c) {
  c.ex.layout = exportLayouts.at(lower(c.exportFormat));
  // A copy of the layout as asked for. The separator may still change c.ex.layout below, while the
  // later checks go by what the user named.
  const Layout l = c.ex.layout;
  if (!c.exportSeparator.empty()) {
    const Separated s = separators.at(lower(c.exportSeparator));
    // csv goes with each separator, tsv only with the tab it already has: "-f tsv -s ;" is
    // refused, "-f tsv -s tab" is merely redundant.
    if (l != Layout::csv && !(l == Layout::tsv && s == Separated::tsv)) return usage(_("--separator is for csv"), "export");
    // csv with a tab is the same as tsv, so it takes that layout.
    if (s == Separated::tsv) c.ex.layout = Layout::tsv;
    c.ex.separator = s;
  }
  const bool separated = l == Layout::csv || l == Layout::tsv || l == Layout::tab;
  if (!c.exportEncoding.empty()) {
    if (!separated) return usage(_("--encoding is for csv, tsv and tab; the other formats are UTF-8 by their rules"), "export");
    // The optional holds a value, because encodingCheck has put the same text through charsetNamed
    // during the parse.
    c.ex.charset = *charsetNamed(c.exportEncoding);
  }
  // Has to follow the charset's assignment above, so that "--encoding windows-1252 --bom" is
  // caught.
  if (c.ex.byteOrderMark && (!separated || c.ex.charset != Charset::utf8)) {
    return usage(_("--bom is for a UTF-8 csv, tsv or tab (UTF-16 always has one)"), "export");
  }
  const bool cards = l == Layout::vcard || l == Layout::ldif;
  // Refused rather than ignored, so that a mapping without effect does not go unnoticed.
  if (!cards && (!c.ex.map.empty() || c.ex.showMap)) return usage(_("--map and --show-map are for vcard and ldif"), "export");
  if (l != Layout::ldif && !c.ex.ldifBase.empty()) return usage(_("--base is for ldif"), "export");
  if (c.ex.ldifBase.find_first_of("\r\n") != std::string::npos) return usage(_("--base: a DN has no line end"), "export");
  // Status 1 for lack of memory, as for an export that failed.
  return inMemory(c.ex.name, 1, [&] { return runExport(c.ex); });
}

// Settles the format first, then applies separator, charset and text rule on top of it, since what
// each option may do depends on the format.
int importAsChosen(Choices& c) {
  ImportOptions& im = c.im;
  // Standard input can be read only once, so it cannot supply both.
  if (im.file == "-" && im.passwordFile == "-") {
    writeMessage("%s", _("kvtool: the rows and the password cannot both come from standard input (kvtool import --help)"));
    return 2;
  }
  // A format given by option wins over the extension; "-f csv list.json" is read as CSV.
  const ImportFormat& format = importFormats.at(c.importFormat.empty() ? formatOfFile(im.file) : lower(c.importFormat));
  im.rules.format = format.separated;
  im.rules.escaped = format.escaped;
  c.input.format = format.input;
  // True for csv and tsv only; tab has a separator too, but a fixed one with escapes.
  const bool quoted = format.input == InputFormat::separated && !format.escaped;
  if (!c.importSeparator.empty()) {
    const Separated s = separators.at(lower(c.importSeparator));
    if (!quoted) return usage(_("--separator is for csv and tsv"), "import");
    // Only an explicit tsv conflicts with another separator. When the tsv comes merely from the
    // extension, --separator wins, and "-f csv -s tab" is read with tabs.
    if (!c.importFormat.empty() && im.rules.format != s && im.rules.format == Separated::tsv) {
      return usage(_("--format tsv and --separator name different separators"), "import");
    }
    im.rules.format = s;
  }
  if (!c.importEncoding.empty()) {
    im.rules.charset = *charsetNamed(c.importEncoding);
    // Noted apart from the charset, whose value alone would not tell a choice from the default.
    c.input.charsetGiven = true;
  }
  // One option wants the bytes exactly as exported, the other changes texts to make them fit.
  if (c.fromExport && c.lenient) return usage(_("--from-export takes the rows as they were; --lenient changes them"), "import");
  // With neither flag the rule stays at its default.
  if (c.fromExport) im.rules.text = TextRule::exported;
  if (c.lenient) im.rules.text = TextRule::lenient;
  if (!c.input.map.empty() && format.input != InputFormat::vcard) return usage(_("--map is for vcard"), "import");
  // A pointer to the choices, not a copy; they live in run until runImport has returned.
  im.input = &c.input;
  return inMemory(im.name, 1, [&] { return runImport(im); });
}

// Sets up the parser, reads the command line, checks the environment's settings and then runs the
// one subcommand chosen. Returns the process's exit status.
int run(int argc, char** argv) {
  CLI::App app{_("kvtool: KARVENTO's card-index databases in and out, for scripts and other tools."), "kvtool"};
  translateHelp(app);
  app.set_version_flag("--version,-V", "kvtool " KARVENTO_VERSION, _("print the version and exit"));
  // Exactly one subcommand is needed, which the dispatch at the end relies on.
  app.require_subcommand(1);
  app.footer(
      _("Exit: 0 done (find: something matched; check: the program loads the file),\n"
        "1 failed (find: nothing matched; check: the program refuses the file),\n"
        "2 a usage error (find and check: any error). `kvtool SUBCOMMAND --help` tells more."));
  // Has to exist before the options are added, since they refer to its fields.
  Choices c;
  CLI::App* const exportCmd = addExport(app, c);
  CLI::App* const importCmd = addImport(app, c);
  CLI::App* const findCmd = addFind(app, c);
  CLI::App* const checkCmd = addCheck(app, c);
  CLI::App* const restoreCmd = addRestore(app, c);
  for (CLI::App* sub : {exportCmd, importCmd, findCmd, checkCmd, restoreCmd}) {
    for (CLI::Option* o : sub->get_options()) {
      // A positional argument's name says enough; without this the help would show a type such as
      // TEXT after it.
      if (o->get_positional()) o->type_name("");
    }
  }
  const CLI::App* const subcommands[] = {exportCmd, importCmd, findCmd, checkCmd, restoreCmd};
  // Help, version and usage errors end here, before the settings are looked at, so help can be had
  // even with a setting that is refused.
  if (int status = parseArguments(app, argc, argv, subcommands); status >= 0) return status;

  // The program's own settings, read as the program reads them: a form it does not take stops
  // kvtool as it stops the program.
  if (const DiskSettings settings = settingsFromEnvironment(); !settings.refused.empty()) {
    // Every refused setting is told before leaving, not just the first.
    for (const std::string& why : settings.refused) writeMessage("kvtool: %s", why.c_str());
    return 2;
  }
  if (exportCmd->parsed()) return exportAsChosen(c);
  if (importCmd->parsed()) return importAsChosen(c);
  // Not wrapped in inMemory: lack of memory here reaches main and gives status 2.
  if (restoreCmd->parsed()) return runRestore(c.restoreName, c.restoreNumber);
  if (findCmd->parsed()) {
    c.fi.layout = findLayouts.at(lower(c.findFormat));
    // The map says which line is which part of a card, and mutt is the one layout here that takes
    // it.
    if (!c.fi.map.empty() && c.fi.layout != Layout::mutt) return usage(_("--map is for mutt"), "find");
    // 2 for lack of memory, because find uses 1 for "nothing matched".
    return inMemory(c.fi.name, 2, [&] { return runFind(c.fi); });
  }
  // Exactly one subcommand was parsed and the other four are ruled out, so this is check.
  return inMemory(c.checkName, 2, [&] { return runCheck(c.checkName); });
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, because run already translates texts while it builds the options.
  startTranslations();
  // An import or export ended by SIGINT, SIGTERM or SIGHUP takes its temporary file with it.
  removeUnfinishedWriteOnSignals();
  try {
    // What run returns is the exit status; exceptions that inMemory did not turn into one end in
    // the handlers below. bad_alloc has its own, placed ahead of std::exception, from which it
    // derives.
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // An error, whatever the subcommand.
    writeMessage("%s", _("kvtool: not enough memory"));
    return 2;
  } catch (const std::exception& e) {
    // The C++ library's own words, in English.
    writeMessage("kvtool: %s", e.what());
    return 2;
  }
}

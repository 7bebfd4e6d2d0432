#pragma once
#include "kvtool/layer.h"

// kvtool's command line in the user's language. CLI11 writes the help and finds the usage
// errors; its own English words ("Usage", "OPTIONS", "is required") come through here.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

// The help's own words for app and for every subcommand added to it afterwards: the labels of
// the formatter, the groups of options and subcommands, the help flag.
void translateHelp(CLI::App& app);
// For a subcommand: its help flag in the group of the others (CLI11 makes it before the
// subcommand takes the group from its parent).
void translateSubcommandHelp(CLI::App& subcommand);

// A usage error that CLI11 found, as kvtool says it: a missing argument, one too many, an
// option without its value or given twice, a flag with a value. Errors that kvtool's options
// cannot meet (requires, excludes, configuration files) keep CLI11's English.
std::string parseErrorText(const CLI::ParseError& error);

// A value out of a list of names, case-blind; refused as "\"X\" is none; kvtool takes LIST",
// with the list as the user reads it ("csv, tsv or tab").
CLI::Validator oneOf(std::vector<std::string> names, const std::string& list);
// A whole number from 1 up.
CLI::Validator positiveNumber();

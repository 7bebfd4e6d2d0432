#pragma once
// The printer log: what print commands say on their standard error, between lines of ours.
// Written only in a directory of the user's alone, and only to a regular file of the user's,
// never through a link, never waiting (a FIFO planted there has no reader), so that neither
// another user's file nor a pipe receives what the commands say. Printing never fails nor
// waits for it.
#include <string>

// The log at `log` (a host path; "" for none), opened for appending; -1 when there is none such.
int openPrinterLog(const std::string& log);
// A line of ours in the log. Nothing is lost but the line when the log cannot be written.
void appendToPrinterLog(const std::string& log, const std::string& line);
// Where a command's standard error goes: the log, after a line with the time and the command,
// else /dev/null. -1 when neither opens.
int openCommandLog(const std::string& log, const std::string& command);

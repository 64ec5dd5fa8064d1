#pragma once

#include <QtGlobal>
#include <string>

class QMessageLogContext;
class QString;

// The log file: the support folder's "OstranaLog.Txt", rewritten at every
// start. Standard output is redirected into it, so printed text lands there
// too. Program entry opens it first and closes it last.

// The support folder, a separator and "OstranaLog.Txt" (UTF-8), computed
// anew; empty without a support folder.
std::string GetStandardLogFileFullPath();
// The same, computed once per process.
std::string GetLogFileFullPath();

// Creates the support folder, opens the log (truncated) as standard output and
// installs messageOutput; nothing while a log is open. The file is made with
// the user's own permissions, and a link at its place is not followed: then
// no log opens and messages reach standard error only.
void CreateLog();
// Flushes and closes the log, gives standard output its former target back
// and restores Qt's default message handling.
void CloseLog();
// Part of the operations this class offers; only the tests call it today.
bool LogIsOpen();

// Writes each message as Latin-1 ("?" for any other character) and a line
// feed to standard output and standard error, then flushes the log.
void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);

#pragma once

#include <QString>

// Writes a crash log when the program dies of a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT), for the crash reporter to offer at the next start.
//
// Everything the handler needs (the folder, the header text) is prepared by
// install(); the handler itself only makes system calls that are safe in a
// signal handler. It writes "<executable>_<YYYY-MM-DD-HHMMSS>.crash" (UTC) into
// crashReportsFolder() with mode 0600, holding the header ("Version: <short>
// (<build>)" among it), "Date/Time:", "Exception Type:", "Application Specific
// Information:" with the text of the last qFatal (else the signal's
// description) and "Backtrace:", then lets the signal kill the program as it
// would have without the handler. The handlers run on an alternate stack, so a
// stack overflow of the main thread is written too.
class QCCrashLogWriter {
public:
    QCCrashLogWriter() = delete;

    // Prepares the folder (created 0700) and the header from the program's
    // information keys, and installs the handlers and a message handler that
    // keeps qFatal's text (the one installed before is still called). Call it
    // as early as possible, once the information keys are set; a second call
    // prepares the header again with the keys as they are then.
    static void install(const QString &executableName);
    static bool isInstalled();

    // Where crash logs are kept: "<data folder>/Quenlo/Cordwyn/CrashReports".
    static QString crashReportsFolder();
};

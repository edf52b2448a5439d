#pragma once

#include <QDateTime>
#include <QString>

// The program's recent log lines for problem reports. Our own log file stands
// in for the system log: it holds only this program's entries, each a line
// "LEVEL - YYYY-MM-DD HH:MM:SS message" (local time) that may go on over more
// lines, and ends with an empty line.
class QCConsoleLogFetcher {
public:
    QCConsoleLogFetcher() = delete;

    // At most this much of the log's end is read (the backup's end first when
    // the current file is shorter).
    static constexpr qint64 MaximumBytesRead = 1024 * 1024;

    // The log file of the application: the shared logger's file when one is
    // set, else "Cordwyn.log" in the data folder. Main thread (it asks the logger).
    static QString logFilePathForApplication(const QString &name);

    // The entries of `logPath` (and of its "_2" backup) stamped at or after
    // `since` and before `before` (a null date is no bound), oldest first, each
    // whole with its continuation lines and ending in "\n"; empty when none.
    // `since` counts from the start of its second, as entries are stamped to the second.
    // Any thread.
    static QString readConsoleLog(const QString &logPath, const QDateTime &since, const QDateTime &before);

    // readConsoleLog of the application's log file. Main thread.
    static QString readConsoleLogForApplication(const QString &name, const QDateTime &since, const QDateTime &before);
};

/*
 * Cuts the end of a log file and its backup into whole entries and keeps those inside a time span.
 * The two tails are joined oldest first and split into lines; a line that matches entryStart()
 * opens an entry, and its stamp decides for the lines that follow it too. Apart from the compiled
 * pattern nothing is kept between calls.
 */
#include "reporting/QCConsoleLogFetcher.h"

#include "foundation/QCLogger.h"
#include "platform/Places.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The end of a file, at most `limit` bytes, starting at a line's beginning.
QByteArray readTail(const QString &path, qint64 limit)
{
    if (limit <= 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= limit)
        return file.read(limit);
    if (!file.seek(size - limit))
        return {};
    QByteArray bytes = file.read(limit);
    // The first line was cut: drop it.
    const qsizetype newline = bytes.indexOf('\n');
    // A tail without a newline is a piece of one long line, so nothing whole is left to return.
    return newline < 0 ? QByteArray() : bytes.mid(newline + 1);
}

const QRegularExpression &entryStart()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:DEBUG|ERROR|FATAL|LEVEL -?\\d+) - (\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})(?: |$)"));
    return pattern;
}

} // namespace

QString QCConsoleLogFetcher::logFilePathForApplication(const QString &)
{
    const QString current = QCLogger::sharedLogger().logFilePath();
    return current.isEmpty() ? Places::logFilePath(QStringLiteral("Cordwyn.log")) : current;
}

QString QCConsoleLogFetcher::readConsoleLogForApplication(const QString &name, const QDateTime &since, const QDateTime &before)
{
    return readConsoleLog(logFilePathForApplication(name), since, before);
}

QString QCConsoleLogFetcher::readConsoleLog(const QString &logPath, const QDateTime &since, const QDateTime &before)
{
    if (logPath.isEmpty())
        return {};
    const QByteArray current = readTail(logPath, MaximumBytesRead);
    // The backup gets what the current file left of the limit: 300 KiB read there leaves 724 KiB
    // here.
    QByteArray bytes = readTail(QCLogger::backupPath(logPath), MaximumBytesRead - current.size());
    // Without this newline the backup's last line would run into the current file's first, whose
    // entry start would then go unseen.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += '\n';
    bytes += current;

    // Entries are stamped to the second: an entry of the second `since` falls in counts.
    const QDateTime from = since.isNull() ? since : QDateTime::fromSecsSinceEpoch(since.toSecsSinceEpoch());

    QString result;
    QStringList entry;
    bool keep = false;
    const auto flush = [&] {
        while (!entry.isEmpty() && entry.last().isEmpty())
            entry.removeLast();
        if (keep && !entry.isEmpty())
            result += entry.join(QLatin1Char('\n')) + QLatin1Char('\n');
        entry.clear();
        keep = false;
    };
    // Lines before the first entry start find `entry` empty and are dropped, as they have no stamp
    // to judge them by.
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entryStart().match(line);
        if (match.hasMatch()) {
            flush();
            const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
            const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
            const QDateTime stamp(date, time);
            // With bounds 10:00:00 and 10:02:00, the stamp 10:01:59 is kept and 10:02:00 is not.
            // An impossible date such as month 13 drops the entry.
            keep = stamp.isValid() && (from.isNull() || stamp >= from) && (before.isNull() || stamp < before);
            entry << line;
        } else if (!entry.isEmpty()) {
            // A continuation of a message that spans lines (or the empty line that ends it).
            entry << line;
        }
    }
    // No entry start follows the last entry, so it has to be flushed here.
    flush();
    return result;
}

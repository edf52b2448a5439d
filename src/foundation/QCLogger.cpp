/*
 * Filters messages by level, turns the rest into stamped lines and writes them to a log file, or
 * to standard output while no path is set. logMessage() copies level and path under the state
 * lock, lets go of it, and hands the line to appendToFile(), which does its file work under the
 * print lock. The two locks are not held together, so slow output does not block the getters.
 * Stored setters change the field first and then save it into one settings dictionary, from which
 * the constructor takes level and revert time on the next run.
 */
#include "foundation/QCLogger.h"

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
QCLogger *g_logger = nullptr;

// Goes by the stored type, not by convertibility: a string such as "5000" is refused, and
// sizeLimit() moves on to its next source.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The first source holding a number wins, even when that number is 0 or negative; appendToFile()
// gives both a meaning.
qint64 sizeLimit()
{
    const QVariant fromDefaults = UserDefaults::standard().objectForKey(QCLogFileMaximumSizeLimitKey);
    if (isNumber(fromDefaults))
        return fromDefaults.toLongLong();
    const QVariant fromInfo = BundleInfo::value(QCLogFileMaximumSizeLimitKey);
    if (isNumber(fromInfo))
        return fromInfo.toLongLong();
    return QCLogger::DefaultMaximumSize;
}
} // namespace

QCLogger &QCLogger::sharedLogger()
{
    if (!g_logger) {
        g_logger = new QCLogger;
        SingletonRegistry::registerReset(&QCLogger::resetSharedLogger);
    }
    return *g_logger;
}

// References handed out by sharedLogger() dangle after this; the next call there builds a new
// logger and registers the reset again.
void QCLogger::resetSharedLogger()
{
    delete g_logger;
    g_logger = nullptr;
}

// The setters save what they are given, so defaults chosen here are in the settings dictionary
// once construction ends.
QCLogger::QCLogger()
{
    const QVariantMap settings = UserDefaults::standard().dictionaryForKey(QCLoggerSettingsKey);
    const QVariant storedLevel = settings.value(kQCLoggerSettingsLogLevelKey);
    if (storedLevel.isValid()) {
        setLogLevel(storedLevel.toDouble());
    } else {
        // First run: the level set in this run reverts after the revert time.
        setLogLevel(DefaultLogLevel);
        // Only this branch sets the date. With a stored level it stays invalid, and logMessage()
        // then leaves the level alone.
        setLastLogLevelSetDate(Clock::now());
    }
    const QVariant revert = settings.value(kQCLoggerSettingsLogLevelRevertTimeKey);
    setLogLevelRevertTime(revert.isValid() ? revert.toInt() : DefaultRevertTime);
    // The limit is worked out afresh at each start; the size saved in the settings dictionary is
    // overwritten, not read.
    setMaximumSize(sizeLimit());
}

void QCLogger::storeSetting(const QString &key, const QVariant &value)
{
    UserDefaults &defaults = UserDefaults::standard();
    // The whole dictionary is read, changed and written back so that the other settings survive.
    QVariantMap settings = defaults.dictionaryForKey(QCLoggerSettingsKey);
    settings.insert(key, value);
    defaults.setValue(QCLoggerSettingsKey, settings);
}

// Returns by value, so the copy is made while the lock is still held.
template <typename T>
T QCLogger::readField(const T &field) const
{
    std::lock_guard lock(m_stateLock);
    return field;
}

template <typename T>
void QCLogger::writeStoredField(T &field, const T &value, const QString &settingsKey)
{
    {
        std::lock_guard lock(m_stateLock);
        field = value;
    }
    storeSetting(settingsKey, value);
}

double QCLogger::logLevel() const { return readField(m_logLevel); }
void QCLogger::setLogLevel(double level)
{
    writeStoredField(m_logLevel, level, kQCLoggerSettingsLogLevelKey);
    // wouldLog() reads this copy without a lock; logMessage() still compares with the locked
    // field, which decides.
    m_logLevelHint.store(level, std::memory_order_relaxed);
}
qint64 QCLogger::maximumSize() const { return readField(m_logFileMaximumSize); }
void QCLogger::setMaximumSize(qint64 bytes) { writeStoredField(m_logFileMaximumSize, bytes, kQCLoggerSettingsMaximumLogFileSizeKey); }
int QCLogger::logLevelRevertTime() const { return readField(m_logLevelRevertTime); }
void QCLogger::setLogLevelRevertTime(int seconds) { writeStoredField(m_logLevelRevertTime, seconds, kQCLoggerSettingsLogLevelRevertTimeKey); }
QDateTime QCLogger::lastLogLevelSetDate() const { return readField(m_lastLogLevelSetDate); }
QString QCLogger::logFilePath() const { return readField(m_logFilePath); }

void QCLogger::setLogFilePath(const QString &path)
{
    std::lock_guard lock(m_stateLock);
    m_logFilePath = path;
}

void QCLogger::setLastLogLevelSetDate(const QDateTime &date)
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_lastLogLevelSetDate == date)
            return;
        m_lastLogLevelSetDate = date;
    }
    // An invalid date clears the field only; the saved date is kept.
    if (date.isValid())
        storeSetting(kQCLoggerSettingsLastLogLevelSetDateKey, date);
}

QString QCLogger::levelName(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("DEBUG");
    case 2:
        return QStringLiteral("ERROR");
    case 3:
        return QStringLiteral("FATAL");
    default:
        return QStringLiteral("LEVEL %1").arg(level);
    }
}

// Only the last suffix counts as the extension: "logs/app.old.log" gives "logs/app.old_2.log", and
// "logs/app" gives "logs/app_2".
QString QCLogger::backupPath(const QString &logPath)
{
    const QFileInfo info(logPath);
    const QString folder = info.path();
    const QString base = info.completeBaseName();
    const QString ext = info.suffix();
    const QString name = ext.isEmpty() ? base + QStringLiteral("_2") : base + QStringLiteral("_2.") + ext;
    return folder + QLatin1Char('/') + name;
}

void QCLogger::logMessage(const QString &message, int level)
{
    bool revert = false;
    double current;
    QString path;
    {
        std::lock_guard lock(m_stateLock);
        // The comparison is strict: with a revert time of 86400, the level still holds at 86400
        // seconds and reverts at 86401. Clearing the date makes this happen once.
        if (m_lastLogLevelSetDate.isValid()
            && m_lastLogLevelSetDate.secsTo(Clock::now()) > m_logLevelRevertTime) {
            revert = true;
            m_lastLogLevelSetDate = QDateTime(); // the settings keep the old date
        }
        current = m_logLevel;
        path = m_logFilePath;
    }
    // Must stay outside the block above: setLogLevel() takes the state lock itself, and that mutex
    // is not recursive.
    if (revert) {
        setLogLevel(DefaultLogLevel);
        current = DefaultLogLevel;
    }
    // With a level of 2.0, a message of level 1 is dropped while 2 and 3 are written.
    if (current > level)
        return;

    const QDateTime now = Clock::now();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString stamp = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    // The three-argument arg() replaces all places in one pass, so a "%1" inside the message text
    // stays as it is.
    const QString line = QStringLiteral("%1 - %2 %3").arg(levelName(level), stamp, message);

    if (path.isEmpty()) {
        std::lock_guard lock(m_printLock);
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
        return;
    }
    appendToFile(line);
}

// A reason is printed again only after a different one, or after appendToFile() has cleared
// m_lastFailure. An empty line means the message itself is not lost and needs no copy on standard
// error.
void QCLogger::reportOutputFailure(const QString &why, const QString &line)
{
    // Called under the print lock. A log that cannot be written still must not
    // swallow failures: say once why, and keep the messages on standard error.
    if (m_lastFailure != why) {
        m_lastFailure = why;
        std::fprintf(stderr, "QCLogger: %s\n", why.toLocal8Bit().constData());
    }
    if (line.isEmpty())
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

void QCLogger::appendToFile(const QString &line)
{
    // Both getters take the state lock, so they are called before the print lock is taken.
    const QString path = logFilePath();
    const qint64 limit = maximumSize();
    {
        std::lock_guard lock(m_printLock);
        QFileInfo info(path);
        if (!info.exists()) {
            QFile create(path);
            if (!create.open(QIODevice::WriteOnly | QIODevice::Append)) {
                reportOutputFailure(QStringLiteral("cannot create log file %1: %2").arg(path, create.errorString()), line);
                return;
            }
            create.close();
            // QFileInfo caches what it read; without the refresh the new file would still look
            // missing to isFile() below.
            info.refresh();
        }
        if (!info.isFile()) {
            reportOutputFailure(QStringLiteral("log path %1 is not a file").arg(path), line);
            return;
        }
        bool rotationFailed = false;
        // The size is checked before writing, so the last entry may carry the file past the limit.
        // As unsigned numbers, a limit of -1 becomes the largest value and rotation never happens,
        // while 0 rotates before each entry.
        if (static_cast<quint64>(info.size()) >= static_cast<quint64>(limit)) {
            const QString backup = backupPath(path);
            // QFile::rename() does not overwrite an existing file, so the old backup has to go
            // first.
            QFile::remove(backup);
            if (QFile::rename(path, backup)) {
                QFile create(path);
                if (create.open(QIODevice::WriteOnly))
                    create.close();
            } else {
                // The log stays where it is and keeps growing: emptying it
                // without a backup would lose what it holds.
                reportOutputFailure(QStringLiteral("cannot move log file %1 to %2").arg(path, backup), QString());
                rotationFailed = true;
            }
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            reportOutputFailure(QStringLiteral("cannot open log file %1: %2").arg(path, file.errorString()), line);
            return;
        }
        const QByteArray entry = line.toUtf8() + "\n\n";
        if (file.write(entry) != entry.size()) {
            reportOutputFailure(QStringLiteral("cannot write log file %1: %2").arg(path, file.errorString()), line);
            return;
        }
        file.close();
        // After a failed rotation the reason is remembered, or it would be printed again with each
        // further message.
        if (!rotationFailed)
            m_lastFailure.clear();
    }
    // Emitted after the print lock is released: a directly connected slot may log or call
    // clearLog(), which would otherwise deadlock.
    emit logContentsChanged();
}

QString QCLogger::logContents() const
{
    const QString path = logFilePath();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void QCLogger::clearLog()
{
    const QString path = logFilePath();
    if (!path.isEmpty()) {
        // Keeps the deletion from falling between the steps of appendToFile(), which creates the
        // file again for the next message.
        std::lock_guard lock(m_printLock);
        QFile::remove(path);
    }
    emit logContentsChanged();
}

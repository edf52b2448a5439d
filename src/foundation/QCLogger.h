#pragma once

#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

// Keys of the logger's settings dictionary, stored in the program's own
// defaults under QCLoggerSettingsKey.
inline const QString QCLoggerSettingsKey = QStringLiteral("QCLoggerSettings");
inline const QString kQCLoggerSettingsLogLevelKey = QStringLiteral("QCLoggerLogLevel");
inline const QString kQCLoggerSettingsLogLevelRevertTimeKey = QStringLiteral("QCLOggerLogLevelRevertTime");
inline const QString kQCLoggerSettingsMaximumLogFileSizeKey = QStringLiteral("QCLoggerMaximumLogFileSize");
inline const QString kQCLoggerSettingsLastLogLevelSetDateKey = QStringLiteral("QCLoggerLastLogLevelSetDate");
// Where the size limit comes from: the defaults, then the program's information keys.
inline const QString QCLogFileMaximumSizeLimitKey = QStringLiteral("QCLogFileMaximumSizeLimit");

// The one logger of a program. Messages below the current level are dropped;
// the rest are stamped with the level's name and the local time and appended to
// the log file, which is rotated into one "_2" backup at the size limit. A
// lowered level goes back to 2.0 after the revert time (one day by default).
class QCLogger : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString logContents READ logContents NOTIFY logContentsChanged)
public:
    static constexpr double DefaultLogLevel = 2.0;
    static constexpr int DefaultRevertTime = 86400;
    static constexpr qint64 DefaultMaximumSize = 10485760;

    static QCLogger &sharedLogger();
    static void resetSharedLogger();

    void logMessage(const QString &message, int level);
    // Whether a message of the level may be written: false when the current
    // level drops it for sure, so callers can skip building its text.
    bool wouldLog(int level) const { return level >= m_logLevelHint.load(std::memory_order_relaxed); }

    double logLevel() const;
    void setLogLevel(double level);
    QString logFilePath() const;
    void setLogFilePath(const QString &path);
    void setMaximumSize(qint64 bytes);
    qint64 maximumSize() const;
    void setLogLevelRevertTime(int seconds);
    int logLevelRevertTime() const;
    QDateTime lastLogLevelSetDate() const;

    // The current log file (not the backup) as UTF-8 text; a null string when it cannot be read.
    QString logContents() const;
    // Deletes the current log file (the backup stays).
    void clearLog();

    static QString levelName(int level);
    // The backup beside `logPath`: "<name>_2.<ext>" ("<name>_2" without an extension).
    static QString backupPath(const QString &logPath);

signals:
    void logContentsChanged();

private:
    QCLogger();
    void storeSetting(const QString &key, const QVariant &value);
    template <typename T>
    T readField(const T &field) const;
    // Sets a field under the state lock, then stores it in the settings dictionary.
    template <typename T>
    void writeStoredField(T &field, const T &value, const QString &settingsKey);
    void setLastLogLevelSetDate(const QDateTime &date);
    void appendToFile(const QString &entry);
    void reportOutputFailure(const QString &why, const QString &line);

    mutable std::mutex m_printLock;
    mutable std::mutex m_stateLock;
    QString m_logFilePath;
    QDateTime m_lastLogLevelSetDate;
    double m_logLevel = DefaultLogLevel;
    // m_logLevel readable without the lock (a level lowered for a while
    // counts until logMessage() puts it back).
    std::atomic<double> m_logLevelHint {DefaultLogLevel};
    int m_logLevelRevertTime = DefaultRevertTime;
    qint64 m_logFileMaximumSize = DefaultMaximumSize;
    QString m_lastFailure;
};

// Logs "<function> - <text>" at `level` through the shared logger; the text
// is not built when the level drops it.
#define QCLOG(level, text)                                                                                      \
    do {                                                                                                         \
        QCLogger &qclogLogger = QCLogger::sharedLogger();                                                        \
        if (qclogLogger.wouldLog(level))                                                                         \
            qclogLogger.logMessage(QStringLiteral("%1 - %2").arg(QLatin1String(Q_FUNC_INFO), (text)), (level)); \
    } while (false)

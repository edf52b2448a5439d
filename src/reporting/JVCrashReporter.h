#pragma once

#include "foundation/QCError.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QCScoutSumbitter;
class QDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

// Defaults keys of the crash reporter (the program's own domain).
// The modification date of the newest crash log counted (a date).
inline const QString JVCrashReporterLastCrashDateKey = QStringLiteral("JVCrashReporterLastCrashDate");
// How many crash logs were counted so far.
inline const QString JVCrashReporterNumberOfCrashesKey = QStringLiteral("JVCrashReporterNumberOfCrashes");
// When the user last sent or discarded a crash report: seconds since 1970.
inline const QString JVCrashReporterLastCrashReportDateKey = QStringLiteral("JVCrashReporterLastCrashReportDate");

// The window that sends a crash log, or general feedback, to the maker's
// tracker through QCScoutSumbitter. Three tabs: the user's own description,
// the crash log (in feedback mode the system information) and the program's
// recent log lines, which are read on a worker thread; the window shows once
// they are there. A reporter lives as long as its window: closing the window
// (Send done, Discard, Remind me later, the close box) deletes it.
// Main thread only.
class JVCrashReporter : public QObject {
    Q_OBJECT
public:
    // Texts the report is cut at and stands in for a log that cannot be read.
    static inline const QString ReportSeparator = QStringLiteral("\n\n**********\n\n");
    static inline const QString UnreadableReportText = QStringLiteral("*** Couldn't read Report ***");
    // The most of a crash log that is read.
    static constexpr qint64 MaximumReportBytes = 2 * 1024 * 1024;
    // How long before the crash the log lines shown begin.
    static constexpr int ConsoleLogSeconds = 120;

    // Feedback mode: the window for general feedback with the system information.
    explicit JVCrashReporter(QObject *parent = nullptr);
    // Crash mode: offers `logString` (the report text) of a crash at `crashDate`.
    JVCrashReporter(const QString &logString, const QDateTime &crashDate, QObject *parent = nullptr);
    ~JVCrashReporter() override;

    // Makes a feedback-mode reporter; it shows itself and lives until its window closes.
    static JVCrashReporter *makeFeedbackReporter();

    // Looks for a crash log of this program newer than the last one dealt
    // with, counts it, and offers it when it belongs to the running version
    // and is newer than the last report sent or discarded.
    static void checkForCrash();

    // The reporters whose windows are open (or about to show), oldest first.
    static QList<JVCrashReporter *> openReporters();

    // --- the rules, for the check and for tests ---
    // The program's name in crash log names: the "CFBundleExecutable" key,
    // else the running executable's file name.
    static QString applicationName();
    // The newest "<app>_*.crash" below `folder` (by modification time; the
    // name decides between equal times); empty when there is none.
    static QString findCrashReportPath(const QString &app, const QString &folder);
    // The crash log of a crash log file's bytes: the last piece after
    // ReportSeparator. What cannot be read as text (NUL bytes, invalid UTF-8,
    // what lies beyond MaximumReportBytes) is replaced by UnreadableReportText
    // after the readable lines before it.
    static QString crashLogFromData(const QByteArray &data, bool complete);
    // The text of the "Version:" line (trimmed); null when there is none.
    static QString versionLine(const QString &crashLog);
    // "Model: ...\nCPU Speed: [<n>x ]<GHz> GHz\n<log>\n\nPreferences:\n<preferences>".
    static QString reportText(const QString &machine, int cores, int clockMHz, const QString &crashLog,
                              const QString &preferences);
    // The reason of a report: the rest of the line after ", reason: '" (its
    // closing quote dropped), else the line after "Application Specific
    // Information:", else what follows "Exception Type:" on its line; null
    // when none of them is there.
    static QString crashReasonFromReport(const QString &report);
    // The program's persistent defaults as text.
    static QString preferencesText();
    // "<n>x " for more than one core, else "".
    static QString corePrefix(int cores);

    bool feedbackMode() const { return m_feedbackMode; }
    QString crashReason() const { return m_crashReason; }
    QDateTime crashDate() const { return m_crashDate; }
    // Whether the log lines are in and the window was shown.
    bool isDisplayed() const { return m_displayed; }
    QCScoutSumbitter *submitter() const { return m_submitter; }

    // The window ("JVCrashReporter") and its parts by object name:
    // "informationField", "crashLogField", "consoleLogField",
    // "explanationField", "progressIndicator", "sendButton", "remindButton",
    // "discardButton", "switchTabView" with the pages "informationTab",
    // "crashLogTab" and "consoleLogTab".
    QDialog *reportWindow() const;

public slots:
    void sendCrashReport();
    void discardCrashReport();
    void remindMeLater();

private:
    void buildWindow();
    void readConsoleLog();
    void displayCrashReporter(const QString &log);
    void showFinishedMessage(const QCError &error);
    void setBusy(bool busy);
    void storeReportDate();
    void closeWindow();

    bool m_feedbackMode = true;
    QString m_crashReason;
    QString m_logString;
    QDateTime m_crashDate;
    bool m_displayed = false;
    // A report is on its way: the buttons are off and the window stays.
    QCScoutSumbitter *m_submitter = nullptr;

    QPointer<QDialog> m_reportWindow;
    QPlainTextEdit *m_informationField = nullptr;
    QPlainTextEdit *m_crashLogField = nullptr;
    QPlainTextEdit *m_consoleLogField = nullptr;
    QLabel *m_explanationField = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_remindButton = nullptr;
    QPushButton *m_discardButton = nullptr;
    QTabWidget *m_switchTabView = nullptr;
};

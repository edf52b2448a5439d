// The preferences' Logs pane: opening, clearing and sending the log, and how much is logged.
#include "app/QGPreferencesPanelController.h"

#include "app/QGApplication.h"
#include "auth/QGAuthenticationManager.h"
#include "disk/QGDApplication.h"
#include "foundation/QCError.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/BundleInfo.h"
#include "platform/Places.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "reporting/QCScoutSumbitter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>

namespace {

// The level that notes everything, and the one that notes errors only.
constexpr double kEverythingLevel = 1.0;
// Also the bound that logsEverything tests against: a level below 2 counts as logging everything,
// 2 and above as errors only.
constexpr double kErrorsLevel = 2.0;

// The log file when there is one to act on; else the reason, for the alert.
QString existingLogFile(const QCLogger &logger, QString *problem)
{
    // An empty result means there is nothing to act on, and only then is the problem filled in; on
    // success it is left untouched.
    const QString path = logger.logFilePath();
    if (path.isEmpty()) {
        *problem = QObject::tr("Cordwyn keeps no log file in this run.");
        return QString();
    }
    // A path alone is not enough: the logger can name a file that has not been written yet, and a
    // directory of that name does not count either.
    if (!QFileInfo(path).isFile()) {
        *problem = QObject::tr("There is no log file at %1 yet.").arg(path);
        return QString();
    }
    return path;
}

// The helper's log beside Cordwyn's, when it has one.
QString existingHelperLogFile()
{
    const QString path = Places::logFilePath(QGDApplication::LogFileName);
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

void QGPreferencesPanelController::openLog()
{
    QString problem;
    QString path = existingLogFile(logger(), &problem);
    // Cordwyn's own log wins; the helper's is looked up only when there is none, and stays empty
    // when its file is missing too.
    if (path.isEmpty())
        path = existingHelperLogFile();
    if (path.isEmpty()) {
        // The reason from existingLogFile is used only when the logger has no path. With a path
        // but no file, the text depends on the level: at 1 the log is still to come, at 2 the user
        // is told how to log more.
        QString text;
        if (logger().logFilePath().isEmpty())
            text = problem;
        else if (logsEverything())
            text = tr("Cordwyn writes its log to %1 as soon as it has something to note.").arg(logger().logFilePath());
        else
            text = tr("Cordwyn logs only errors, and none has happened. To log everything it does, check \"Log everything "
                      "Cordwyn does\" in this pane; its log is then written to %1.")
                       .arg(logger().logFilePath());
        QCModalRunner::runAlert(Alert{tr("Nothing has been logged yet"), text, {}}, m_preferencesPanel);
        return;
    }
    if (!Workspace::openFile(path))
        QCModalRunner::runAlert(Alert{tr("The log cannot be opened"), tr("No application opened %1.").arg(path), {}}, m_preferencesPanel);
}

bool QGPreferencesPanelController::logsEverything() const
{
    return logger().logLevel() < kErrorsLevel;
}

void QGPreferencesPanelController::setLogsEverything(bool everything)
{
    // Compares the choice, not the number: with a level of 3, turning "everything" off changes
    // nothing, and the 3 is not rewritten as 2.
    if (everything == logsEverything())
        return;
    const double level = everything ? kEverythingLevel : kErrorsLevel;
    logger().setLogLevel(level);
    // Kept at once, not only at quit: a crash must not lose the choice.
    UserDefaults::standard().setValue(QGApplication::logLevelDefaultsKey(), level);
    // Emitted by hand, since observeSettings does not watch the level's key. The level is already
    // set, so a listener reading the property gets the new answer.
    emit logsEverythingChanged();
}

void QGPreferencesPanelController::clearLog()
{
    QString problem;
    // Only Cordwyn's own log is considered here; unlike openLog, this does not fall back to the
    // helper's.
    if (existingLogFile(logger(), &problem).isEmpty()) {
        QCModalRunner::runAlert(Alert{tr("There is no log to clear"), problem, {}}, m_preferencesPanel);
        return;
    }
    logger().clearLog();
}

void QGPreferencesPanelController::submitLog()
{
    // One report at a time: the flag stays up until one of the two outcome methods lowers it.
    if (m_submittingLog)
        return;
    // The log goes in through an arg call of its own, so percent signs in its text are not taken
    // for place markers.
    const QString text = QStringLiteral("Client: %1 (%2)\n").arg(BundleInfo::value(QStringLiteral("CFBundleGetInfoString")).toString(),
                                                                 BundleInfo::value(QStringLiteral("CFBundleVersion")).toString())
        + QStringLiteral("Log:\n%1").arg(logger().logContents());
    // The submitter of an earlier report is kept after its outcome and replaced here; the last one
    // goes with the controller, its parent.
    delete m_submitter;
    m_submitter = new QCScoutSumbitter(this);
    m_submitter->setScoutUsername(QStringLiteral("RadeRiv"));
    m_submitter->setScoutProject(QStringLiteral("Crash Report"));
    m_submitter->setScoutArea(QStringLiteral("Cordwyn Mac"));
    m_submitter->setDescription(QStringLiteral("Client Log"));
    QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
    // Without an authentication manager the report goes out with an empty address.
    m_submitter->setEmail(manager ? manager->username() : QString());
    m_submitter->setExtra(text);
    m_submitter->setForceNewBug(true);

    // Set before sending, so an outcome reported from within sendReport is not overwritten by
    // "Sending log".
    setSubmittingLog(true);
    setSubmitLogStatusString(tr("Sending log"));
    QCScoutSumbitterDelegate delegate;
    delegate.scoutSubmitSucceededWithResponse = [this](const QString &response) { scoutSubmitSucceededWithResponse(response); };
    delegate.scoutSubmitFailedWithError = [this](const QCError &error) { scoutSubmitFailedWithError(error); };
    m_submitter->sendReport(delegate);
}

void QGPreferencesPanelController::scoutSubmitSucceededWithResponse(const QString &response)
{
    setSubmittingLog(false);
    setSubmitLogStatusString(tr("Log sent at: %1").arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)));
    // Noted at level 1, the detail level, whereas a failure is noted at level 2, as an error.
    QCLOG(1, QStringLiteral("Log submitted with response: ") + response);
}

void QGPreferencesPanelController::scoutSubmitFailedWithError(const QCError &error)
{
    setSubmittingLog(false);
    setSubmitLogStatusString(tr("Failed to send log"));
    QCLOG(2, QStringLiteral("Log submittion failed with error: %1").arg(error.localizedDescription()));
}

void QGPreferencesPanelController::setSubmittingLog(bool submitting)
{
    if (m_submittingLog == submitting)
        return;
    // Stored before the signal, so that listeners reading the property see the new value.
    m_submittingLog = submitting;
    emit submittingLogChanged();
}

void QGPreferencesPanelController::setSubmitLogStatusString(const QString &status)
{
    // An unchanged text is not announced. Two failures in a row still are, because "Sending log"
    // comes between them.
    if (m_submitLogStatusString == status)
        return;
    m_submitLogStatusString = status;
    emit submitLogStatusStringChanged();
}

#pragma once

#include "datalayer/QGRequestQueueDelegate.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

class QEventLoop;
class QLabel;

// The modal panel that stays up while a batch of server requests of one kind
// (deleting, hiding, filing in folders) is queued, and closes itself when the
// last request of that kind has left the request queue. Callers set the three
// texts and call runModal(true); a second run while one is active is ignored.
//
// The panel also closes when nothing of its kind is queued at all (a request
// refused before it was queued, a failed sharing fetch), and in remote mode
// when the helper's engine goes away, so it never holds the application for
// ever. Process-wide singleton; main thread only.
class QGOperationProgressPanelController : public QObject, public QGRequestQueueDelegate {
    Q_OBJECT
    Q_PROPERTY(bool progressActive READ progressActive NOTIFY progressActiveChanged)
    Q_PROPERTY(bool isDisplayed READ isDisplayed NOTIFY isDisplayedChanged)
    Q_PROPERTY(QString progressString READ progressString WRITE setProgressString NOTIFY progressStringChanged)
public:
    static QGOperationProgressPanelController &sharedOperationPanel();

    bool progressActive() const { return m_progressActive; }
    bool isDisplayed() const { return m_isDisplayed; }

    QString progressString() const { return m_progressString; }
    void setProgressString(const QString &text);
    QString operationString() const { return m_operationString; }
    void setOperationString(const QString &text) { m_operationString = text; }
    QString operationIdentifier() const { return m_operationIdentifier; }
    void setOperationIdentifier(const QString &identifier) { m_operationIdentifier = identifier; }

    // Shows the panel and blocks the caller (a nested event loop, in which
    // the request queues go on working) until endModal(). Nothing while active.
    // The panel runs through QCModalRunner (a test's responder sees it as the
    // panel "OperationProgressPanel" with the progress text); it has no
    // button, so an answer does not end the wait: only endModal() does.
    void runModal(bool closeWindowWhenFinished);
    // Ends the run; with `closeWindow` the panel is closed too. Nothing unless active.
    void endModal(bool closeWindow);

    // The request queue's calls (local mode), or the engine's (remote mode).
    void addedRequestWithIdentifier(const QString &identifier) override;
    void removedRequestWithIdentifier(const QString &identifier) override;

    // The panel's window while it exists (tests look at it).
    QDialog *progressWindow() const { return m_progressWindow; }

signals:
    void progressActiveChanged();
    void isDisplayedChanged();
    void progressStringChanged();

protected:
    // Keeps the user from closing the panel (Escape, the window's close
    // button) while it runs: only endModal() ends the operation's wait.

private:
    QGOperationProgressPanelController();
    ~QGOperationProgressPanelController() override;

    void makeProgressWindow();
    void centreProgressWindow();
    void setProgressActive(bool active);
    void setDisplayed(bool displayed);
    // Requests of the operation's kind still queued: the engine's count in
    // remote mode (none while it is not connected), the request queue's here.
    int queuedRequestsCount() const;
    // Ends the run when nothing of its kind is queued any more and, for
    // deletions, no file delete is scheduled.
    void checkOperationFinished();
    // Hears, for the run's length, what may end it besides a removed request.
    void watchRun();
    void stopWatchingRun();

    QPointer<QDialog> m_progressWindow;
    QPointer<QLabel> m_progressLabel;
    // The loop that waits for endModal() once the dialog's own run has ended
    // without it (a test's responder answers the panel at once).
    QEventLoop *m_waitLoop = nullptr;
    // The processing description this run added (removed at its end even if
    // the operation string changes meanwhile).
    QString m_runningDescription;
    // endModal() is hiding the window: its own close is let through.
    bool m_endingRun = false;
    QMetaObject::Connection m_scheduledDeletesConnection;
    QMetaObject::Connection m_engineConnection;
    bool m_progressActive = false;
    bool m_isDisplayed = false;
    bool m_closeWindowWhenFinished = false;
    QString m_progressString;
    QString m_operationString;
    QString m_operationIdentifier;
};

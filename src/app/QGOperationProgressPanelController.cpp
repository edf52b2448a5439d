#include "app/QGOperationProgressPanelController.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/DelayedPerform.h"
#include "platform/SingletonRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QGOperationProgressPanelController *g_sharedPanel = nullptr;

const QString kDeleteRequest = QStringLiteral("deleteRequest");
// The key of the check that follows the start of a run.
const QString kCheckFinishedKey = QStringLiteral("checkOperationFinished");

} // namespace

QGOperationProgressPanelController &QGOperationProgressPanelController::sharedOperationPanel()
{
    if (!g_sharedPanel) {
        g_sharedPanel = new QGOperationProgressPanelController;
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedPanel, nullptr); });
    }
    return *g_sharedPanel;
}

QGOperationProgressPanelController::QGOperationProgressPanelController()
{
    makeProgressWindow();
    QGDataEntryDocBaseProxy::setRequestQueueDelegate(this);
}

QGOperationProgressPanelController::~QGOperationProgressPanelController()
{
    DelayedPerform::cancelAll(this);
    stopWatchingRun();
    // A run still waiting returns to its caller.
    if (m_waitLoop)
        m_waitLoop->quit();
    delete m_progressWindow.data();
}

void QGOperationProgressPanelController::makeProgressWindow()
{
    auto *window = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setObjectName(QStringLiteral("OperationProgressPanel"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    auto *label = new QLabel(m_progressString, window);
    label->setObjectName(QStringLiteral("progressString"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *bar = new QProgressBar(window);
    bar->setObjectName(QStringLiteral("progressIndicator"));
    // No range: the bar shows that work goes on, not how much is left.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    // The panel closes only when the work it shows has ended.
    QCWidgetExtensions::keepOpenWhile(window, [this] { return m_progressActive && !m_endingRun; });
    m_progressWindow = window;
    m_progressLabel = label;
}

void QGOperationProgressPanelController::centreProgressWindow()
{
    QDialog *window = m_progressWindow;
    window->adjustSize();
    QRect area;
    if (const QWidget *active = QApplication::activeWindow(); active && active != window)
        area = active->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.center() - window->rect().center());
}

void QGOperationProgressPanelController::setProgressString(const QString &text)
{
    if (m_progressString == text)
        return;
    m_progressString = text;
    if (m_progressLabel)
        m_progressLabel->setText(text);
    emit progressStringChanged();
}

void QGOperationProgressPanelController::setProgressActive(bool active)
{
    if (m_progressActive == active)
        return;
    m_progressActive = active;
    emit progressActiveChanged();
}

void QGOperationProgressPanelController::setDisplayed(bool displayed)
{
    if (m_isDisplayed == displayed)
        return;
    m_isDisplayed = displayed;
    emit isDisplayedChanged();
}

// ---------------------------------------------------------------- the run

void QGOperationProgressPanelController::runModal(bool closeWindowWhenFinished)
{
    if (m_progressActive)
        return;
    if (!m_progressWindow)
        makeProgressWindow();
    setProgressActive(true);
    setDisplayed(true);
    if (!m_operationString.isEmpty()) {
        m_runningDescription = m_operationString;
        QGDataLayer::sharedDataLayer().addProcessingDescription(m_runningDescription);
    }
    m_closeWindowWhenFinished = closeWindowWhenFinished;
    watchRun();

    // Nothing of the kind may be queued at all (refused before it was
    // queued, already done, the engine gone): looked at once the run is up.
    QPointer<QGOperationProgressPanelController> self(this);
    DelayedPerform::perform(this, kCheckFinishedKey, 0, [self] {
        if (self)
            self->checkOperationFinished();
    });

    QDialog *window = m_progressWindow;
    // Left on screen by a run that ended without closing it.
    if (window->isVisible())
        window->hide();
    window->setWindowTitle(m_operationString);
    m_progressLabel->setText(m_progressString);
    centreProgressWindow();
    QCModalRequest request;
    request.kind = QCModalRequest::Kind::Panel;
    request.identifier = window->objectName();
    request.title = m_operationString;
    request.text = m_progressString;
    QCModalRunner::runPanel(window, request);
    if (!self)
        return;

    // The dialog's run ends without endModal() when a responder answered it
    // (the panel has no button, and closing it is refused), or when something
    // else hid it: the operation is still under way, so the caller waits on
    // until endModal(), with the panel back on screen unless a responder runs.
    if (m_progressActive) {
        if (m_progressWindow && !QCModalRunner::hasResponder()) {
            m_progressWindow->setWindowModality(Qt::ApplicationModal);
            m_progressWindow->show();
        }
        QEventLoop loop;
        m_waitLoop = &loop;
        loop.exec();
        if (!self)
            return;
        m_waitLoop = nullptr;
    }
    // Ended without closing: the panel stays on screen, no longer modal.
    if (m_isDisplayed && m_progressWindow && !QCModalRunner::hasResponder()) {
        m_progressWindow->setWindowModality(Qt::NonModal);
        m_progressWindow->show();
    }
}

void QGOperationProgressPanelController::endModal(bool closeWindow)
{
    if (!m_progressActive)
        return;
    DelayedPerform::cancel(this, kCheckFinishedKey);
    stopWatchingRun();
    if (m_waitLoop)
        m_waitLoop->quit();
    if (m_progressWindow && m_progressWindow->isVisible()) {
        // Ends the dialog's own modal run.
        m_endingRun = true;
        m_progressWindow->done(QDialog::Accepted);
        m_endingRun = false;
    }
    if (closeWindow)
        setDisplayed(false);
    if (!m_runningDescription.isEmpty())
        QGDataLayer::sharedDataLayer().removeProcessingDescription(std::exchange(m_runningDescription, QString()));
    setProgressActive(false);
}

// ---------------------------------------------------------------- the request queue

void QGOperationProgressPanelController::addedRequestWithIdentifier(const QString &)
{
}

void QGOperationProgressPanelController::removedRequestWithIdentifier(const QString &identifier)
{
    if (!m_progressActive || m_operationIdentifier.isEmpty() || identifier != m_operationIdentifier)
        return;
    checkOperationFinished();
}

int QGOperationProgressPanelController::queuedRequestsCount() const
{
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = QGEngineClientConnectionController::sharedClientConnectionController().serverProxy();
        return server ? server->numberOfAllQueuedRequestsWithIdentifier(m_operationIdentifier) : 0;
    }
    return QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(m_operationIdentifier);
}

void QGOperationProgressPanelController::checkOperationFinished()
{
    if (!m_progressActive || m_operationIdentifier.isEmpty())
        return;
    if (queuedRequestsCount() != 0)
        return;
    if (m_operationIdentifier == kDeleteRequest && QGDataLayer::sharedDataLayer().scheduledFileDeletesExist())
        return;
    endModal(m_closeWindowWhenFinished);
    QGDataLayer::sharedDataLayer().updateDocumentList();
}

void QGOperationProgressPanelController::watchRun()
{
    stopWatchingRun();
    // Deletions also wait for the scheduled file deletes; the flag's fall is
    // the moment to look again.
    m_scheduledDeletesConnection = connect(&QGDataLayer::sharedDataLayer(), &QGDataLayer::scheduledFileDeletesExistChanged, this,
                                           [this] { checkOperationFinished(); });
    if (!QGDataLayer::isRemoteDataLayer())
        return;
    // The engine that holds the requests has gone: none of them will be heard of again.
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();
    QPointer<QGEngineClientConnectionController> watched(&client);
    m_engineConnection = connect(&client, &QGEngineClientConnectionController::isConnectedToServerChanged, this, [this, watched] {
        if (watched && watched->isConnectedToServer())
            return;
        QCLOG(1, QStringLiteral("The engine went away while the panel waited for %1").arg(m_operationIdentifier));
        endModal(m_closeWindowWhenFinished);
    });
}

void QGOperationProgressPanelController::stopWatchingRun()
{
    disconnect(m_scheduledDeletesConnection);
    disconnect(m_engineConnection);
}

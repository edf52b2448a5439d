#include "app/QGQuickLookController.h"

#include "app/QGMainConsoleController.h"
#include "app/QGQuickLookPanel.h"
#include "app/QGRevisionDateFormatter.h"
#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"
#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMainWindow>

#include <utility>

namespace {

QGQuickLookController *g_sharedQuickLook = nullptr;
QGQuickLookController::ExternalOpener g_opener;

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Hands the file to the desktop's default application: the test's opener
// when one is set, else the workspace (which tests replace as well).
bool openExternally(const QUrl &url)
{
    if (g_opener)
        return g_opener(url);
    return url.isLocalFile() ? Workspace::openFile(url.toLocalFile()) : QDesktopServices::openUrl(url);
}

} // namespace

QGQuickLookController &QGQuickLookController::sharedQuickLookController()
{
    if (!g_sharedQuickLook) {
        g_sharedQuickLook = new QGQuickLookController;
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedQuickLook, nullptr); });
    }
    return *g_sharedQuickLook;
}

bool QGQuickLookController::quickLookAvailable()
{
    return true;
}

QGQuickLookController::QGQuickLookController() = default;

QGQuickLookController::~QGQuickLookController()
{
    delete m_panel.data();
}

void QGQuickLookController::setExternalOpener(ExternalOpener opener)
{
    SingletonRegistry::setResettable(g_opener, std::move(opener));
}

// ---------------------------------------------------------------- items

bool QGQuickLookController::canShowDocument(const QGDocProxyPtr &document) const
{
    return quickLookAvailable() && document && fileExists(document->localPath());
}

bool QGQuickLookController::canShowRevision(const QGDataDocRevisionPtr &revision) const
{
    return quickLookAvailable() && revision && fileExists(revision->localPath());
}

void QGQuickLookController::showDocument(const QGDocProxyPtr &document)
{
    if (!document) {
        clearItem();
        return;
    }
    if (!canShowDocument(document)) {
        QCLOG(2, QStringLiteral("No local file to preview for \"%1\"").arg(document->name()));
        clearItem(tr("The document is not on this computer."));
        return;
    }
    setItem(document->localPath(), document->name());
    presentItem();
}

void QGQuickLookController::showRevision(const QGDataDocRevisionPtr &revision)
{
    if (!revision) {
        clearItem();
        return;
    }
    if (!canShowRevision(revision)) {
        QCLOG(2, QStringLiteral("No local file to preview for the revision \"%1\"").arg(revision->name()));
        clearItem(tr("The revision's file is not on this computer."));
        return;
    }
    setItem(revision->localPath(), revisionTitle(revision));
    // The kept file must stay as it was: a format the window cannot show opens
    // as a read-only copy, never the kept file itself.
    presentItem([revision] {
        QCError error;
        if (revision->openReadOnly(&error))
            return true;
        QCLOG(2, QStringLiteral("Could not open a read-only copy of the revision \"%1\": %2")
                     .arg(revision->name(), error.localizedDescription()));
        return false;
    });
}

QString QGQuickLookController::revisionTitle(const QGDataDocRevisionPtr &revision)
{
    if (!revision)
        return QString();
    const QGDocProxyPtr document = revision->document();
    return tr("%1 (Edited %2 by %3)")
        .arg(document ? document->name() : revision->name(), QGRevisionDateFormatter::stringFromDate(revision->updatedDate()),
             revision->modifyingUser().name());
}

void QGQuickLookController::setItem(const QString &path, const QString &title)
{
    m_itemURL = QUrl::fromLocalFile(path);
    m_itemTitle = title;
    emit previewItemChanged();
}

void QGQuickLookController::clearItem(const QString &message)
{
    const bool hadItem = !m_itemURL.isEmpty();
    m_itemURL = QUrl();
    m_itemTitle.clear();
    // An open window stays open, empty, for the next item; a closed one stays closed.
    if (m_panel)
        m_panel->clear(message);
    if (hadItem)
        emit previewItemChanged();
}

void QGQuickLookController::presentItem(const std::function<bool()> &openElsewhere)
{
    QGQuickLookPanel *panel = ensurePanel();
    if (panel->loadFile(m_itemURL.toLocalFile(), m_itemTitle)) {
        // Only the first showing brings the window up; while it is open it
        // follows the selection in place, and the keyboard stays where it is.
        if (!panel->isVisible()) {
            panel->show();
            panel->raise();
        }
        return;
    }
    if (panel->isVisible()) {
        // The window is open and follows the selection: a file it cannot show
        // is named there rather than launched on every selection change.
        panel->clear(tr("No preview for \"%1\".").arg(m_itemTitle));
        panel->setWindowTitle(m_itemTitle);
        return;
    }
    if (openElsewhere) {
        openElsewhere();
        return;
    }
    if (!openExternally(m_itemURL))
        QCLOG(2, QStringLiteral("Could not open \"%1\" with the desktop's application").arg(m_itemURL.toLocalFile()));
}

// ---------------------------------------------------------------- the window

QGQuickLookPanel *QGQuickLookController::ensurePanel()
{
    // Owned by the console's window while there is one, so that it goes with
    // it; m_panel, a QPointer, is null again then.
    QWidget *owner = QGMainConsoleController::hasSharedMainConsoleController()
                         ? QGMainConsoleController::sharedMainConsoleController().window()
                         : nullptr;
    if (m_panel && !m_panel->parentWidget() && owner && !m_panel->isVisible())
        m_panel->setParent(owner, m_panel->windowFlags());
    if (!m_panel) {
        m_panel = new QGQuickLookPanel(owner);
        connect(m_panel, &QGQuickLookPanel::visibilityChanged, this, [this](bool visible) {
            if (visible)
                beginPreviewPanelControl();
            else
                endPreviewPanelControl();
            emit previewPanelVisibleChanged();
        });
    }
    return m_panel;
}

bool QGQuickLookController::isPreviewPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

QWidget *QGQuickLookController::previewPanel() const
{
    return m_panel;
}

int QGQuickLookController::numberOfPreviewItems() const
{
    return m_itemURL.isEmpty() ? 0 : 1;
}

bool QGQuickLookController::acceptsPreviewPanelControl() const
{
    return true;
}

void QGQuickLookController::beginPreviewPanelControl()
{
    m_controllingPanel = true;
}

void QGQuickLookController::endPreviewPanelControl()
{
    m_controllingPanel = false;
}

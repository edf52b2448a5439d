#pragma once

#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QGQuickLookPanel;
class QWidget;

// Quick previews of a document's or a revision's local file in one tool
// window for the process ("QuickLookPanel", non-modal). Images, plain text
// and PDF files are shown in the window; any other file (or one that cannot
// be read) is handed to the desktop's default application instead and the
// window is not shown. Only items whose file exists are offered.
// Process-wide singleton (reset between tests); main thread only.
class QGQuickLookController : public QObject {
    Q_OBJECT
public:
    static QGQuickLookController &sharedQuickLookController();
    // Previews are always available here.
    static bool quickLookAvailable();

    // A file exists at the item's local path.
    bool canShowDocument(const QGDocProxyPtr &document) const;
    bool canShowRevision(const QGDataDocRevisionPtr &revision) const;

    // Makes the item the one previewed and shows the window; only its first
    // showing raises it, and it never takes the keyboard. A document the window
    // cannot show is opened with the desktop's default application instead,
    // a revision as a read-only copy (QGDataDocRevision::openReadOnly), the
    // window staying closed; while the window is open it names
    // the file instead, so following the selection never launches anything.
    // A null item, or one whose file is missing, clears the item: an open
    // window stays open and empty, a closed one stays closed.
    void showDocument(const QGDocProxyPtr &document);
    void showRevision(const QGDataDocRevisionPtr &revision);

    bool isPreviewPanelVisible() const;
    // The preview window; null until first made.
    QWidget *previewPanel() const;
    // 1 while there is an item, else 0.
    int numberOfPreviewItems() const;
    QUrl previewItemURL() const { return m_itemURL; }
    QString previewItemTitle() const { return m_itemTitle; }
    // "<document title> (Edited <updated date> by <modifying user>)".
    static QString revisionTitle(const QGDataDocRevisionPtr &revision);

    // The preview window's control calls, forwarded by the views that can
    // take focus; the window also takes control itself while it is shown.
    bool acceptsPreviewPanelControl() const;
    void beginPreviewPanelControl();
    void endPreviewPanelControl();
    bool isControllingPreviewPanel() const { return m_controllingPanel; }

    // How a file goes to the desktop's default application (by default the
    // workspace's openFile, for other URLs QDesktopServices::openUrl); tests
    // replace it so nothing is launched. Empty again at the singletons' reset.
    using ExternalOpener = std::function<bool(const QUrl &)>;
    static void setExternalOpener(ExternalOpener opener);

signals:
    void previewItemChanged();
    void previewPanelVisibleChanged();

private:
    QGQuickLookController();
    ~QGQuickLookController() override;

    void setItem(const QString &path, const QString &title);
    // No item; an open window shows `message` in its place.
    void clearItem(const QString &message = QString());
    // Shows the item in the window. A file the window cannot show, while the
    // window is closed, goes to `openElsewhere` when given, else to the
    // desktop's default application.
    void presentItem(const std::function<bool()> &openElsewhere = {});
    QGQuickLookPanel *ensurePanel();

    QUrl m_itemURL;
    QString m_itemTitle;
    QPointer<QGQuickLookPanel> m_panel;
    bool m_controllingPanel = false;
};

#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "interfacekit/QCMouseEventView.h"

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QRectF>
#include <QSharedPointer>

#include <memory>

class GDataEntryACL;
class QPainter;

// The inspector's view of the first selected document: the people with access
// to it ("PEOPLE WITH ACCESS", one row per access rule) and its local
// revisions ("LOCAL REVISIONS", one row per revision, newest first). The view
// is as tall as its content and as wide as its host (made to be the widget of
// a QScrollArea with widgetResizable on). The revision under the mouse is
// highlighted; moving the mouse repaints only the rows whose look changes,
// and after a scroll the hover follows the row now under the mouse. A click on its revert icon restores the revision after asking,
// a click elsewhere on the row previews it in Quick Look.
//
// Rows come from the document when the view lays out, which happens 0.1 s
// after the last of a burst of changes (selection, access list, revision
// list, contact pictures); a new selection empties both lists at once, so the
// previous document's rows are never drawn. Main thread only.
class QGDocSidebarView : public QCMouseEventView {
    Q_OBJECT
    Q_PROPERTY(QList<QGDocProxyPtr> selectedDocuments READ selectedDocuments WRITE setSelectedDocuments NOTIFY selectedDocumentsChanged)
public:
    // One row's item: an access rule or a revision (or nothing).
    struct Item {
        std::shared_ptr<GDataEntryACL> acl;
        QGDataDocRevisionPtr revision;
        bool isNull() const { return !acl && !revision; }
        bool operator==(const Item &other) const { return acl == other.acl && revision == other.revision; }
    };

    static constexpr qreal HeaderHeight = 24.0;
    static constexpr qreal RowHeight = 32.0;
    // The delay that gathers a burst of changes into one layout.
    static constexpr double LayoutDelay = 0.1;

    explicit QGDocSidebarView(QWidget *parent = nullptr);
    ~QGDocSidebarView() override;

    QList<QGDocProxyPtr> selectedDocuments() const { return m_selectedDocuments; }
    // Takes the first document as the primary one, empties both lists and lays out after the delay.
    void setSelectedDocuments(const QList<QGDocProxyPtr> &documents);
    QGDocProxyPtr primarySelectedDocument() const { return m_primarySelectedDocument; }
    int sharingCount() const { return m_sharingCount; }
    int revisionsCount() const { return m_revisionsCount; }
    // The width rows are drawn at, taken at each paint.
    qreal drawingWidth() const { return m_drawingWidth; }

    // Cancels a pending layout; with `needsLayout` schedules one after LayoutDelay.
    void setNeedsLayout(bool needsLayout = true);
    // Counts the rows of the primary document and sets the view's height to
    // the bottom of the revisions list + 4.
    void updateLayout();

    // Geometry, in the view's own top-down coordinates; every row spans the view's width.
    QRectF sharingHeaderRect() const;
    QRectF rectOfSharingItemAtIndex(int index) const;
    QRectF sharingRect() const;
    QRectF revisionsHeaderRect() const;
    QRectF rectOfRevisionItemAtIndex(int index) const;
    QRectF revisionsRect() const;
    // The 16x16 square of the revert icon: centred 16 in from the row's right edge, at its middle.
    static QRectF revertIconRectForBoundingRect(const QRectF &rect);

    // The access rule or revision whose row holds the point; a null item for none.
    Item itemUnderPoint(const QPointF &point) const;
    // The revision row drawn highlighted (-1 for none), and whether the mouse
    // is in its revert square.
    int hoveredRevisionIndex() const { return m_hoveredRevisionIndex; }
    bool mouseInRevertIcon() const { return m_mouseInRevertIcon; }

    // Quick Look's control calls, forwarded to the shared controller.
    bool acceptsPreviewPanelControl() const;
    void beginPreviewPanelControl();
    void endPreviewPanelControl();

signals:
    void selectedDocumentsChanged();
    // A layout has run (the counts and the height are new).
    void layoutUpdated();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Click handling: see the class comment.
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Moved by its scroll area: the mouse is now over another point of the view.
    void moveEvent(QMoveEvent *event) override;

private:
    void observePrimaryDocument();
    void drawHeader(QPainter &painter, const QRectF &rect, const QString &title) const;
    void drawSharingItemAtIndex(QPainter &painter, int index, const QRectF &rect) const;
    void drawRevisionItemAtIndex(QPainter &painter, int index, const QRectF &rect) const;
    // Works out the hovered row and revert square from the mouse state and
    // repaints the rows that changed look.
    void updateHover();
    static void drawAvatar(QPainter &painter, const QImage &image, const QRectF &square);
    // Asks before putting the revision back, and reports a failure.
    void restoreRevision(const QGDataDocRevisionPtr &revision);

    QList<QGDocProxyPtr> m_selectedDocuments;
    QGDocProxyPtr m_primarySelectedDocument;
    int m_sharingCount = 0;
    int m_revisionsCount = 0;
    qreal m_drawingWidth = 0.0;
    // The rows as counted at the last layout.
    QList<std::shared_ptr<GDataEntryACL>> m_acls;
    QList<QGDataDocRevisionPtr> m_revisions;
    // Their pictures, read once per layout.
    QList<QImage> m_aclImages;
    QList<QImage> m_revisionImages;
    QList<QMetaObject::Connection> m_documentConnections;
    int m_hoveredRevisionIndex = -1;
    bool m_mouseInRevertIcon = false;
    // updateLayout() is reading the document: change signals caused by those
    // reads are no reason for another layout.
    bool m_updatingLayout = false;
};

/*
 * Shows the first selected document's access rules and local revisions as two stacked lists, and
 * turns the mouse over the revision rows into a highlight, a restore or a preview. Changes reach
 * it through setNeedsLayout, whose delayed updateLayout copies the rows and their pictures out of
 * the document and then fixes the view's height. Painting, hit testing and hover compute their
 * rectangles from the two row counts, so the counts and the lists have to change together. The
 * revisions sit below the sharing rows, so a new access rule moves every revision row too.
 * updateHover keeps the highlighted row and the icon state, which painting only reads.
 */
#include "app/QGDocSidebarView.h"

#include "app/QGConsoleImages.h"
#include "app/QGQuickLookController.h"
#include "app/QGRevisionDateFormatter.h"
#include "dataapi/GDataEntryACL.h"
#include "datalayer/QGACLEntryExtensions.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCImageExtensions.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/DelayedPerform.h"
#include "platform/NotificationCenter.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <utility>

namespace {

// setNeedsLayout cancels and schedules under this one key, which is what keeps at most one layout
// waiting per view.
const QString kUpdateLayoutKey = QStringLiteral("updateLayout");

// The header's blue, also the hover fill and the date of an unhovered revision.
QColor headerColor(qreal alpha = 1.0)
{
    return QColor::fromRgbF(0.133f, 0.283f, 0.52f, float(alpha));
}

QFont headerFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(12);
    return font;
}

// Takes family and weight from the widget's font and fixes only the size, whereas headerFont sets
// everything itself.
QFont rowFont(const QFont &base)
{
    QFont font(base);
    font.setPixelSize(10);
    return font;
}

// The part of a row that is drawn: the row at the drawing width, inset.
QRectF rowDrawingRect(const QRectF &row, qreal drawingWidth)
{
    QRectF rect = row;
    rect.setWidth(drawingWidth);
    // A row 200 wide and 32 high leaves 188 by 28, starting 6 in from the left and 2 down.
    return rect.adjusted(6.0, 2.0, -6.0, -2.0);
}

// Measures with the painter's current font, so callers set the font first. The width is held at
// zero or more because the insets can make the rectangle of a very narrow view negative.
void drawElidedText(QPainter &painter, const QRectF &rect, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, qMax<qreal>(rect.width(), 0.0)));
}

} // namespace

QGDocSidebarView::QGDocSidebarView(QWidget *parent) : QCMouseEventView(parent)
{
    setObjectName(QStringLiteral("DocSidebarView"));
    setFocusPolicy(Qt::ClickFocus);
    // Hover changes repaint just the rows concerned (see updateHover).
    setRedrawOnMouseLocationChange(false);
    setRedrawOnMouseInsideChange(false);
    connect(this, &QCMouseEventView::mouseInsideChanged, this, [this] { updateHover(); });
    connect(this, &QCMouseEventView::mouseLocationChanged, this, [this] { updateHover(); });
    // A contact's picture arriving late redraws the rows that show it.
    for (const QString &name : {QGDataEntryContactBaseProxyIconChangedNotificationName,
                                QGDataEntryContactBaseProxyIconDownloadedNotificationName}) {
        // The handler does not look at which contact changed: it asks for a full layout each time,
        // and the delay merges a run of arriving pictures.
        NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification &) { setNeedsLayout(true); });
    }
    // Run directly, so the view has a height from the start. Without a document that is the two
    // headers alone: 2 + 24 + 10 + 24 + 4 = 64.
    updateLayout();
}

QGDocSidebarView::~QGDocSidebarView()
{
    // The waiting layout captures this view, so it must not outlive it.
    DelayedPerform::cancelAll(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---------------------------------------------------------------- selection and layout

void QGDocSidebarView::setSelectedDocuments(const QList<QGDocProxyPtr> &documents)
{
    m_selectedDocuments = documents;
    m_primarySelectedDocument = documents.isEmpty() ? QGDocProxyPtr() : documents.first();
    // The previous document's rows go at once; the new ones come with the layout.
    m_sharingCount = 0;
    // Both counts go to zero along with the lists; a count left behind would keep drawing rows
    // that have no item.
    m_revisionsCount = 0;
    m_acls.clear();
    m_revisions.clear();
    m_aclImages.clear();
    m_revisionImages.clear();
    // Has to follow the zeroed counts: with no revision rows to find, it resets the hovered index
    // to -1 and the icon flag to false.
    updateHover();
    observePrimaryDocument();
    emit selectedDocumentsChanged();
    setNeedsLayout(true);
    // Repaints everything, because the row that updateHover marks is located with the counts
    // already at zero and may not be where the old highlight was drawn.
    update();
}

// Called after the primary document has been replaced. The stored connections belong to the
// previous document and are dropped first, so its later changes no longer cause layouts here.
void QGDocSidebarView::observePrimaryDocument()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_documentConnections.clear();
    if (!m_primarySelectedDocument)
        return;
    QGDataEntryDocBaseProxy *document = m_primarySelectedDocument.data();
    const auto relayout = [this] { setNeedsLayout(true); };
    m_documentConnections << connect(document, &QGDataEntryDocBaseProxy::aclsChanged, this, relayout)
                          << connect(document, &QGDataEntryDocBaseProxy::createdRevisionsChanged, this, relayout);
}

void QGDocSidebarView::setNeedsLayout(bool needsLayout)
{
    // The echo of updateLayout's own reads (a revision list read for the first
    // time announces itself): the layout running now covers it.
    if (m_updatingLayout && needsLayout)
        return;
    // Cancelling before scheduling restarts the delay: requests at 0, 0.05 and 0.08 s give one
    // layout, at about 0.18 s.
    DelayedPerform::cancel(this, kUpdateLayoutKey);
    if (needsLayout)
        DelayedPerform::perform(this, kUpdateLayoutKey, LayoutDelay, [this] { updateLayout(); });
}

// Rebuilds the four lists, then the counts, then the height. The order matters, since the geometry
// methods work from the counts and the picture lists are filled by walking the item lists.
void QGDocSidebarView::updateLayout()
{
    m_acls.clear();
    m_revisions.clear();
    m_aclImages.clear();
    m_revisionImages.clear();
    m_updatingLayout = true;
    if (m_primarySelectedDocument) {
        // An entry that is not a GDataEntryACL is appended as null rather than skipped, so it
        // still takes a row and the picture list keeps the same indexes.
        for (const std::shared_ptr<GDataEntryBase> &entry : m_primarySelectedDocument->acls())
            m_acls.append(std::dynamic_pointer_cast<GDataEntryACL>(entry));
        m_revisions = m_primarySelectedDocument->createdRevisions();
    }
    // The pictures are looked up here rather than at each paint; the contact
    // picture notifications lay out again.
    for (const std::shared_ptr<GDataEntryACL> &acl : std::as_const(m_acls))
        m_aclImages.append(acl ? QGACLEntryExtensions::userImage(*acl) : QImage());
    for (const QGDataDocRevisionPtr &revision : std::as_const(m_revisions))
        m_revisionImages.append(revision ? revision->userImage() : QImage());
    // Lowered only after the pictures have been read too, so that a change announced by those
    // lookups does not schedule another layout either.
    m_updatingLayout = false;
    m_sharingCount = int(m_acls.size());
    m_revisionsCount = int(m_revisions.size());

    // Needs the new counts. With 2 rules and 3 revisions the sharing rows end at 26 + 64 = 90, the
    // second header spans 100 to 124, the revisions end at 124 + 96 = 220, and the height becomes
    // 224.
    const QRectF content = revisionsRect().united(sharingRect());
    const int height = qCeil(content.y() + content.height() + 4.0);
    // Fixed to the content's height; the width is the host's (a resizable scroll area's viewport).
    setFixedHeight(height);
    // The local variable hides the widget's height(), hence the explicit this.
    if (this->height() != height)
        resize(width(), height);
    update();
    // The rows may have changed under a mouse that did not move. If the same index stays hovered
    // this returns early, and the full update above does the repainting.
    updateHover();
    emit layoutUpdated();
}

// ---------------------------------------------------------------- geometry

QRectF QGDocSidebarView::sharingHeaderRect() const
{
    return QRectF(0.0, 2.0, width(), HeaderHeight);
}

// Does not check the index. Row 0 starts at 26, right under the header, and row 2 at 26 + 64 = 90.
QRectF QGDocSidebarView::rectOfSharingItemAtIndex(int index) const
{
    return QRectF(0.0, sharingHeaderRect().bottom() + index * RowHeight, width(), RowHeight);
}

// Uniting the header with the last row is enough, as the rows between them leave no gaps. With no
// rows the result is just the header.
QRectF QGDocSidebarView::sharingRect() const
{
    QRectF rect = sharingHeaderRect();
    if (m_sharingCount >= 1)
        rect = rect.united(rectOfSharingItemAtIndex(m_sharingCount - 1));
    return rect;
}

// Hangs 10 below the sharing list, so its position depends on m_sharingCount.
QRectF QGDocSidebarView::revisionsHeaderRect() const
{
    return QRectF(0.0, sharingRect().bottom() + 10.0, width(), HeaderHeight);
}

QRectF QGDocSidebarView::rectOfRevisionItemAtIndex(int index) const
{
    return QRectF(0.0, revisionsHeaderRect().bottom() + index * RowHeight, width(), RowHeight);
}

QRectF QGDocSidebarView::revisionsRect() const
{
    QRectF rect = revisionsHeaderRect();
    if (m_revisionsCount >= 1)
        rect = rect.united(rectOfRevisionItemAtIndex(m_revisionsCount - 1));
    return rect;
}

// Expects the full row rectangle, not the inset one. For a row 200 wide whose top is at 60, the
// centre is (184, 76) and the square spans 176 to 192 across and 68 to 84 down. Drawing, hover and
// clicks all use it, which keeps the visible icon and its active area the same.
QRectF QGDocSidebarView::revertIconRectForBoundingRect(const QRectF &rect)
{
    const QPointF center(rect.right() - 16.0, rect.center().y());
    return QRectF(center, QSizeF(0.0, 0.0)).adjusted(-8.0, -8.0, 8.0, 8.0);
}

// Tests whole rows, including the margins that updateHover leaves out. QRectF::contains counts the
// edges as inside, so a point on the line between two rows goes to the upper one. Headers and the
// gap between the lists give a null item.
QGDocSidebarView::Item QGDocSidebarView::itemUnderPoint(const QPointF &point) const
{
    for (int i = 0; i < m_sharingCount; ++i) {
        if (rectOfSharingItemAtIndex(i).contains(point))
            return Item{m_acls.value(i), nullptr};
    }
    for (int i = 0; i < m_revisionsCount; ++i) {
        if (rectOfRevisionItemAtIndex(i).contains(point))
            return Item{nullptr, m_revisions.value(i)};
    }
    return Item{};
}

// ---------------------------------------------------------------- hover

void QGDocSidebarView::updateHover()
{
    int index = -1;
    bool inRevert = false;
    if (mouseInside()) {
        const QPointF location = mouseLocation();
        for (int i = 0; i < m_revisionsCount; ++i) {
            const QRectF row = rectOfRevisionItemAtIndex(i);
            // Only the inset part of a row highlights. For a row from 60 to 92 that is 62 to 90,
            // so a mouse at 91 hovers no row.
            if (rowDrawingRect(row, width()).contains(location)) {
                index = i;
                const QGDataDocRevisionPtr revision = m_revisions.value(i);
                // False for a revision that cannot be restored, since no icon is drawn for it.
                inRevert = revision && revision->canRestore() && revertIconRectForBoundingRect(row).contains(location);
                break;
            }
        }
    }
    // Moving within one row without crossing the icon's edge changes nothing, so nothing is
    // repainted.
    if (index == m_hoveredRevisionIndex && inRevert == m_mouseInRevertIcon)
        return;
    const int previous = std::exchange(m_hoveredRevisionIndex, index);
    m_mouseInRevertIcon = inRevert;
    // The old row has to lose its highlight and the new one gain it. When only the icon state
    // changed, both are the same row, and Qt merges the two requests.
    for (const int row : {previous, index}) {
        if (row >= 0)
            update(rectOfRevisionItemAtIndex(row).toAlignedRect());
    }
}

void QGDocSidebarView::moveEvent(QMoveEvent *event)
{
    QCMouseEventView::moveEvent(event);
    // A scroll moves the view under a mouse that stays put: no move event
    // comes, so the location is read from the cursor.
    if (isVisible() && event->pos() != event->oldPos() && mouseInside() && !mouseDown())
        setMouseLocation(mapFromGlobal(QCursor::pos()));
}

// ---------------------------------------------------------------- drawing

void QGDocSidebarView::paintEvent(QPaintEvent *event)
{
    // Taken before any drawing, because the draw methods are const and read this member for their
    // widths.
    m_drawingWidth = width();
    // This is the bounding rectangle of what needs painting. If the highlight jumps from row 0 to
    // row 4, the rows in between intersect it as well and are drawn again.
    const QRectF dirty = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    drawHeader(painter, sharingHeaderRect(), tr("PEOPLE WITH ACCESS"));
    for (int i = 0; i < m_sharingCount; ++i) {
        const QRectF rect = rectOfSharingItemAtIndex(i);
        if (rect.intersects(dirty))
            drawSharingItemAtIndex(painter, i, rect);
    }
    drawHeader(painter, revisionsHeaderRect(), tr("LOCAL REVISIONS"));
    for (int i = 0; i < m_revisionsCount; ++i) {
        const QRectF rect = rectOfRevisionItemAtIndex(i);
        if (rect.intersects(dirty))
            drawRevisionItemAtIndex(painter, i, rect);
    }
}

void QGDocSidebarView::drawHeader(QPainter &painter, const QRectF &rect, const QString &title) const
{
    QRectF textRect = rect;
    textRect.setWidth(m_drawingWidth);
    painter.setFont(headerFont());
    painter.setPen(headerColor());
    drawElidedText(painter, textRect.adjusted(4.0, 1.0, -4.0, -1.0), title);
}

// A null picture, as updateLayout stores for a missing item, is replaced by the default avatar.
void QGDocSidebarView::drawAvatar(QPainter &painter, const QImage &image, const QRectF &square)
{
    // Scaled to fit the square, keeping the picture's aspect.
    QCImageExtensions::drawImageInRect(&painter,
                                       image.isNull() ? QGConsoleImages::imageNamed(QStringLiteral("ConsoleDefaultAvatar"))
                                                      : image,
                                       square, QPainter::CompositionMode_SourceOver, 1.0, QCImageExtensions::ScaleToFit);
}

// A null rule still gets its row, with the default avatar and no text.
void QGDocSidebarView::drawSharingItemAtIndex(QPainter &painter, int index, const QRectF &rect) const
{
    const std::shared_ptr<GDataEntryACL> acl = m_acls.value(index);
    const QRectF r = rowDrawingRect(rect, m_drawingWidth);
    const qreal side = r.height();
    drawAvatar(painter, m_aclImages.value(index), QRectF(r.topLeft(), QSizeF(side, side)));

    painter.setFont(rowFont(font()));
    painter.setPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    // With the row inset at 6 and an avatar 28 wide, the text starts at 6 + 28 + 4 = 38.
    const qreal x = r.x() + side + 4.0;
    const qreal lineHeight = QFontMetricsF(painter.font()).height();
    const QRectF textRect(x, r.center().y() - lineHeight / 2.0, r.right() - x, lineHeight);
    drawElidedText(painter, textRect, acl ? QGACLEntryExtensions::displayString(*acl) : QString());
}

// A null revision leaves its row blank. The order of the steps sets what lies on top: highlight
// first, then avatar and icon, then the text.
void QGDocSidebarView::drawRevisionItemAtIndex(QPainter &painter, int index, const QRectF &rect) const
{
    const QGDataDocRevisionPtr revision = m_revisions.value(index);
    if (!revision)
        return;
    const QRectF r = rowDrawingRect(rect, m_drawingWidth);
    const bool hovered = index == m_hoveredRevisionIndex;
    if (hovered) {
        QPainterPath fill;
        // Growing the inset rectangle by 2 fills the row's 32 height exactly without leaving it,
        // so repainting that one row is enough to remove the highlight.
        fill.addRoundedRect(r.adjusted(-2.0, -2.0, 2.0, 2.0), 3.0, 3.0);
        painter.fillPath(fill, headerColor(0.5));
    }
    const qreal side = r.height();
    drawAvatar(painter, m_revisionImages.value(index), QRectF(r.topLeft(), QSizeF(side, side)));

    if (hovered && revision->canRestore()) {
        const QRectF iconRect = revertIconRectForBoundingRect(rect);
        // Saved and restored so that the icon's opacity does not carry over to the text.
        painter.save();
        painter.setOpacity(m_mouseInRevertIcon ? 0.6 : 0.3);
        painter.drawImage(iconRect, QGConsoleImages::imageNamed(QStringLiteral("SidebarRevert")));
        painter.restore();
    }

    painter.setFont(rowFont(font()));
    const qreal lineHeight = QFontMetricsF(painter.font()).height();
    const qreal x = r.x() + side + 4.0;
    const qreal textWidth = r.right() - x;
    painter.setPen(hovered ? QColor(Qt::white) : headerColor());
    drawElidedText(painter, QRectF(x, r.y(), textWidth, lineHeight), QGRevisionDateFormatter::stringFromDate(revision->createdDate()));
    painter.setPen(hovered ? QColor(Qt::white) : QColor::fromRgbF(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f));
    // The second line starts one font height below the first, so both follow the metrics of the
    // row font.
    drawElidedText(painter, QRectF(x, r.y() + lineHeight, textWidth, lineHeight), revision->modifyingUser().name());
}

// ---------------------------------------------------------------- clicks

void QGDocSidebarView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QCMouseEventView::mouseReleaseEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF upPoint = event->position();
    // The press point is looked up in the rows as they are now, not as they were at the press.
    // Both items are taken before the base class handles the release, so nothing it sets off can
    // change which row was clicked.
    const Item downItem = itemUnderPoint(mouseDownPoint());
    const Item upItem = itemUnderPoint(upPoint);
    QCMouseEventView::mouseReleaseEvent(event);

    // Only a press and release on one and the same revision row is a click.
    if (!upItem.revision || !(downItem == upItem))
        return;
    const QGDataDocRevisionPtr revision = upItem.revision;
    const int index = int(m_revisions.indexOf(revision));
    // Only the release point is tested against the icon, so a press elsewhere on the row that ends
    // on the icon also restores. A revision that cannot be restored goes on to the preview, even
    // at the icon's place.
    if (revision->canRestore() && revertIconRectForBoundingRect(rectOfRevisionItemAtIndex(index)).contains(upPoint)) {
        restoreRevision(revision);
        return;
    }
    QGQuickLookController &quickLook = QGQuickLookController::sharedQuickLookController();
    if (QGQuickLookController::quickLookAvailable() && quickLook.canShowRevision(revision))
        quickLook.showRevision(revision);
}

// The caller holds its own reference to the revision, which keeps it alive if a layout replaces
// m_revisions while the alert is open.
void QGDocSidebarView::restoreRevision(const QGDataDocRevisionPtr &revision)
{
    const Alert alert{tr("Restore this revision?"), tr("The document will be restored to this version for all users that can access it."),
                      {tr("Cancel"), tr("Restore")}};
    // 1 is the index of Restore in the button list above; any other answer leaves the document
    // alone.
    if (QCModalRunner::runAlert(alert, window()) != 1)
        return;
    QCError error;
    if (revision->restore(&error))
        return;
    // A failure that brings no error gets one naming the revision, so the report below has
    // something to describe.
    if (error.isNull()) {
        error = QCError(NSCocoaErrorDomain, 512,
                        {{NSLocalizedDescriptionKey, QStringLiteral("The revision \"%1\" could not be restored.").arg(revision->name())}});
    }
    QCLOG(2, QStringLiteral("Restoring the revision \"%1\" failed").arg(revision->name()));
    // A remote data layer has no sync manager: the helper's engine reports its own errors.
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager()) {
        manager->postError(error, QCError::userInfoWithMessage(tr("Restoring from revision failed."), QVariant::fromValue(revision->document())),
                           1);
    }
}

// ---------------------------------------------------------------- Quick Look

bool QGDocSidebarView::acceptsPreviewPanelControl() const
{
    // This and the next two calls pass straight to the shared controller; the view keeps no panel
    // state of its own.
    return QGQuickLookController::sharedQuickLookController().acceptsPreviewPanelControl();
}

void QGDocSidebarView::beginPreviewPanelControl()
{
    QGQuickLookController::sharedQuickLookController().beginPreviewPanelControl();
}

void QGDocSidebarView::endPreviewPanelControl()
{
    QGQuickLookController::sharedQuickLookController().endPreviewPanelControl();
}

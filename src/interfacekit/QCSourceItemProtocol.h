#pragma once

#include "interfacekit/QCAttributedString.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>
#include <variant>

class QMenu;
class QMimeData;
class QWidget;

// What a drop on a source row carries besides its data: where the drag
// started (a widget of this program, or nothing for another program), the
// action the user asks for, the actions offered and the point in the view.
struct QCDragInfo {
    QPointer<QObject> source;
    Qt::DropAction proposedAction = Qt::IgnoreAction;
    Qt::DropActions possibleActions = Qt::IgnoreAction;
    QPoint position;
};

// The badge at the right of a row's title: nothing, an image, or a text drawn
// in a capsule (a count).
using QCSourceAnnotation = std::variant<std::monostate, QImage, QCAttributedString>;

// One row of the console's source list. Items are QObjects; anything in the
// list that is not one of these counts as an unselectable, empty leaf.
class QCSourceItemProtocol : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QCSourceItemProtocol() override = default;

    // Key of the row's cell in the source list's cell cache; a null string
    // means the cell is not cached.
    virtual QString sourceItemIdentifier() const = 0;
    virtual bool sourceViewIsSelectable() const = 0;
    virtual bool sourceViewIsExpandable() const = 0;
    // Row height in pixels.
    virtual double sourceViewRowHeight() const = 0;
    // Child rows in display order; sourceViewChildrenChanged() tells of a change.
    virtual QList<QObject *> sourceViewChildren() const = 0;
    // A new cell that draws the row: a QCSourceViewCell (or subclass) whose
    // represented object is this item. Anything else is refused.
    virtual std::unique_ptr<QObject> sourceViewCellForTableColumn(int column) = 0;
    // Any sourceViewDirtyChanged() makes the row's cell refresh and redraw.
    virtual bool sourceViewDirty() const = 0;
    // The row's title as drawn, styled for the selected or unselected state.
    virtual QCAttributedString sourceViewText(bool selected) const = 0;
    // Icon at the left of the row; null for none.
    virtual QImage sourceViewImage() const = 0;
    // Blur radius of the black shadow under the icon (0: none).
    virtual double imageShadow() const = 0;
    virtual QCSourceAnnotation sourceViewAnnotation(bool selected) const = 0;
    // Image at the right end of the row; null for none.
    virtual QImage sourceViewRightEndImage() const = 0;
    virtual bool sourceViewShowProgressIndicator() const = 0;
    // The views shown in the content pane and the sidebar while the item is
    // selected (null: none). The console puts them into its panes while they
    // are shown and takes them out again without deleting them; the item owns
    // them (hold them in a QPointer: a view still shown when the window goes
    // is deleted with it).
    virtual QWidget *contentView() = 0;
    virtual QWidget *sidebarView() = 0;
    // Whether rows of this item may be dragged (for implementers; the console
    // itself does not ask).
    virtual bool sourceViewAllowsDrag() const = 0;
    // A drop on the row: validation answers the action taken (IgnoreAction
    // refuses), performing answers whether the drop was taken.
    virtual Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) = 0;
    virtual bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) = 0;
    // Refreshes the item's own state.
    virtual void reloadData() = 0;

    // Optional: the row's context menu (owned by the item or its console);
    // null when the item has none.
    virtual QMenu *menuForEvent(const QPoint &globalPosition)
    {
        Q_UNUSED(globalPosition);
        return nullptr;
    }
    virtual bool autoExpand() const { return false; }
    virtual bool autoCollapse() const { return false; }
    // Told around a change of the source list's selection: the old item's
    // willDeselect, the new one's willSelect, the change, then didDeselect and
    // didSelect.
    virtual void willSelect() { }
    virtual void didSelect() { }
    virtual void willDeselect() { }
    virtual void didDeselect() { }

signals:
    void sourceViewChildrenChanged();
    void sourceViewDirtyChanged();
};

// The item behind `object` when it is a source item, else null.
inline QCSourceItemProtocol *qcSourceItem(QObject *object)
{
    return dynamic_cast<QCSourceItemProtocol *>(object);
}

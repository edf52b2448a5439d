#pragma once

#include <QList>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>

class QAbstractItemModel;
class QAbstractItemView;
class QHeaderView;
class QModelIndex;
class QObject;
class QWidget;

// The widgets a subview controller hosts in the cells of its item view (as
// index widgets), and their ownership: the part SubviewTableViewController
// and SubviewOutlineViewController share. One host serves one item view.
//
// Owned widgets (the default) are deleted when a reload does not hand them
// back, and when the host ends; widgets that are not owned are only taken out
// of the item view (hidden, without a parent), by a reload, the host's end or
// the item view's end. Either way a hosted widget its owner deletes leaves
// the item view cleanly.
class QCSubviewHost {
public:
    QCSubviewHost() = default;
    // Takes every hosted widget out of the item view and deletes (later) the
    // ones it owns.
    ~QCSubviewHost();
    QCSubviewHost(const QCSubviewHost &) = delete;
    QCSubviewHost &operator=(const QCSubviewHost &) = delete;

    // `viewColumn`, or column 0 (asserted, and logged in release builds) when
    // it is negative.
    static int validViewColumn(int viewColumn);
    // The actions a model offers for drags or drops: every kind when its
    // delegate takes part, none otherwise.
    static Qt::DropActions dragDropActions(bool delegateTakesPart);

    // Gives `itemView` (when there is one) the `model` and follows it: on
    // each selection change the hosted widgets' highlights are set, then
    // `selectionChanged` is called; when the item view is destroyed its
    // widgets are dropped (the ones not owned taken out first). `context` is
    // the object both connections live with (the controller).
    //
    // `selectionShouldChange`, when given, is asked before every change of
    // the item view's selection (the user's or a program's); while it answers
    // false the selection stays as it is.
    void attach(QAbstractItemView *itemView, QAbstractItemModel *model, QObject *context,
                std::function<void()> selectionChanged, std::function<bool()> selectionShouldChange = {});

    // What a column header reports; an empty call is not made. Columns are
    // the model's (logical) columns, except that a move gives the column's
    // old and new places.
    struct HeaderCalls {
        // The mouse went down in a column's header (a clickable header's).
        std::function<void(int column)> pressed;
        // A column's header was clicked (pressed and released in it).
        std::function<void(int column)> clicked;
        // The user dragged a column to another place (after the move).
        std::function<void(int column)> dragged;
        // A column moved, by the user or a program.
        std::function<void(int oldPlace, int newPlace)> moved;
        std::function<void(int column, int oldWidth)> resized;
    };
    // The header calls that pass each report on to the delegate's call of
    // the same name, when it has one, with the view. Both are read when a
    // report comes, so a delegate set later is the one told.
    template <class Delegate, class View>
    static HeaderCalls headerCallsTo(const Delegate &delegate, const QPointer<View> &view)
    {
        HeaderCalls calls;
        calls.pressed = [&delegate, &view](int column) {
            if (delegate.mouseDownInHeaderOfTableColumn)
                delegate.mouseDownInHeaderOfTableColumn(view, column);
        };
        calls.clicked = [&delegate, &view](int column) {
            if (delegate.didClickTableColumn)
                delegate.didClickTableColumn(view, column);
        };
        calls.dragged = [&delegate, &view](int column) {
            if (delegate.didDragTableColumn)
                delegate.didDragTableColumn(view, column);
        };
        calls.moved = [&delegate, &view](int oldColumn, int newColumn) {
            if (delegate.columnDidMove)
                delegate.columnDidMove(view, oldColumn, newColumn);
        };
        calls.resized = [&delegate, &view](int column, int oldWidth) {
            if (delegate.columnDidResize)
                delegate.columnDidResize(view, column, oldWidth);
        };
        return calls;
    }
    // Switches the item view's dragging of items and its taking of drops
    // (onto items and between them) on; never off: the item view's owner may
    // want them for itself.
    void enableDragAndDrop(bool dragSource, bool dropTarget) const;

    // Passes `header`'s reports on for as long as both it and `context` live.
    void followHeader(QHeaderView *header, QObject *context, HeaderCalls calls);
    // The column the mouse is down in, in the followed header (-1 for none).
    // Known before the header, or the view it heads, acts on the press (a
    // table selects the column).
    int pressedHeaderColumn() const;

    bool ownsHostedViews() const { return m_ownsHostedViews; }
    void setOwnsHostedViews(bool ownsHostedViews) { m_ownsHostedViews = ownsHostedViews; }

    // Whether `view` is hosted in some cell.
    bool isHosting(const QWidget *view) const;
    // Puts `view` in the cell at `index`; nothing happens without an item
    // view, a view or a valid index.
    void hostView(QWidget *view, const QModelIndex &index);
    // Tells each hosted widget with a setHighlighted(bool) slot whether its
    // cell is selected.
    void applyHighlights() const;

    // A reload: takeOutViews() before the model changes, then the widgets
    // are hosted again, then finishReload() with what takeOutViews() gave.
    //
    // Takes every hosted widget out of the item view, last first, without
    // deleting it (hidden, no parent), and returns them.
    QList<QPointer<QWidget>> takeOutViews();
    // Deletes (later) each of `views` that is not hosted again, when owned.
    void finishReload(const QList<QPointer<QWidget>> &views) const;

private:
    // A hosted widget and the cell it is in.
    struct HostedView {
        QPointer<QWidget> view;
        QPersistentModelIndex index;
    };

    // Takes the widgets from an item view being destroyed (whose own
    // functions may no longer be called), leaving them parentless.
    void releaseViews(QObject *itemView);

    QPointer<QAbstractItemView> m_itemView;
    QList<HostedView> m_hostedViews;
    bool m_ownsHostedViews = true;
    QMetaObject::Connection m_selectionConnection;
    QMetaObject::Connection m_destroyedConnection;
    QPointer<QObject> m_headerWatcher;
};

#pragma once

#include <functional>

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class QScreen;
class QWidget;

class QObject;
class QPushButton;
class QString;

// Geometry helpers for widgets and windows, in Qt's top-down global
// coordinates, and a few small builders the windows share.
namespace QCWidgetExtensions {

// The first screen whose geometry holds the global point, or null.
QScreen *screenForPoint(const QPoint &global);

// Moves `window` (same size) so that its frame is centred on `other`'s frame.
// Nothing without both.
void centerInWindow(QWidget *window, QWidget *other);

// Moves `window` so that its frame is centred on the available area of the
// screen it is on (the primary screen before it is shown); a window never
// resized gets its preferred size first.
void centerOnScreen(QWidget *window);

// Places `window`'s top-left frame corner at `offset` from `relativeTo`'s
// top-left frame corner (right and down). Nothing without both.
void cascadeTopLeftWithOffset(QWidget *window, const QPoint &offset, QWidget *relativeTo);

// The first child widget (separate windows among the children are not
// subviews), or null.
QWidget *firstSubview(QWidget *parent);

// Takes every child widget out of `parent` (they become hidden top-level
// widgets) and returns them in their old order. They are not deleted: the
// caller owns them now and must delete or re-parent them.
QList<QWidget *> removeAllSubviews(QWidget *parent);

// Takes `view` out of its parent (and the parent's layout) without deleting
// it: it becomes a hidden top-level widget that its owner keeps.
void takeOutOfParent(QWidget *view);

// Makes `view` a child of `parent` filling it, and keeps it filling the parent
// as the parent is resized. A view that is already a child of the parent is
// left as it is. A null parent or view, or a view that is the parent or one of
// its ancestors, is refused with a log line ("Invalid parameter not
// satisfying: aView" for a missing view). True when the view is a child of
// the parent afterwards. A view the caller had hidden stays hidden.
bool addSubviewAndFit(QWidget *parent, QWidget *view);

// While `busy` answers true, `window` cannot be closed: its close box and
// Escape do nothing (for a window whose closing would drop work under way).
// The rule lives as long as the window.
void keepOpenWhile(QWidget *window, std::function<bool()> busy);

// With a parent at least as high as the widget, moves the widget vertically to
// the parent's middle (y = trunc((parent height - height) / 2)); otherwise
// nothing.
void verticallyCenterInParent(QWidget *widget);

// Shows `window`, raises it above the others and makes it the active one.
void bringToFront(QWidget *window);

// A push button named `name` that runs `action` when clicked, for as long as
// `receiver` lives. It never becomes its window's default button.
QPushButton *makeButton(const QString &title, const QString &name, QObject *receiver, std::function<void()> action);

// The rect, given in the widget's coordinates, in global coordinates (same size).
QRect convertRectToScreen(const QWidget *widget, const QRect &rect);

// The widget's bounds rendered, with its children, into an image of its size
// in device pixels (the widget's device pixel ratio kept). A hidden widget is
// rendered too. A null image for no widget or an empty one.
QImage bitmapImageRep(QWidget *widget);

// The same picture as a pixmap of the widget's size, for showing.
QPixmap NSImage(QWidget *widget);

} // namespace QCWidgetExtensions

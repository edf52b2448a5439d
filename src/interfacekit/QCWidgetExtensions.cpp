#include "interfacekit/QCWidgetExtensions.h"

#include <QKeyEvent>

#include "foundation/QCLogger.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QLayout>
#include <QPushButton>
#include <QWidget>

namespace QCWidgetExtensions {

namespace {

// Watches a parent widget and keeps one child at the parent's full size. It
// lives as a child of the view, so it goes away with the view; once the view
// has moved to another parent it stops and removes itself.
class FitToParent : public QObject {
public:
    FitToParent(QWidget *view, QWidget *parent) : QObject(view), m_view(view), m_parent(parent)
    {
        parent->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize) {
            if (m_view && m_view->parentWidget() == m_parent) {
                m_view->setGeometry(m_parent->rect());
            } else {
                m_parent->removeEventFilter(this);
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_parent;
};

QList<QWidget *> childWidgets(QWidget *parent)
{
    QList<QWidget *> result;
    if (!parent)
        return result;
    for (QObject *child : parent->children()) {
        if (!child->isWidgetType())
            continue;
        auto *widget = static_cast<QWidget *>(child);
        if (!widget->isWindow())
            result.append(widget);
    }
    return result;
}

} // namespace

QScreen *screenForPoint(const QPoint &global)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(global))
            return screen;
    }
    return nullptr;
}

void centerInWindow(QWidget *window, QWidget *other)
{
    if (!window || !other || window == other)
        return;
    // A window never sized yet takes its own size first, so it is centred
    // as it will show.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QRect frame = window->frameGeometry();
    const QRect otherFrame = other->frameGeometry();
    window->move(otherFrame.x() + (otherFrame.width() - frame.width()) / 2,
                 otherFrame.y() + (otherFrame.height() - frame.height()) / 2);
}

void centerOnScreen(QWidget *window)
{
    if (!window)
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QRect area = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void cascadeTopLeftWithOffset(QWidget *window, const QPoint &offset, QWidget *relativeTo)
{
    if (!window || !relativeTo)
        return;
    window->move(relativeTo->frameGeometry().topLeft() + offset);
}

QWidget *firstSubview(QWidget *parent)
{
    const QList<QWidget *> children = childWidgets(parent);
    return children.isEmpty() ? nullptr : children.first();
}

QList<QWidget *> removeAllSubviews(QWidget *parent)
{
    const QList<QWidget *> children = childWidgets(parent);
    for (QWidget *child : children)
        child->setParent(nullptr);
    return children;
}

void takeOutOfParent(QWidget *view)
{
    if (!view || !view->parentWidget())
        return;
    if (QLayout *layout = view->parentWidget()->layout())
        layout->removeWidget(view);
    view->hide();
    view->setParent(nullptr);
}

bool addSubviewAndFit(QWidget *parent, QWidget *view)
{
    if (!view) {
        QCLOG(2, QStringLiteral("Invalid parameter not satisfying: aView"));
        return false;
    }
    if (!parent) {
        QCLOG(2, QStringLiteral("Refused: no parent given"));
        return false;
    }
    if (view->parentWidget() == parent)
        return true;
    if (view == parent || view->isAncestorOf(parent)) {
        QCLOG(2, QStringLiteral("Refused: a widget cannot be put inside itself"));
        return false;
    }
    const bool hiddenByCaller = view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
    view->setParent(parent);
    view->setGeometry(parent->rect());
    new FitToParent(view, parent);
    if (!hiddenByCaller)
        view->show();
    return true;
}

void verticallyCenterInParent(QWidget *widget)
{
    if (!widget || !widget->parentWidget())
        return;
    const int parentHeight = widget->parentWidget()->height();
    if (parentHeight < widget->height())
        return;
    // Integer halving truncates, as the layout always did.
    widget->move(widget->x(), (parentHeight - widget->height()) / 2);
}

QRect convertRectToScreen(const QWidget *widget, const QRect &rect)
{
    if (!widget)
        return rect;
    return QRect(widget->mapToGlobal(rect.topLeft()), rect.size());
}

QImage bitmapImageRep(QWidget *widget)
{
    return NSImage(widget).toImage();
}

QPixmap NSImage(QWidget *widget)
{
    if (!widget || widget->size().isEmpty())
        return {};
    return widget->grab(widget->rect());
}

} // namespace QCWidgetExtensions

namespace {

// Swallows the window's close requests while its owner is busy.
class KeepOpenFilter : public QObject {
public:
    KeepOpenFilter(QWidget *window, std::function<bool()> busy)
        : QObject(window)
        , m_busy(std::move(busy))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && m_busy && m_busy()) {
            if (event->type() == QEvent::Close) {
                event->ignore();
                return true;
            }
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_busy;
};

} // namespace

void QCWidgetExtensions::keepOpenWhile(QWidget *window, std::function<bool()> busy)
{
    if (!window)
        return;
    window->installEventFilter(new KeepOpenFilter(window, std::move(busy)));
}

void QCWidgetExtensions::bringToFront(QWidget *window)
{
    if (!window)
        return;
    window->show();
    // Windows drawn off screen have no stacking order to raise in (Qt warns
    // on every try there).
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->raise();
    window->activateWindow();
}

QPushButton *QCWidgetExtensions::makeButton(const QString &title, const QString &name, QObject *receiver, std::function<void()> action)
{
    auto *button = new QPushButton(title);
    button->setObjectName(name);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, receiver, [action = std::move(action)] { action(); });
    return button;
}

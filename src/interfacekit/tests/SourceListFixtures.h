/*
 * Gives tests scripted source items and groups whose answers are settable fields and whose calls
 * are counted or logged for later checks. A test fills items, hands them to a group and opens a
 * console, whose window is shown and settled before it is returned. Changing children or root
 * items emits the matching signal, while the other setters change the answer silently. Selection
 * calls from all items go to one static log, so a test that reads it must clear it first to be
 * free of earlier tests in the same process.
 */
#pragma once

// Small source items and groups for the console's tests.

#include "interfacekit/QCSourceGroupProtocol.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCTripleViewConsoleController.h"

#include <QCoreApplication>
#include <QMainWindow>

#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class FakeSourceItem : public QCSourceItemProtocol {
public:
    explicit FakeSourceItem(const QString &name, bool selectable = true, bool expandable = false)
        : m_name(name), m_selectable(selectable), m_expandable(expandable)
    {
        setObjectName(name);
    }
    // The item owns both views once they are set. The QPointers turn null if a parent widget has
    // already deleted a view, and deleting null does nothing, so no view is destroyed twice.
    ~FakeSourceItem() override
    {
        delete m_contentView.data();
        delete m_sidebarView.data();
    }

    QString sourceItemIdentifier() const override { return m_identifier; }
    bool sourceViewIsSelectable() const override { return m_selectable; }
    bool sourceViewIsExpandable() const override { return m_expandable; }
    double sourceViewRowHeight() const override { return m_rowHeight; }
    QList<QObject *> sourceViewChildren() const override { return m_children; }
    std::unique_ptr<QObject> sourceViewCellForTableColumn(int) override
    {
        ++cellsMade;
        // A factory replaces the default cell entirely and may return any QObject or null; its
        // calls are counted in cellsMade as well.
        if (cellFactory)
            return cellFactory();
        auto cell = std::make_unique<QCSourceViewCell>();
        cell->setRepresentedObject(this);
        return cell;
    }
    bool sourceViewDirty() const override { return false; }
    QCAttributedString sourceViewText(bool) const override { return QCAttributedString(m_name); }
    QImage sourceViewImage() const override { return QImage(); }
    double imageShadow() const override { return 0.0; }
    QCSourceAnnotation sourceViewAnnotation(bool) const override { return annotation; }
    QImage sourceViewRightEndImage() const override { return QImage(); }
    bool sourceViewShowProgressIndicator() const override { return false; }
    QWidget *contentView() override { return m_contentView; }
    QWidget *sidebarView() override { return m_sidebarView; }
    bool sourceViewAllowsDrag() const override { return false; }
    // Answers acceptAnswer whatever is dragged. The data must not be null, since its text is read
    // at once.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override
    {
        ++acceptCalls;
        lastDropText = data->text();
        lastDragInfo = info;
        return acceptAnswer;
    }
    // Records the drop before running onPerformDrag, so the hook already sees this drop's text,
    // info and count.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override
    {
        ++performCalls;
        lastDropText = data->text();
        lastDragInfo = info;
        if (onPerformDrag)
            onPerformDrag();
        return true;
    }
    void reloadData() override { ++reloads; }
    void willSelect() override { events << QStringLiteral("willSelect ") + m_name; }
    void didSelect() override { events << QStringLiteral("didSelect ") + m_name; }
    void willDeselect() override { events << QStringLiteral("willDeselect ") + m_name; }
    void didDeselect() override { events << QStringLiteral("didDeselect ") + m_name; }

    // Stores the list before emitting, so a listener that asks for the children during the signal
    // gets the new ones. Only bare pointers are kept, and no child is deleted here.
    void setChildren(const QList<QObject *> &children)
    {
        m_children = children;
        emit sourceViewChildrenChanged();
    }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    void setRowHeight(double height) { m_rowHeight = height; }
    void setContentView(QWidget *view) { m_contentView = view; }
    void setSidebarView(QWidget *view) { m_sidebarView = view; }

    int cellsMade = 0;
    int acceptCalls = 0;
    int performCalls = 0;
    int reloads = 0;
    Qt::DropAction acceptAnswer = Qt::CopyAction;
    QString lastDropText;
    QCDragInfo lastDragInfo;
    QCSourceAnnotation annotation;
    std::function<std::unique_ptr<QObject>()> cellFactory;
    std::function<void()> onPerformDrag;
    // Shared by every item of a test, in the order the calls came.
    static inline QStringList events;

private:
    QString m_name;
    bool m_selectable;
    bool m_expandable;
    QString m_identifier;
    double m_rowHeight = 22.0;
    QList<QObject *> m_children;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_sidebarView;
};

class FakeSourceGroup : public QCSourceGroupProtocol {
public:
    QList<QObject *> rootItems() const override { return m_items; }
    void reloadData() override
    {
        ++reloads;
        if (onReload)
            onReload();
    }
    void setItems(const QList<QObject *> &items)
    {
        m_items = items;
        emit rootItemsChanged();
    }

    int reloads = 0;
    std::function<void()> onReload;

private:
    QList<QObject *> m_items;
};

// Lets pending layouts and posted calls run.
inline void settle()
{
    // Handling one event can post another, such as a layout that resizes a nested widget, so the
    // pair runs three times. The bound also means that work waiting on a timer may still be
    // pending afterwards.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// A console over the groups registered so far, shown offscreen at 960x600.
inline std::unique_ptr<QCTripleViewConsoleController> makeShownConsole()
{
    auto console = std::make_unique<QCTripleViewConsoleController>();
    console->window()->resize(960, 600);
    console->window()->show();
    // Loads the rows once the window has its size, and settle() then runs the layouts this causes
    // before the caller reads any geometry.
    console->sourceViewController()->reloadData();
    settle();
    return console;
}

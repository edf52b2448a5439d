#pragma once

#include <QList>
#include <QObject>

// A provider of top-level rows of the console's source list.
class QCSourceGroupProtocol : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QCSourceGroupProtocol() override = default;

    // Source items (QCSourceItemProtocol), in display order;
    // rootItemsChanged() tells of a change.
    virtual QList<QObject *> rootItems() const = 0;
    virtual void reloadData() = 0;

signals:
    void rootItemsChanged();
};

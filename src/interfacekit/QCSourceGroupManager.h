#pragma once

#include <QList>
#include <QObject>

class QCSourceGroupProtocol;

// The process-wide registry of source groups; the registration order is the
// order of the top-level rows of every source list.
class QCSourceGroupManager : public QObject {
    Q_OBJECT
public:
    static QCSourceGroupManager &sharedSourceGroupManager();

    // Ignored when the group is registered already or is not a
    // QCSourceGroupProtocol.
    void registerSourceGroup(QObject *group);
    // Nothing when the group is not registered.
    void deregisterSourceGroup(QObject *group);
    QList<QCSourceGroupProtocol *> registeredSourceGroups() const;

    // Every registered group's root items, groups in registration order.
    QList<QObject *> rootItems() const;
    // Reloads every group, in registration order.
    void reloadData();

signals:
    // Any group's root items changed (or the set of groups did).
    void rootItemsChanged();

private:
    QCSourceGroupManager() = default;
};

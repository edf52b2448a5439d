/*
 * Keeps one ordered list of source groups and passes their change signals on as its own.
 * Registering connects a group to the manager and appends it; deregistering or destroying the
 * group takes it out again, and a registration or removal that takes effect is announced by
 * rootItemsChanged(). The readers walk the list in order and skip entries whose group is gone.
 */
#include "interfacekit/QCSourceGroupManager.h"

#include "interfacekit/QCSourceGroupProtocol.h"
#include "platform/SingletonRegistry.h"

#include <QPointer>

namespace {

// The registry belongs to the class, not to the shared instance.
QList<QPointer<QCSourceGroupProtocol>> &registeredGroups()
{
    static QList<QPointer<QCSourceGroupProtocol>> groups;
    return groups;
}

QCSourceGroupManager *s_sharedGroupManager = nullptr;

} // namespace

QCSourceGroupManager &QCSourceGroupManager::sharedSourceGroupManager()
{
    SingletonRegistry::registerResetOnce(&s_sharedGroupManager, [] {
        for (const QPointer<QCSourceGroupProtocol> &group : std::as_const(registeredGroups())) {
            if (group && s_sharedGroupManager)
                QObject::disconnect(group, nullptr, s_sharedGroupManager, nullptr);
        }
        registeredGroups().clear();
        delete s_sharedGroupManager;
        // Back to null, so that the next sharedSourceGroupManager() builds a fresh manager.
        s_sharedGroupManager = nullptr;
    });
    if (!s_sharedGroupManager)
        s_sharedGroupManager = new QCSourceGroupManager;
    return *s_sharedGroupManager;
}

void QCSourceGroupManager::registerSourceGroup(QObject *object)
{
    auto *group = dynamic_cast<QCSourceGroupProtocol *>(object);
    if (!group || registeredGroups().contains(group))
        return;
    connect(group, &QCSourceGroupProtocol::rootItemsChanged, this, &QCSourceGroupManager::rootItemsChanged);
    // A group that goes away leaves the list, and its rows with it.
    connect(group, &QObject::destroyed, this, [this] {
        // A QPointer to the dying group already reads null when destroyed() is emitted, so the
        // entry is found by null and not by its address.
        registeredGroups().removeAll(nullptr);
        emit rootItemsChanged();
    });
    registeredGroups().append(group);
    emit rootItemsChanged();
}

void QCSourceGroupManager::deregisterSourceGroup(QObject *object)
{
    auto *group = dynamic_cast<QCSourceGroupProtocol *>(object);
    if (!group || !registeredGroups().contains(group))
        return;
    // This cuts the destroyed() connection too, so deleting the group later does not announce a
    // second change.
    disconnect(group, nullptr, this, nullptr);
    registeredGroups().removeAll(group);
    emit rootItemsChanged();
}

QList<QCSourceGroupProtocol *> QCSourceGroupManager::registeredSourceGroups() const
{
    QList<QCSourceGroupProtocol *> groups;
    for (const QPointer<QCSourceGroupProtocol> &group : std::as_const(registeredGroups())) {
        if (group)
            groups.append(group);
    }
    return groups;
}

QList<QObject *> QCSourceGroupManager::rootItems() const
{
    QList<QObject *> items;
    for (QCSourceGroupProtocol *group : registeredSourceGroups())
        items += group->rootItems();
    return items;
}

void QCSourceGroupManager::reloadData()
{
    // The loop runs over a copy of the list, so a group may register or deregister others while it
    // reloads. It must not delete one still to come, as the copy holds plain pointers.
    for (QCSourceGroupProtocol *group : registeredSourceGroups())
        group->reloadData();
}

/*
 * Keeps one icon per node class for the whole process, where the first registration wins. Two
 * locks are at work: a global one guards the manager's creation and removal, and the manager's own
 * guards the table.
 */
#include "disk/QGDocsCustomIconsManager.h"

#include "disk/QImageIconData.h"
#include "platform/SingletonRegistry.h"

#include <utility>

namespace {
QMutex gSharedLock;
QGDocsCustomIconsManager *gShared = nullptr;
} // namespace

QGDocsCustomIconsManager &QGDocsCustomIconsManager::sharedCustomIconsManager()
{
    QMutexLocker lock(&gSharedLock);
    if (!gShared) {
        gShared = new QGDocsCustomIconsManager;
        SingletonRegistry::registerReset([] {
            // Setting the pointer to null under the lock lets the next request build a fresh
            // manager and register its reset again. References obtained before the reset must not
            // be used after it.
            QMutexLocker lock(&gSharedLock);
            delete std::exchange(gShared, nullptr);
        });
    }
    return *gShared;
}

bool QGDocsCustomIconsManager::hasIconForClass(const QString &nodeClass) const
{
    // The mutex is not recursive, so this must not be called with m_lock held.
    QMutexLocker lock(&m_lock);
    return m_cachedFileSystemIcons.contains(nodeClass);
}

void QGDocsCustomIconsManager::registerCustomIcon(const QImage &image, const QString &nodeClass)
{
    // The conversion is the costly part: skipped when the class has its icon already.
    if (image.isNull() || hasIconForClass(nodeClass))
        return;
    // Converted outside the lock; if two threads do this for one class, the second test in
    // registerCustomIconData() keeps the first result.
    registerCustomIconData(icnsDataWithWidth(image, 128), nodeClass);
}

void QGDocsCustomIconsManager::registerCustomIconData(const QByteArray &data, const QString &nodeClass)
{
    if (data.isEmpty())
        return;
    QMutexLocker lock(&m_lock);
    // An earlier registration of the class stays.
    if (!m_cachedFileSystemIcons.contains(nodeClass))
        m_cachedFileSystemIcons.insert(nodeClass, data);
}

QByteArray QGDocsCustomIconsManager::customIconDataForFileSystemItemClass(const QString &nodeClass) const
{
    QMutexLocker lock(&m_lock);
    return m_cachedFileSystemIcons.value(nodeClass);
}

void QGDocsCustomIconsManager::deregisterCustomIconForFileSystemItemClass(const QString &nodeClass)
{
    QMutexLocker lock(&m_lock);
    m_cachedFileSystemIcons.remove(nodeClass);
}

/*
 * Selects a document by its place at the head of the newest-first list. The count comes from this
 * policy's own setting, else from the user default, whose fallback value the constructor
 * registers; setFilesCount writes both.
 */
#include "syncengine/QGSyncPolicyLast.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPoliciesController.h"

#include <algorithm>
#include <limits>


QGSyncPolicyLast::QGSyncPolicyLast()
{
    initializeClass();
}

void QGSyncPolicyLast::initializeClass()
{
    // Once, and again after the defaults are made afresh.
    static const char once = 0;
    if (SingletonRegistry::registerResetOnce(&once, [] {}))
        UserDefaults::standard().registerDefaults({{FilesCountDefaultsKey, DefaultFilesCount}});
}

std::shared_ptr<QGSyncPolicyLast> QGSyncPolicyLast::syncPolicy()
{
    return std::make_shared<QGSyncPolicyLast>();
}

unsigned QGSyncPolicyLast::filesCount() const
{
    const QVariant stored = propertyForKey(FilesCountPropertyKey);
    if (stored.isValid())
        return stored.toUInt();
    const qint64 count = QGSyncPoliciesController::integerDefault(FilesCountDefaultsKey);
    // A negative default cast to unsigned would become a huge count, so it is read as 0, which
    // selects nothing.
    if (count <= 0)
        return 0;
    return count > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max() : static_cast<unsigned>(count);
}

void QGSyncPolicyLast::setFilesCount(unsigned count)
{
    UserDefaults &defaults = UserDefaults::standard();
    // The default is written first, so it already holds the new count when setProperty sets off
    // new decisions.
    defaults.setValue(FilesCountDefaultsKey, static_cast<qint64>(count));
    defaults.synchronize();
    setProperty(count, FilesCountPropertyKey);
}

bool QGSyncPolicyLast::shouldSyncDocument(QGDataEntryDocBaseProxy *document) const
{
    if (!document)
        return false;
    const unsigned count = filesCount();
    if (count == 0)
        return false;
    const QList<QGDocProxyPtr> sorted = QGSyncPoliciesController::sortedDocuments();
    // With a count of 10, a list of 3 is compared in full and a list of 500 only in its first 10
    // entries.
    const qsizetype checked = std::min<qsizetype>(sorted.size(), static_cast<qsizetype>(count));
    for (qsizetype i = 0; i < checked; ++i) {
        if (sorted.at(i).data() == document)
            return true;
    }
    return false;
}

#pragma once

// Cordwyn's window run in this process, as the console's tests and the
// console's benchmark run it: set up against a local document service, its
// source rows found by category, documents made without the data layer.

#include "app/QGApplication.h"
#include "app/QGItemListSourceItem.h"
#include "app/QGItemsSourceRootItem.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/tests/PrivateServerDefaults.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QString>

// Cordwyn's defaults, pointed at the local service at `base`, with the engine
// in this process (the disk feature off) and the agreement accepted.
inline void setUpInProcessCordwyn(const QString &base)
{
    UserDefaults::setStandardDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    UserDefaults::standard().setValue(QStringLiteral("QGDocsFileSystemEnabled"), false);
    pointPrivateServersAt(base);
    QGApplication::initialize();
    QGApplication::acceptEULA();
}

// The category row of an identifier, at any depth of the table.
inline QGItemListSourceItem *categoryRow(const QString &identifier)
{
    QList<QGItemListSourceItem *> rows = QGItemsSourceRootItem::allSourceViewChildren();
    while (!rows.isEmpty()) {
        QGItemListSourceItem *row = rows.takeFirst();
        if (row->sourceItemCategoryIdentifier() == identifier)
            return row;
        rows += row->allSourceViewChildren();
    }
    return nullptr;
}

// A document of `Entry`'s kind that the data layer does not hold.
template <typename Entry = GDataEntryStandardDoc>
QGDocProxyPtr looseProxy(const QString &resourceID, const QString &title, const QDateTime &updated = QDateTime())
{
    const auto entry = Entry::documentEntry();
    entry->setTitleWithString(title);
    entry->setResourceID(resourceID);
    entry->setUpdatedDate(updated);
    const QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setRepresentedObject(entry);
    proxy->setResourceID(resourceID);
    return proxy;
}

#pragma once

#include "docs-service/DocsContact.h"
#include "docs-service/DocsItem.h"
#include "docs-service/DocsListQuery.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

// One account of the service: its items with the indexes the feeds need
// (by resource ID, children of each folder, and the listing order).
class DocsAccount {
public:
    struct Page {
        std::vector<DocsItem *> items;
        bool more = false;
        int total = 0;
    };

    DocsAccount(const QString &email, const QString &name, const QString &password);

    QString email;
    QString name;
    QString password;
    qint64 quotaBytesTotal = 10LL * 1024 * 1024 * 1024;
    QMap<QString, qint64> maxUploadSizes;
    bool uploadAny = true;
    QList<DocsContact> contacts;

    DocsItem *item(const QString &resourceId) const;
    DocsItem *insert(std::unique_ptr<DocsItem> item);
    // Removes the item for good; its children lose it as a parent.
    void remove(const QString &resourceId);
    void setParents(DocsItem *item, const QStringList &parents);
    QStringList children(const QString &folderId) const;
    // All items below a folder, depth first (the folder itself excluded).
    QStringList subtree(const QString &folderId) const;
    bool isInSubtree(const QString &folderId, const QString &candidate) const;
    // The items below a folder that live nowhere else: every parent of each lies
    // inside the folder. What a folder takes with it into the trash or out of the account.
    QStringList containedIn(const QString &folderId) const;
    int itemCount() const { return int(m_items.size()); }
    std::vector<const DocsItem *> items() const;

    // Call after changing an item's edited date or anything a listing filters on.
    void changed(DocsItem *item);

    // Listing order: edited descending, then resource ID ascending.
    Page page(const DocsListQuery &query, qint64 afterEditedMs, const QString &afterId, int maxResults);

    QString roleOf(const DocsItem &item) const;
    bool canWrite(const DocsItem &item) const;
    bool owns(const DocsItem &item) const { return item.ownerEmail == email; }
    qint64 quotaBytesUsed(bool inTrash) const;

private:
    void sortIfNeeded();

    QHash<QString, DocsItem *> m_byId;
    std::vector<std::unique_ptr<DocsItem>> m_items;
    QHash<QString, QSet<QString>> m_children;
    std::vector<DocsItem *> m_order;
    bool m_orderDirty = false;
    quint64 m_version = 0;
    QHash<QString, QPair<quint64, int>> m_countCache;
};

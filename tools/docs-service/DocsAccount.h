#pragma once

#include "docs-service/DocsContact.h"
#include "docs-service/DocsItem.h"
#include "docs-service/DocsListQuery.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

// One account of the service: its items with the indexes the feeds need
// (by resource ID, children of each folder, and the listing order).
//
// Listings are served from ordered indexes kept in step with every change:
// the whole account in listing order, and for each of the last few queries
// asked the set of items it matches (so a page and its total cost a lookup,
// not a scan of the account). A change is noted at once and applied to the
// indexes before the next listing or quota count, so an item whose fields are
// set right after insert() or changed() is still indexed as it ends up.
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
    // Told the resource ID of every item inserted, changed, re-parented or removed
    // (the store's durable copy follows these).
    std::function<void(const QString &resourceId)> onItemChanged;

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
    // Kept as a running total, brought up to date with the listing indexes.
    qint64 quotaBytesUsed(bool inTrash) const;

    // How many queries keep their set of matching items between listings.
    static constexpr int cachedQueryLimit = 8;

private:
    // An item's place in listing order, under the edited time it was indexed with.
    struct OrderKey {
        qint64 editedMs;
        DocsItem *item;
    };
    // Where a listing resumes: after this edited time and resource ID.
    struct Cursor {
        qint64 editedMs;
        const QString *resourceId;
    };
    struct OrderLess {
        using is_transparent = void;
        bool operator()(const OrderKey &a, const OrderKey &b) const;
        bool operator()(const OrderKey &a, const Cursor &b) const;
        bool operator()(const Cursor &a, const OrderKey &b) const;
    };
    using OrderIndex = std::set<OrderKey, OrderLess>;

    // What an item contributes to the indexes, as last applied.
    struct Indexed {
        qint64 editedMs = 0;
        qint64 quotaBytes = 0;
        bool quotaInTrash = false;
    };
    // The items one query matches, in listing order.
    struct CachedQuery {
        QString signature;
        DocsListQuery query;
        OrderIndex members;
        quint64 lastUsed = 0;
    };

    void notify(const QString &resourceId) const;
    void removeChild(const QString &folderId, const QString &childId);
    void markPending(DocsItem *item) const;
    void applyPending() const;
    void rebuildIndexes() const;
    void unindex(DocsItem *item) const;
    void index(DocsItem *item) const;
    // What an item adds to the indexes as it is now.
    Indexed contribution(const DocsItem &item) const;
    CachedQuery &cachedQuery(const DocsListQuery &query);

    QHash<QString, DocsItem *> m_byId;
    std::vector<std::unique_ptr<DocsItem>> m_items;
    QHash<const DocsItem *, qsizetype> m_slots;  // where each item is in m_items
    QHash<QString, QSet<QString>> m_children;

    // Index state is brought up to date lazily, also from const readers.
    mutable QSet<DocsItem *> m_pending;
    mutable QHash<const DocsItem *, Indexed> m_indexed;
    mutable OrderIndex m_order;
    mutable std::vector<std::unique_ptr<CachedQuery>> m_queries;
    mutable qint64 m_quotaUsed = 0;
    mutable qint64 m_quotaInTrash = 0;
    quint64 m_useClock = 0;
};

#pragma once

#include "docs-service/AtomWriter.h"
#include "docs-service/DocsRequest.h"
#include "docs-service/DocsStore.h"
#include "docs-service/DocsUrls.h"
#include "docs-service/FaultInjector.h"
#include "docs-service/HttpReply.h"

#include <QList>
#include <QPair>
#include <QString>

// What every route handler shares: the store, the links, the writer and the
// faults, with the checks and item changes they all need.
class DocsContext {
public:
    struct MakerRequest {
        QString method;
        QString path;
        QList<QPair<QString, QString>> query;
        QList<QPair<QString, QString>> form;
    };

    DocsContext(DocsStore &store, FaultInjector &faults);

    DocsStore &store;
    FaultInjector &faults;
    DocsUrls urls{QStringLiteral("http://127.0.0.1")};
    AtomWriter writer{urls};
    QList<MakerRequest> makerRequests;

    void setBase(const QString &base);

    // The account a request is signed in as, when its token is good for one of `services`.
    DocsAccount *authorize(const DocsRequest &request, const QStringList &services, HttpReply *failure) const;
    static QByteArray normalizedEtag(const QByteArray &etag);
    // An empty or "*" If-Match matches anything.
    static bool etagMatches(const QByteArray &ifMatch, quint64 serial);
    // A resource ID from a path segment or id, validated: empty when malformed.
    static QString resourceIdFrom(const QString &text);
    // A kind, ":" and a key of 1 to 128 letters, digits, "_" or "-" (safe on any thread).
    static bool isResourceId(const QString &id);

    DocsItem *newItem(DocsAccount &account, const QString &kind, const QString &title, const QStringList &parents);
    // Records a change: new ETag, new edited date (and updated date when `updatedToo`).
    void touch(DocsAccount &account, DocsItem &item, bool updatedToo = true);
    void setContent(DocsAccount &account, DocsItem &item, const DocsContent &content);
    // Moves an owned item (and what a folder holds that lives nowhere else) to or from the trash.
    void setTrashed(DocsAccount &account, DocsItem &item, bool trashed);
    // Deletes for good (with what a folder holds that lives nowhere else; the rest loses the folder).
    void erase(DocsAccount &account, const QString &resourceId);
};

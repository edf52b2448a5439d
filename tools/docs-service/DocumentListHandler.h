#pragma once

#include "docs-service/AtomEntryParser.h"
#include "docs-service/DocsContext.h"

// The document list: feeds and paging, entry GET/PUT/DELETE, folder
// membership and batch requests.
class DocumentListHandler {
public:
    explicit DocumentListHandler(DocsContext &context) : m_context(context) {}

    // `rest` is the path below the documents feed ("-/folder", "folder:x/contents", ...).
    HttpReply handle(const DocsRequest &request, DocsAccount &account, const QStringList &rest);

    struct Outcome {
        int status = 200;
        QString reason;
        DocsItem *item = nullptr;
    };

    // Shared with uploads: where a new item goes ("" top level or a folder's ID).
    Outcome checkFolder(DocsAccount &account, const QString &folderId) const;

private:
    HttpReply list(const DocsRequest &request, DocsAccount &account, const QString &folder, const QStringList &categories);
    HttpReply getEntry(const DocsRequest &request, DocsAccount &account, const QString &id, const QString &folder);
    HttpReply putEntry(const DocsRequest &request, DocsAccount &account, const QString &id);
    HttpReply deleteEntry(const DocsRequest &request, DocsAccount &account, const QString &id);
    HttpReply postToFolder(const DocsRequest &request, DocsAccount &account, const QString &folder);
    HttpReply removeFromFolder(DocsAccount &account, const QString &folder, const QString &id);
    HttpReply batch(const DocsRequest &request, DocsAccount &account, const QString &folder);

    Outcome update(DocsAccount &account, const QString &id, const AtomEntryParser::Entry &entry, const QByteArray &ifMatch);
    Outcome remove(DocsAccount &account, const QString &id, const QByteArray &ifMatch, bool forGood);
    Outcome insert(DocsAccount &account, const QString &folder, const AtomEntryParser::Entry &entry);
    Outcome unfile(DocsAccount &account, const QString &folder, const QString &id);
    HttpReply replyFor(const DocsAccount &account, const Outcome &outcome);

    DocsContext &m_context;
};

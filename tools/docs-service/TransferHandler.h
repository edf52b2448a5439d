#pragma once

#include "docs-service/DocsContext.h"

#include <QHash>

class DocumentListHandler;

// Content in and out: exports and downloads, simple uploads, media
// replacement and resumable upload sessions (chunks go straight to disk).
class TransferHandler {
public:
    TransferHandler(DocsContext &context, DocumentListHandler &list) : m_context(context), m_list(list) {}

    HttpReply exportItem(const DocsRequest &request, DocsAccount &account);
    HttpReply upload(const DocsRequest &request, DocsAccount &account, const QString &folder);
    HttpReply replaceMedia(const DocsRequest &request, DocsAccount &account);
    HttpReply resumable(const DocsRequest &request, DocsAccount &account);

    // The kind an upload of `mimeType` becomes.
    static QString kindFor(const QString &mimeType, bool convert);

private:
    struct Session {
        QString email;
        QString kind;
        QString title;
        QString mimeType;
        QString folder;
        QString targetId;  // resumable update of an existing item
        qint64 total = 0;
        qint64 received = 0;
        QString path;
    };
    // What the last chunk of a finished session was answered with.
    struct FinishedSession {
        QString email;
        QString itemId;
        int status = 0;
        qint64 total = 0;
    };

    // Checks a new upload against the account's rules; answers the failure or an empty reply.
    HttpReply checkNewUpload(DocsAccount &account, const QString &kind, qint64 size) const;
    // Checks a change of an existing item's content (exists, has content, may be written, ETag, size).
    HttpReply checkReplacement(const DocsRequest &request, DocsAccount &account, const DocsItem *item, const QString &what,
                               qint64 size) const;
    // X-Upload-Content-Length, or -1 when missing or malformed.
    static qint64 announcedLength(const DocsRequest &request);
    HttpReply openSession(Session session);
    HttpReply createSession(const DocsRequest &request, DocsAccount &account, const QString &folder);
    HttpReply updateSession(const DocsRequest &request, DocsAccount &account, const QString &id);
    HttpReply putChunk(const DocsRequest &request, DocsAccount &account, const QString &sessionId);
    // `resumeFrom`: the bytes received before the last chunk, where the
    // session starts again should the change not be kept.
    HttpReply finish(DocsAccount &account, const QString &sessionId, qint64 resumeFrom);
    // A status query (or the last chunk again) of a finished session.
    HttpReply finishedSessionReply(const DocsRequest &request, DocsAccount &account, const QString &sessionId) const;
    void rememberFinishedSession(const QString &sessionId, const FinishedSession &finished);
    DocsContent convertedContent(const QString &kind, const QString &mimeType, const QByteArray &bytes) const;
    DocsItem *createItem(DocsAccount &account, const QString &kind, const QString &title, const QString &folder);
    HttpReply entryReply(const DocsAccount &account, const DocsItem &item, int status) const;

    DocsContext &m_context;
    DocumentListHandler &m_list;
    QHash<QString, Session> m_sessions;
    // The latest finished sessions of each account (oldest first), and what they answered.
    static constexpr int kFinishedSessionsKept = 20;
    QHash<QString, QStringList> m_finishedSessionIds;
    QHash<QString, FinishedSession> m_finishedSessions;
};

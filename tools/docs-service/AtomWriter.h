#pragma once

#include "docs-service/DocsUrls.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class DocsAccount;
struct DocsItem;

// Renders Atom feeds and entries by direct string building: a page of 100
// entries costs a few hundred small appends.
class AtomWriter {
public:
    struct FeedHead {
        QByteArray id;
        QString title;
        QDateTime updated;
        QByteArray selfUrl;
        QByteArray nextUrl;
        QByteArray postUrl;
        QByteArray batchUrl;
        QByteArray resumableUrl;
        QString authorName;
        QString authorEmail;
        int totalResults = -1;
        int itemsPerPage = -1;
        QByteArray extra;  // further elements written before the entries
    };

    static const char *namespaces();
    // Escapes markup; what XML 1.0 forbids (control characters, U+FFFE, U+FFFF,
    // lone surrogates, malformed UTF-8) is written as U+FFFD.
    static void escape(QByteArray &out, const QString &text);
    static void escape(QByteArray &out, const QByteArray &utf8);
    static QByteArray date(const QDateTime &time);
    static QByteArray etag(quint64 serial);

    explicit AtomWriter(const DocsUrls &urls) : m_urls(urls) {}

    void appendFeedStart(QByteArray &out, const FeedHead &head) const;
    static void appendFeedEnd(QByteArray &out) { out += "</feed>\n"; }
    // One entry; `batchPart` (batch id, operation, status) goes right after the start tag.
    void appendEntry(QByteArray &out, const DocsAccount &account, const DocsItem &item,
                     bool rootElement, const QByteArray &batchPart = QByteArray()) const;
    QByteArray entryDocument(const DocsAccount &account, const DocsItem &item) const;

    static QByteArray mimeTypeOf(const DocsItem &item);

private:
    void appendLink(QByteArray &out, const char *rel, const QByteArray &type, const QByteArray &href) const;

    DocsUrls m_urls;
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

// A request as the handlers see it: method, decoded path segments, query and
// headers (names lower-cased), and its body: in memory, or (uploads) in a file
// the connection streamed it into.
struct DocsRequest {
    QByteArray method;
    QString path;          // as received (percent-encoded)
    QStringList segments;  // decoded, one per "/"-separated part
    QString rawQuery;      // as received, without "?"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;       // the body, unless it is in bodyFile
    QString bodyFile;      // a streamed body's file (the connection removes it after the handler)
    qint64 bodySize = 0;   // the body's length wherever it is

    // The method and the request target of a request line ("/path?query", or an absolute URL).
    static DocsRequest fromTarget(const QByteArray &method, const QByteArray &target);
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString param(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
    bool hasParam(const QString &name) const { return query.hasQueryItem(name); }
    // The page size asked for (capped at 1000), `fallback` without one, -1 when malformed.
    int maxResults(int fallback) const;
};

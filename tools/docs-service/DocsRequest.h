#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

class QHttpServerRequest;

// A request as the handlers see it: method, decoded path segments, query and
// headers (names lower-cased).
struct DocsRequest {
    QByteArray method;
    QString path;          // as received (percent-encoded)
    QStringList segments;  // decoded, one per "/"-separated part
    QString rawQuery;      // as received, without "?"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;

    static DocsRequest from(const QHttpServerRequest &request);
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString param(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
    bool hasParam(const QString &name) const { return query.hasQueryItem(name); }
    // The page size asked for (capped at 1000), `fallback` without one, -1 when malformed.
    int maxResults(int fallback) const;
};

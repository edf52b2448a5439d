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
    bool headOnly = false;  // a HEAD, handled as a GET whose answer goes without its body

    static DocsRequest from(const QHttpServerRequest &request);
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString param(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
    bool hasParam(const QString &name) const { return query.hasQueryItem(name); }
    // Whether the parameter says "true" (in any case).
    bool paramIsTrue(const QString &name) const { return param(name).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }
    static constexpr int resultsCap = 1000;
    // The page size asked for (any larger number capped at `resultsCap`),
    // `fallback` without one, -1 when it is no number or negative.
    int maxResults(int fallback) const;
};

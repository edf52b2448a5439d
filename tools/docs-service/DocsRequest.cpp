/*
 * Copies a QHttpServerRequest into the plain struct that routing and the handlers read, and works
 * out the page size from its query. The path is split while still encoded and each part decoded
 * afterwards, so "a%2Fb" stays one segment, "a/b". Empty parts are dropped, so doubled or trailing
 * slashes do not shift the segments.
 */
#include "docs-service/DocsRequest.h"

#include <QHttpServerRequest>
#include <QRegularExpression>
#include <QUrl>

int DocsRequest::maxResults(int fallback) const
{
    if (!hasParam(QStringLiteral("max-results")))
        return fallback;
    // "50" gives 50, "5000" gives 1000, "-3" and "abc" give -1. Twenty nines overflow qlonglong,
    // so the digit pattern below catches them and gives 1000.
    const QString text = param(QStringLiteral("max-results")).trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (ok)
        return value >= 0 ? int(std::min<qlonglong>(value, resultsCap)) : -1;
    // More digits than a number holds still asks for as many as there are.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    return digits.match(text).hasMatch() ? resultsCap : -1;
}

DocsRequest DocsRequest::from(const QHttpServerRequest &request)
{
    DocsRequest result;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: result.method = "GET"; break;
    case QHttpServerRequest::Method::Put: result.method = "PUT"; break;
    case QHttpServerRequest::Method::Post: result.method = "POST"; break;
    case QHttpServerRequest::Method::Delete: result.method = "DELETE"; break;
    case QHttpServerRequest::Method::Head: result.method = "HEAD"; break;
    default: result.method = "OTHER"; break;
    }
    const QUrl url = request.url();
    result.path = url.path(QUrl::FullyEncoded);
    const QStringList parts = result.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        result.segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
    result.rawQuery = url.query(QUrl::FullyEncoded);
    // Form encoding writes a space as "+"; a literal plus arrives as "%2B".
    result.query = QUrlQuery(QString(result.rawQuery).replace(QLatin1Char('+'), QStringLiteral("%20")));
    // Lower case is what header() looks up. When a name occurs twice, the later value replaces the
    // earlier one.
    for (const auto &pair : request.headers())
        result.headers.insert(pair.first.toLower(), pair.second);
    result.body = request.body();
    return result;
}

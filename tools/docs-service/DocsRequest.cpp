#include "docs-service/DocsRequest.h"

#include <QUrl>

int DocsRequest::maxResults(int fallback) const
{
    if (!hasParam(QStringLiteral("max-results")))
        return fallback;
    bool ok = false;
    const int value = param(QStringLiteral("max-results")).toInt(&ok);
    return ok && value >= 0 ? std::min(value, 1000) : -1;
}

DocsRequest DocsRequest::fromTarget(const QByteArray &method, const QByteArray &target)
{
    DocsRequest result;
    result.method = method;
    const QUrl url = target.startsWith('/') ? QUrl::fromEncoded("http://127.0.0.1" + target) : QUrl::fromEncoded(target);
    result.path = url.path(QUrl::FullyEncoded);
    const QStringList parts = result.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        result.segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
    result.rawQuery = url.query(QUrl::FullyEncoded);
    // Form encoding writes a space as "+"; a literal plus arrives as "%2B".
    result.query = QUrlQuery(QString(result.rawQuery).replace(QLatin1Char('+'), QStringLiteral("%20")));
    return result;
}

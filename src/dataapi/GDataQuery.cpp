/*
 * Assembles a request address from a feed address, category terms and parameters. Custom
 * parameters are applied after the built-in ones, so a custom "q" replaces the full text.
 */
#include "dataapi/GDataQuery.h"

#include <QUrlQuery>

void GDataQuery::addCustomParameterWithName(const QString &name, const QString &value)
{
    // Removing first keeps names unique; a replaced parameter moves to the end.
    m_parameters.removeIf([&](const QPair<QString, QString> &p) { return p.first == name; });
    if (!value.isEmpty())
        m_parameters.append({name, value});
}

QString GDataQuery::valueForParameterWithName(const QString &name) const
{
    for (const auto &parameter : m_parameters) {
        if (parameter.first == name)
            return parameter.second;
    }
    return QString();
}

QUrl GDataQuery::URL() const
{
    QUrl url = m_feedURL;
    if (!m_categories.isEmpty()) {
        // Taken encoded, so that an escaped slash in the feed path stays escaped.
        QString path = url.path(QUrl::FullyEncoded);
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += QLatin1String("-");
        // Path /feeds with terms a and b/c becomes /feeds/-/a/b%2Fc.
        for (const auto &category : m_categories)
            path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(category.term()));
        url.setPath(path, QUrl::TolerantMode);
    }
    QUrlQuery query(url);
    // Replaces a parameter the feed address already carries. The value is encoded beforehand, so
    // "a&b" goes in as a%26b and cannot split the query.
    auto set = [&](const QString &name, const QString &value) {
        query.removeAllQueryItems(name);
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    if (!m_fullText.isEmpty())
        set(QStringLiteral("q"), m_fullText);
    if (m_startIndex > 0)
        set(QStringLiteral("start-index"), QString::number(m_startIndex));
    if (m_maxResults >= 0)
        set(QStringLiteral("max-results"), QString::number(m_maxResults));
    for (const auto &parameter : m_parameters)
        set(parameter.first, parameter.second);
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return url;
}

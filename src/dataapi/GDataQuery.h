#pragma once

#include "dataapi/GDataCategory.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// A feed request: the feed address plus category filters and parameters.
// Category terms are appended to the path as "/-/term"; parameters keep the
// order they were added in.
class GDataQuery {
public:
    GDataQuery() = default;
    explicit GDataQuery(const QUrl &feedURL) : m_feedURL(feedURL) {}
    virtual ~GDataQuery() = default;

    static GDataQuery queryWithFeedURL(const QUrl &feedURL) { return GDataQuery(feedURL); }

    QUrl feedURL() const { return m_feedURL; }
    void setFeedURL(const QUrl &url) { m_feedURL = url; }

    // 0 or more; -1 leaves the server's default.
    void setMaxResults(int maxResults) { m_maxResults = maxResults; }
    int maxResults() const { return m_maxResults; }
    void setStartIndex(int startIndex) { m_startIndex = startIndex; }
    void setFullTextQueryString(const QString &text) { m_fullText = text; }
    QString fullTextQueryString() const { return m_fullText; }
    void addCategory(const GDataCategory &category) { m_categories.append(category); }
    // Sets (or replaces) a parameter; an empty value removes it.
    void addCustomParameterWithName(const QString &name, const QString &value);
    QString valueForParameterWithName(const QString &name) const;

    // The address to fetch.
    QUrl URL() const;

private:
    QUrl m_feedURL;
    int m_maxResults = -1;
    int m_startIndex = -1;
    QString m_fullText;
    QList<GDataCategory> m_categories;
    QList<QPair<QString, QString>> m_parameters;
};

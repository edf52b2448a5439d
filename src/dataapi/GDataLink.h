#pragma once

#include <QString>
#include <QUrl>

class QXmlStreamReader;
class QXmlStreamWriter;

// An atom:link (or gd:feedLink): relation, type, address, title and the ETag
// some links carry (a contact's photo).
class GDataLink {
public:
    GDataLink() = default;
    GDataLink(const QString &rel, const QString &type, const QString &href)
        : m_rel(rel), m_type(type), m_href(href) {}

    static GDataLink readElement(QXmlStreamReader &reader);
    // Writes <link> in the Atom namespace (or gd:feedLink when `feedLink`).
    void write(QXmlStreamWriter &writer, bool feedLink = false) const;

    QString rel() const { return m_rel; }
    QString type() const { return m_type; }
    QString href() const { return m_href; }
    QUrl URL() const { return QUrl(m_href); }
    QString title() const { return m_title; }
    QString ETag() const { return m_etag; }
    void setRel(const QString &rel) { m_rel = rel; }
    void setType(const QString &type) { m_type = type; }
    void setHref(const QString &href) { m_href = href; }
    void setTitle(const QString &title) { m_title = title; }
    void setETag(const QString &etag) { m_etag = etag; }

    bool operator==(const GDataLink &other) const = default;

private:
    QString m_rel;
    QString m_type;
    QString m_href;
    QString m_title;
    QString m_etag;
};

#pragma once

#include "dataapi/GDataCategory.h"
#include "dataapi/GDataLink.h"
#include "dataapi/GDataPerson.h"
#include "dataapi/GDataXMLNode.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

// What feeds and entries share: identity, title, ETag, updated date, authors,
// categories, links, and the elements their class does not model (kept so
// that writing the object back loses nothing).
class GDataObject {
public:
    virtual ~GDataObject() = default;

    // Reads the element the reader stands on (through its end tag). On a reader
    // error the object is incomplete and the reader reports it.
    void readXML(QXmlStreamReader &reader);
    // Writes the element into a stream that declares the base namespaces.
    virtual void writeXML(QXmlStreamWriter &writer) const = 0;
    // A standalone XML document of the object, namespaces declared on its root.
    QByteArray XMLData() const;

    // atom:id
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    QString title() const { return m_title; }
    void setTitleWithString(const QString &title) { m_title = title; }
    QString ETag() const { return m_etag; }
    void setETag(const QString &etag) { m_etag = etag; }
    QDateTime updatedDate() const { return m_updated; }
    void setUpdatedDate(const QDateTime &date) { m_updated = date; }

    QList<GDataPerson> authors() const { return m_authors; }
    void setAuthors(const QList<GDataPerson> &authors) { m_authors = authors; }
    void addAuthor(const GDataPerson &author) { m_authors.append(author); }

    QList<GDataCategory> categories() const { return m_categories; }
    void setCategories(const QList<GDataCategory> &categories) { m_categories = categories; }
    void addCategory(const GDataCategory &category);
    void removeCategory(const GDataCategory &category);
    bool hasCategoryWithTerm(const QString &term) const;
    // The term of the kind category ("" when none).
    QString kindCategoryTerm() const;

    QList<GDataLink> links() const { return m_links; }
    void setLinks(const QList<GDataLink> &links) { m_links = links; }
    void addLink(const GDataLink &link) { m_links.append(link); }
    void removeLinksWithRel(const QString &rel);
    // The first link of the relation, or a null link.
    GDataLink linkWithRel(const QString &rel) const;
    QList<GDataLink> linksWithRel(const QString &rel) const;
    GDataLink selfLink() const;

    // Elements not modelled by the object's class, in the order read.
    QList<GDataXMLNode> unknownChildren() const { return m_unknown; }

protected:
    // Reads one child element the reader stands on; false when the class does
    // not know it (it is then kept as an unknown element).
    virtual bool readChild(QXmlStreamReader &reader);
    // The ETag attribute, then id, updated, title, categories, links and authors.
    void writeStartAndCommonChildren(QXmlStreamWriter &writer, const QString &elementName) const;
    void writeUnknownChildren(QXmlStreamWriter &writer) const;

private:
    QString m_identifier;
    QString m_title;
    QString m_etag;
    QDateTime m_updated;
    QList<GDataPerson> m_authors;
    QList<GDataCategory> m_categories;
    QList<GDataLink> m_links;
    QList<GDataXMLNode> m_unknown;
};

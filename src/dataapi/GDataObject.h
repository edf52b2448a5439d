#pragma once

#include "dataapi/GDataCategory.h"
#include "dataapi/GDataLink.h"
#include "dataapi/GDataPerson.h"
#include "dataapi/GDataXMLNode.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class GDataXMLReader;
class QXmlStreamWriter;

// What feeds and entries share: identity, title, ETag, updated date, authors,
// categories, links, and the elements their class does not model (kept so
// that writing the object back loses nothing).
//
// A parsed list holds many thousands of these, so they are kept small: the
// links and the identifier are pooled records with the object's own resource
// ID cut out (see GDataLink), people and categories pooled records, and plain
// unknown elements a pooled name and their text.
class GDataObject {
public:
    virtual ~GDataObject() = default;

    // Reads the element the reader stands on (through its end tag). On a reader
    // error the object is incomplete and the reader reports it.
    void readXML(GDataXMLReader &reader);
    // Writes the element into a stream that declares the base namespaces.
    virtual void writeXML(QXmlStreamWriter &writer) const = 0;
    // A standalone XML document of the object, namespaces declared on its root.
    QByteArray XMLData() const;

    // atom:id
    QString identifier() const { return GDataLink::expandedHref(m_identifier, linkOwner()); }
    void setIdentifier(const QString &identifier);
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

    QList<GDataLink> links() const;
    void setLinks(const QList<GDataLink> &links);
    void addLink(const GDataLink &link);
    void removeLinksWithRel(const QString &rel);
    // The first link of the relation, or a null link.
    GDataLink linkWithRel(const QString &rel) const;
    QList<GDataLink> linksWithRel(const QString &rel) const;
    GDataLink selfLink() const;

    // Elements not modelled by the object's class, in the order read.
    QList<GDataXMLNode> unknownChildren() const;

protected:
    using LinkRecord = GDataLink::Record;

    // Reads one child element the reader stands on; false when the class does
    // not know it (it is then kept as an unknown element).
    virtual bool readChild(GDataXMLReader &reader);
    // The ETag attribute, then id, updated, title, categories, links and authors.
    void writeStartAndCommonChildren(QXmlStreamWriter &writer, const QString &elementName) const;
    void writeUnknownChildren(QXmlStreamWriter &writer) const;

    // The resource ID that the object's own addresses name, cut out of the
    // links it keeps ("" by default: nothing is cut).
    virtual QString linkOwner() const { return QString(); }
    // The resource ID an atom:id names, taken while reading so that the links
    // read before the resource ID are cut too ("" by default).
    virtual QString linkOwnerFromIdentifier(QStringView identifier) const;
    // Re-cuts every kept record from `from`'s key to `to`'s (the owner changes).
    virtual void rebaseLinks(const QString &from, const QString &to);
    // While reading, the key of the owner the records being read are cut
    // around (of the object's own linkOwner() otherwise), as
    // GDataLink::ownerKey gives it; valid until the owner changes.
    QStringView readingLinkKey() const;

    // The kept links: the atom:link elements and, kept among them as records
    // of their own kinds, an entry's gd:feedLink elements (one list less).
    const QList<LinkRecord> &linkRecords() const { return m_links; }
    void appendLinkRecord(LinkRecord record) { m_links.append(std::move(record)); }
    // The links of one sort (feed links or the others) as values.
    QList<GDataLink> linksOfSort(bool feedLinks) const;
    // Replaces the links of one sort, keeping the others.
    void replaceLinksOfSort(bool feedLinks, const QList<GDataLink> &links);

private:
    // An unknown element: a plain one (no attributes, no namespace
    // declarations, at most one run of text) as its pooled name and text,
    // any other whole.
    struct UnknownChild {
        GDataStringPool::RecordPointer name;
        QString text;
        std::shared_ptr<const GDataXMLNode> node;
    };
    void appendUnknown(GDataXMLNode &&node);
    // The same for an element of no attributes and no namespace declarations
    // holding at most one text (null when none), read without a node.
    void appendPlainUnknown(QStringView namespaceURI, QStringView prefix, QStringView name, QStringView text);
    GDataXMLNode unknownNode(const UnknownChild &child) const;
    struct ReadingLists;

    LinkRecord m_identifier;
    QString m_title;
    QString m_etag;
    QDateTime m_updated;
    QList<GDataPerson> m_authors;
    QList<GDataCategory> m_categories;
    QList<LinkRecord> m_links;
    QList<UnknownChild> m_unknown;
};

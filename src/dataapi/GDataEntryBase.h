#pragma once

#include "dataapi/GDataBatchID.h"
#include "dataapi/GDataBatchStatus.h"
#include "dataapi/GDataCategory.h"
#include "dataapi/GDataLink.h"
#include "dataapi/GDataPerson.h"
#include "dataapi/GDataXMLNode.h"
#include "foundation/QCError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class QXmlStreamReader;
class QXmlStreamWriter;
class GDataEntryBase;
using GDataEntryPtr = std::shared_ptr<GDataEntryBase>;

// One Atom entry: what the engine reads of it (identity, title, dates,
// people, categories, links, ETag, content source, batch fields) plus every
// element it does not model, so that writing it back loses nothing. Subclasses
// add the elements of their kind.
class GDataEntryBase {
public:
    GDataEntryBase() = default;
    virtual ~GDataEntryBase() = default;

    // A copy of the same class; the user properties are not copied.
    virtual GDataEntryPtr copy() const;
    // The kind term this class stands for ("" for a plain entry).
    virtual QString kindTerm() const { return QString(); }

    // Reads the <entry> element the reader stands on (through its end tag).
    // On a reader error the entry is incomplete and the reader reports it.
    void readXML(QXmlStreamReader &reader);
    // Writes <entry> with its children into a stream that declares the base namespaces.
    void writeXML(QXmlStreamWriter &writer) const;
    // A standalone XML document of the entry, namespaces declared on its root.
    QByteArray XMLData() const;
    // Parses a standalone entry document into this entry; false (with the error) when unreadable.
    bool readXMLData(const QByteArray &data, QCError *error);

    // atom:id
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    QString title() const { return m_title; }
    void setTitleWithString(const QString &title) { m_title = title; }
    QString ETag() const { return m_etag; }
    void setETag(const QString &etag) { m_etag = etag; }

    QDateTime updatedDate() const { return m_updated; }
    void setUpdatedDate(const QDateTime &date) { m_updated = date; }
    QDateTime publishedDate() const { return m_published; }
    void setPublishedDate(const QDateTime &date) { m_published = date; }
    // app:edited
    QDateTime editedDate() const { return m_edited; }
    void setEditedDate(const QDateTime &date) { m_edited = date; }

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

    // content@src and content@type (text content for entries that carry one).
    QString contentSourceURLString() const { return m_contentSrc; }
    QString contentType() const { return m_contentType; }
    QString contentText() const { return m_contentText; }
    void setContent(const QString &type, const QString &src, const QString &text = QString());

    QList<GDataLink> links() const { return m_links; }
    void setLinks(const QList<GDataLink> &links) { m_links = links; }
    void addLink(const GDataLink &link) { m_links.append(link); }
    void removeLinksWithRel(const QString &rel);
    // The first link of the relation, or a null link.
    GDataLink linkWithRel(const QString &rel) const;
    QList<GDataLink> linksWithRel(const QString &rel) const;
    GDataLink selfLink() const;
    GDataLink editLink() const;
    GDataLink editMediaLink() const;
    GDataLink alternateLink() const;
    // gd:feedLink elements (sharing list, revisions).
    QList<GDataLink> feedLinks() const { return m_feedLinks; }
    void setFeedLinks(const QList<GDataLink> &links) { m_feedLinks = links; }
    GDataLink feedLinkWithRel(const QString &rel) const;

    // Batch fields.
    GDataBatchID batchID() const { return m_batchID; }
    void setBatchID(const GDataBatchID &batchID) { m_batchID = batchID; }
    QString batchOperation() const { return m_batchOperation; }
    void setBatchOperation(const QString &type) { m_batchOperation = type; }
    GDataBatchStatus batchStatus() const { return m_batchStatus; }
    void setBatchStatus(const GDataBatchStatus &status) { m_batchStatus = status; }
    bool batchInterrupted() const { return m_batchInterrupted; }
    void setBatchInterrupted(bool interrupted) { m_batchInterrupted = interrupted; }

    // Elements not modelled by the entry's class, in the order read.
    QList<GDataXMLNode> unknownChildren() const { return m_unknown; }

    // The client's own annotations (not written to XML).
    QVariant propertyForKey(const QString &key) const { return m_properties.value(key); }
    void setProperty(const QVariant &value, const QString &key);

    GDataEntryBase(const GDataEntryBase &) = default;
    GDataEntryBase &operator=(const GDataEntryBase &) = default;
    GDataEntryBase(GDataEntryBase &&) = default;
    GDataEntryBase &operator=(GDataEntryBase &&) = default;

protected:

    // Reads one child element the reader stands on; false when the class does
    // not know it (it is then kept as an unknown element).
    virtual bool readChild(QXmlStreamReader &reader);
    virtual void writeChildren(QXmlStreamWriter &writer) const;

    template <class T> GDataEntryPtr copyAs() const
    {
        auto entry = std::shared_ptr<T>(new T(static_cast<const T &>(*this)));
        entry->m_properties.clear();
        return entry;
    }

private:
    QString m_identifier;
    QString m_title;
    QString m_etag;
    QDateTime m_updated;
    QDateTime m_published;
    QDateTime m_edited;
    QList<GDataPerson> m_authors;
    QList<GDataCategory> m_categories;
    QString m_contentType;
    QString m_contentSrc;
    QString m_contentText;
    QList<GDataLink> m_links;
    QList<GDataLink> m_feedLinks;
    GDataBatchID m_batchID;
    QString m_batchOperation;
    GDataBatchStatus m_batchStatus;
    bool m_batchInterrupted = false;
    QList<GDataXMLNode> m_unknown;
    QVariantMap m_properties;
};

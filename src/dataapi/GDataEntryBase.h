#pragma once

#include "dataapi/GDataBatchID.h"
#include "dataapi/GDataBatchStatus.h"
#include "dataapi/GDataObject.h"
#include "foundation/QCError.h"

#include <QByteArray>
#include <QVariantMap>

#include <memory>

class GDataEntryBase;
using GDataEntryPtr = std::shared_ptr<GDataEntryBase>;

// One Atom entry: what the engine reads of it (identity, title, dates,
// people, categories, links, ETag, content source, batch fields) plus every
// element it does not model. Subclasses add the elements of their kind.
class GDataEntryBase : public GDataObject {
public:
    GDataEntryBase() = default;
    GDataEntryBase(const GDataEntryBase &) = default;
    GDataEntryBase &operator=(const GDataEntryBase &) = default;
    GDataEntryBase(GDataEntryBase &&) = default;
    GDataEntryBase &operator=(GDataEntryBase &&) = default;

    // A copy of the same class; the user properties are not copied.
    virtual GDataEntryPtr copy() const;
    // The kind term this class stands for ("" for a plain entry).
    virtual QString kindTerm() const { return QString(); }

    // Writes <entry> with its children into a stream that declares the base namespaces.
    void writeXML(QXmlStreamWriter &writer) const override;
    // Parses a standalone entry document into this entry; false (with the error) when unreadable.
    bool readXMLData(const QByteArray &data, QCError *error);

    QDateTime publishedDate() const { return m_published; }
    void setPublishedDate(const QDateTime &date) { m_published = date; }
    // app:edited
    QDateTime editedDate() const { return m_edited; }
    void setEditedDate(const QDateTime &date) { m_edited = date; }

    // content@src and content@type (text content for entries that carry one).
    QString contentSourceURLString() const { return m_contentSrc; }
    QString contentType() const { return m_contentType; }
    QString contentText() const { return m_contentText; }
    void setContent(const QString &type, const QString &src, const QString &text = QString());

    GDataLink editLink() const;
    // The user may change the entry: the service gives an edit link only then.
    bool canEdit() const { return !editLink().href().isEmpty(); }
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

    // The client's own annotations (not written to XML).
    QVariant propertyForKey(const QString &key) const { return m_properties.value(key); }
    void setProperty(const QVariant &value, const QString &key);

protected:
    bool readChild(QXmlStreamReader &reader) override;
    virtual void writeChildren(QXmlStreamWriter &writer) const;

    template <class T> GDataEntryPtr copyAs() const
    {
        auto entry = std::make_shared<T>(static_cast<const T &>(*this));
        static_cast<GDataEntryBase &>(*entry).m_properties.clear();
        return entry;
    }

private:
    QDateTime m_published;
    QDateTime m_edited;
    QString m_contentType;
    QString m_contentSrc;
    QString m_contentText;
    QList<GDataLink> m_feedLinks;
    GDataBatchID m_batchID;
    QString m_batchOperation;
    GDataBatchStatus m_batchStatus;
    bool m_batchInterrupted = false;
    QVariantMap m_properties;
};

#pragma once

#include "dataapi/GDataBatchID.h"
#include "dataapi/GDataBatchStatus.h"
#include "dataapi/GDataObject.h"
#include "foundation/QCError.h"

#include <QByteArray>
#include <QSharedDataPointer>
#include <QWeakPointer>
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
    QString contentSourceURLString() const { return GDataLink::expandedHref(m_content, linkOwner()); }
    QString contentType() const { return m_content ? m_content->fields[GDataLink::kType] : QString(); }
    QString contentText() const { return m_extras ? m_extras->contentText : QString(); }
    void setContent(const QString &type, const QString &src, const QString &text = QString());

    GDataLink editLink() const;
    // The user may change the entry: the service gives an edit link only then.
    bool canEdit() const { return !editLink().href().isEmpty(); }
    GDataLink editMediaLink() const;
    GDataLink alternateLink() const;
    // gd:feedLink elements (sharing list, revisions).
    QList<GDataLink> feedLinks() const { return linksOfSort(true); }
    void setFeedLinks(const QList<GDataLink> &links) { replaceLinksOfSort(true, links); }
    GDataLink feedLinkWithRel(const QString &rel) const;

    // Batch fields.
    GDataBatchID batchID() const { return m_extras ? m_extras->batchID : GDataBatchID(); }
    void setBatchID(const GDataBatchID &batchID) { extras().batchID = batchID; }
    QString batchOperation() const { return m_extras ? m_extras->batchOperation : QString(); }
    void setBatchOperation(const QString &type) { extras().batchOperation = type; }
    GDataBatchStatus batchStatus() const { return m_extras ? m_extras->batchStatus : GDataBatchStatus(); }
    void setBatchStatus(const GDataBatchStatus &status) { extras().batchStatus = status; }
    bool batchInterrupted() const { return m_extras && m_extras->batchInterrupted; }
    void setBatchInterrupted(bool interrupted) { extras().batchInterrupted = interrupted; }

    // The client's own annotations (not written to XML).
    QVariant propertyForKey(const QString &key) const;
    void setProperty(const QVariant &value, const QString &key);
    // The object that stands for this entry in the application (a document
    // entry's proxy). Every entry of a list has one, so it has a place of its
    // own rather than a property. A weak link: the entry never keeps the
    // object alive, and a copy of the entry has none.
    QWeakPointer<QObject> holder() const { return m_holder; }
    void setHolder(const QWeakPointer<QObject> &holder) { m_holder = holder; }

protected:
    bool readChild(GDataXMLReader &reader) override;
    virtual void writeChildren(QXmlStreamWriter &writer) const;
    void rebaseLinks(const QString &from, const QString &to) override;

    template <class T> GDataEntryPtr copyAs() const
    {
        auto entry = std::make_shared<T>(static_cast<const T &>(*this));
        static_cast<GDataEntryBase &>(*entry).m_properties.clear();
        static_cast<GDataEntryBase &>(*entry).m_holder.clear();
        return entry;
    }

private:
    // What few entries carry (a list's entries have none of it): text
    // content and the batch fields.
    struct Extras : QSharedData {
        QString contentText;
        GDataBatchID batchID;
        QString batchOperation;
        GDataBatchStatus batchStatus;
        bool batchInterrupted = false;
    };
    Extras &extras();

    QDateTime m_published;
    QDateTime m_edited;
    // content@type and content@src, as a link record.
    LinkRecord m_content;
    QSharedDataPointer<Extras> m_extras;
    // Few keys (a feed or two): a short list beats a map.
    QList<std::pair<QString, QVariant>> m_properties;
    QWeakPointer<QObject> m_holder;
};

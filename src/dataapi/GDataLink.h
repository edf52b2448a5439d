#pragma once

#include "dataapi/GDataStringPool.h"

#include <QString>
#include <QUrl>

class GDataXMLReader;
class QXmlStreamWriter;

// An atom:link (or gd:feedLink): relation, type, address, title and the ETag
// some links carry (a contact's photo).
//
// A link is one pooled record shared by every equal link. The links of a
// document name the document's own resource ID in their addresses; their
// record keeps the address with that ID cut out (see ownerKey), so that all
// documents share a handful of records, and the link carries the ID to put
// back.
class GDataLink {
public:
    GDataLink() = default;
    GDataLink(const QString &rel, const QString &type, const QString &href);

    static GDataLink readElement(GDataXMLReader &reader);
    // Writes <link> in the Atom namespace (or gd:feedLink when `feedLink`).
    void write(QXmlStreamWriter &writer, bool feedLink = false) const;

    QString rel() const { return field(kRel); }
    QString type() const { return field(kType); }
    QString href() const;
    QUrl URL() const { return QUrl(href()); }
    QString title() const { return field(kTitle); }
    QString ETag() const { return field(kETag); }
    void setRel(const QString &rel) { setField(kRel, rel); }
    void setType(const QString &type) { setField(kType, type); }
    void setHref(const QString &href) { setField(kHref, href); }
    void setTitle(const QString &title) { setField(kTitle, title); }
    void setETag(const QString &etag) { setField(kETag, etag); }

    bool operator==(const GDataLink &other) const;

private:
    friend class GDataObject;
    friend class GDataEntryBase;
    using Record = GDataStringPool::RecordPointer;
    enum Field { kRel, kType, kHref, kTitle, kETag };

    GDataLink(Record record, const QString &owner) : d(std::move(record)), m_owner(owner) {}

    // The part of an owner's resource ID ("document:0ab") that its addresses
    // name: what follows the kind ("0ab"; the escaped form "document%3A0ab"
    // ends with it too).
    static QStringView ownerKey(QStringView owner);
    // The pooled record of a link whose address is cut around `owner`'s key
    // when it names it. An entry keeps its gd:feedLink elements among its
    // links, as records of their own kinds (`feedLink`).
    static Record record(const std::array<QStringView, GDataStringPool::kRecordFields> &fields, QStringView owner,
        bool feedLink = false);
    // The same, cut around `key` (an owner's key, as ownerKey gives it).
    static Record recordCutAround(const std::array<QStringView, GDataStringPool::kRecordFields> &fields, QStringView key,
        bool feedLink = false);
    // Reads the element the reader stands on as a record cut around `key`
    // (an owner's key, as ownerKey gives it).
    static Record readRecord(GDataXMLReader &reader, QStringView key, bool feedLink = false);
    // The record `record` (cut around `from`'s key) as a record cut around
    // `to`'s key.
    static Record rebased(const Record &record, const QString &from, const QString &to);
    // The address of the record with `owner`'s key put back.
    static QString expandedHref(const Record &record, const QString &owner);
    static bool isFeedLink(const Record &record);
    // This link as a record cut around `owner`'s key.
    Record recordFor(const QString &owner, bool feedLink = false) const;

    QString field(Field which) const { return d ? d->fields[which] : QString(); }
    void setField(Field which, const QString &value);

    Record d;
    // The resource ID the record's address was cut around (when it was).
    QString m_owner;
};

/*
 * Holds a category as a single pointer to a pooled record, and reads its texts by slot number.
 */
#pragma once

#include "dataapi/GDataStringPool.h"

#include <QString>

class GDataXMLReader;
class QXmlStreamWriter;

// An atom:category: the entry's kind or one of its labels. Equal categories
// share one pooled record.
class GDataCategory {
public:
    GDataCategory() = default;
    GDataCategory(const QString &scheme, const QString &term, const QString &label = QString());

    static GDataCategory readElement(GDataXMLReader &reader);
    void write(QXmlStreamWriter &writer) const;

    QString scheme() const { return field(0); }
    QString term() const { return field(1); }
    QString label() const { return field(2); }

    bool operator==(const GDataCategory &other) const;

private:
    friend class GDataObject;
    // The record must already hold scheme, term and label in slots 0 to 2, the order the accessors
    // rely on.
    explicit GDataCategory(GDataStringPool::RecordPointer record) : d(std::move(record)) {}
    // A default-constructed category has no record, and its fields read as null strings.
    QString field(int which) const { return d ? d->fields[which] : QString(); }

    GDataStringPool::RecordPointer d;
};

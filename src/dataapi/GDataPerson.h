#pragma once

#include "dataapi/GDataStringPool.h"

#include <QString>

class GDataXMLReader;
class QXmlStreamWriter;

// An author or modifying user: name and e-mail address. Equal people share
// one pooled record.
class GDataPerson {
public:
    GDataPerson() = default;
    GDataPerson(const QString &name, const QString &email);

    // Reads the element the reader stands on (<author>, <gd:lastModifiedBy>, ...).
    static GDataPerson readElement(GDataXMLReader &reader);
    void write(QXmlStreamWriter &writer, const QString &namespaceURI, const QString &elementName) const;

    QString name() const { return d ? d->fields[0] : QString(); }
    QString email() const { return d ? d->fields[1] : QString(); }
    void setName(const QString &name) { *this = GDataPerson(name, email()); }
    void setEmail(const QString &email) { *this = GDataPerson(name(), email); }
    bool isEmpty() const { return name().isEmpty() && email().isEmpty(); }

    bool operator==(const GDataPerson &other) const;

private:
    friend class GDataObject;
    GDataStringPool::RecordPointer d;
};

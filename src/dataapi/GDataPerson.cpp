/*
 * Reads, writes and compares people whose name and e-mail sit together in one pooled record. Both
 * construction and reading end in the pool's record call, filling the first two of five fields, so
 * changing a person means taking another record, never editing the shared one.
 */
#include "dataapi/GDataPerson.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLNode.h"
#include "dataapi/GDataXMLReader.h"

#include <QXmlStreamWriter>

GDataPerson::GDataPerson(const QString &name, const QString &email)
    : d(GDataStringPool::shared().record(GDataStringPool::kPersonRecord, {name, email, QStringView(), QStringView(), QStringView()}))
{
}

GDataPerson GDataPerson::readElement(GDataXMLReader &reader)
{
    // Read into the thread's buffers: a known person is found in the pool
    // without a string of its own.
    QString &name = GDataXMLNode::scratchText(0);
    // A second slot, because both texts must stay intact until the record call after the loop.
    QString &email = GDataXMLNode::scratchText(1);
    // The flags tell whether an element was seen, so text left over in a buffer is not taken for
    // this person's.
    bool hasName = false;
    bool hasEmail = false;
    while (reader.readNextStartElement()) {
        const QStringView element = reader.name();
        if (GDataXMLReader::isText(element, QLatin1String("name"))) {
            // Emptied first, so when the element is repeated the last one wins.
            name.resize(0);
            name.append(reader.readElementTextView());
            hasName = true;
        } else if (GDataXMLReader::isText(element, QLatin1String("email"))) {
            email.resize(0);
            email.append(reader.readElementTextView());
            hasEmail = true;
        } else {
            reader.skipCurrentElement();
        }
    }
    GDataPerson person;
    // An empty element is passed as a null view, just like a missing one.
    person.d = GDataStringPool::shared().record(GDataStringPool::kPersonRecord,
        {hasName && !name.isEmpty() ? QStringView(name) : QStringView(), hasEmail && !email.isEmpty() ? QStringView(email) : QStringView(),
            QStringView(), QStringView(), QStringView()});
    return person;
}

void GDataPerson::write(QXmlStreamWriter &writer, const QString &namespaceURI, const QString &elementName) const
{
    writer.writeStartElement(namespaceURI, elementName);
    const QString personName = name();
    const QString personEmail = email();
    if (!personName.isEmpty())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("name"), personName);
    if (!personEmail.isEmpty())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("email"), personEmail);
    writer.writeEndElement();
}

bool GDataPerson::operator==(const GDataPerson &other) const
{
    // The text comparison also makes a person without a record equal to one whose fields are both
    // empty.
    return d == other.d || (name() == other.name() && email() == other.email());
}

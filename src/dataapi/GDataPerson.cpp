#include "dataapi/GDataPerson.h"

#include "dataapi/GDataDocConstants.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

GDataPerson GDataPerson::readElement(QXmlStreamReader &reader)
{
    GDataPerson person;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("name"))
            person.m_name = reader.readElementText();
        else if (name == QLatin1String("email"))
            person.m_email = reader.readElementText();
        else
            reader.skipCurrentElement();
    }
    return person;
}

void GDataPerson::write(QXmlStreamWriter &writer, const QString &namespaceURI, const QString &elementName) const
{
    writer.writeStartElement(namespaceURI, elementName);
    if (!m_name.isEmpty())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("name"), m_name);
    if (!m_email.isEmpty())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("email"), m_email);
    writer.writeEndElement();
}

#include "dataapi/GDataCategory.h"

#include "dataapi/GDataDocConstants.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

GDataCategory GDataCategory::readElement(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    GDataCategory category(attributes.value(QLatin1String("scheme")).toString(),
        attributes.value(QLatin1String("term")).toString(), attributes.value(QLatin1String("label")).toString());
    reader.skipCurrentElement();
    return category;
}

void GDataCategory::write(QXmlStreamWriter &writer) const
{
    writer.writeEmptyElement(kGDataNamespaceAtom, QStringLiteral("category"));
    if (!m_scheme.isEmpty())
        writer.writeAttribute(QStringLiteral("scheme"), m_scheme);
    writer.writeAttribute(QStringLiteral("term"), m_term);
    if (!m_label.isEmpty())
        writer.writeAttribute(QStringLiteral("label"), m_label);
}

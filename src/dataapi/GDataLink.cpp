#include "dataapi/GDataLink.h"

#include "dataapi/GDataDocConstants.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

GDataLink GDataLink::readElement(QXmlStreamReader &reader)
{
    GDataLink link;
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const auto &attribute : attributes) {
        const QStringView name = attribute.name();
        if (name == QLatin1String("rel"))
            link.m_rel = attribute.value().toString();
        else if (name == QLatin1String("href"))
            link.m_href = attribute.value().toString();
        else if (name == QLatin1String("type"))
            link.m_type = attribute.value().toString();
        else if (name == QLatin1String("title"))
            link.m_title = attribute.value().toString();
        else if (name == QLatin1String("etag"))
            link.m_etag = attribute.value().toString();
    }
    reader.skipCurrentElement();
    return link;
}

void GDataLink::write(QXmlStreamWriter &writer, bool feedLink) const
{
    if (feedLink)
        writer.writeEmptyElement(kGDataNamespaceGData, QStringLiteral("feedLink"));
    else
        writer.writeEmptyElement(kGDataNamespaceAtom, QStringLiteral("link"));
    if (!m_rel.isEmpty())
        writer.writeAttribute(QStringLiteral("rel"), m_rel);
    if (!m_type.isEmpty())
        writer.writeAttribute(QStringLiteral("type"), m_type);
    writer.writeAttribute(QStringLiteral("href"), m_href);
    if (!m_title.isEmpty())
        writer.writeAttribute(QStringLiteral("title"), m_title);
    if (!m_etag.isEmpty())
        writer.writeAttribute(kGDataNamespaceGData, QStringLiteral("etag"), m_etag);
}

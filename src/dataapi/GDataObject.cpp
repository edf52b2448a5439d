#include "dataapi/GDataObject.h"

#include "dataapi/GDataDateTime.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

void GDataObject::readXML(QXmlStreamReader &reader)
{
    m_etag = reader.attributes().value(kGDataNamespaceGData, QLatin1String("etag")).toString();
    while (reader.readNextStartElement()) {
        if (!readChild(reader))
            m_unknown.append(GDataXMLNode::readElement(reader));
    }
}

bool GDataObject::readChild(QXmlStreamReader &reader)
{
    if (reader.namespaceUri() != kGDataNamespaceAtom)
        return false;
    const QStringView name = reader.name();
    if (name == QLatin1String("link"))
        m_links.append(GDataLink::readElement(reader));
    else if (name == QLatin1String("category"))
        m_categories.append(GDataCategory::readElement(reader));
    else if (name == QLatin1String("id"))
        m_identifier = reader.readElementText();
    else if (name == QLatin1String("title"))
        m_title = reader.readElementText();
    else if (name == QLatin1String("updated"))
        m_updated = GDataDateTime::dateFromRFC3339(reader.readElementText());
    else if (name == QLatin1String("author"))
        m_authors.append(GDataPerson::readElement(reader));
    else
        return false;
    return true;
}

void GDataObject::writeStartAndCommonChildren(QXmlStreamWriter &writer, const QString &elementName) const
{
    writer.writeStartElement(kGDataNamespaceAtom, elementName);
    if (!m_etag.isEmpty())
        writer.writeAttribute(kGDataNamespaceGData, QStringLiteral("etag"), m_etag);
    if (!m_identifier.isEmpty())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("id"), m_identifier);
    if (m_updated.isValid())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("updated"), GDataDateTime::RFC3339StringForDate(m_updated));
    if (!m_title.isNull())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("title"), m_title);
    for (const auto &category : m_categories)
        category.write(writer);
    for (const auto &link : m_links)
        link.write(writer);
    for (const auto &author : m_authors)
        author.write(writer, kGDataNamespaceAtom, QStringLiteral("author"));
}

QByteArray GDataObject::XMLData() const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.writeStartDocument();
    GDataXMLSupport::writeNamespaces(writer);
    writeXML(writer);
    writer.writeEndDocument();
    return data;
}

void GDataObject::writeUnknownChildren(QXmlStreamWriter &writer) const
{
    for (const auto &node : m_unknown)
        node.write(writer);
}

void GDataObject::addCategory(const GDataCategory &category)
{
    for (const auto &existing : std::as_const(m_categories)) {
        if (existing.scheme() == category.scheme() && existing.term() == category.term())
            return;
    }
    m_categories.append(category);
}

void GDataObject::removeCategory(const GDataCategory &category)
{
    m_categories.removeIf([&](const GDataCategory &existing) {
        return existing.scheme() == category.scheme() && existing.term() == category.term();
    });
}

bool GDataObject::hasCategoryWithTerm(const QString &term) const
{
    for (const auto &category : m_categories) {
        if (category.term() == term)
            return true;
    }
    return false;
}

QString GDataObject::kindCategoryTerm() const
{
    for (const auto &category : m_categories) {
        if (category.scheme() == kGDataCategoryScheme)
            return category.term();
    }
    return QString();
}

void GDataObject::removeLinksWithRel(const QString &rel)
{
    m_links.removeIf([&](const GDataLink &link) { return link.rel() == rel; });
}

GDataLink GDataObject::linkWithRel(const QString &rel) const
{
    for (const auto &link : m_links) {
        if (link.rel() == rel)
            return link;
    }
    return GDataLink();
}

QList<GDataLink> GDataObject::linksWithRel(const QString &rel) const
{
    QList<GDataLink> result;
    for (const auto &link : m_links) {
        if (link.rel() == rel)
            result.append(link);
    }
    return result;
}

GDataLink GDataObject::selfLink() const
{
    return linkWithRel(kGDataLinkRelSelf);
}

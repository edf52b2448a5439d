#include "dataapi/GDataEntryBase.h"

#include "dataapi/GDataDateTime.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

GDataEntryPtr GDataEntryBase::copy() const
{
    return copyAs<GDataEntryBase>();
}

void GDataEntryBase::readXML(QXmlStreamReader &reader)
{
    m_etag = reader.attributes().value(kGDataNamespaceGData, QLatin1String("etag")).toString();
    while (reader.readNextStartElement()) {
        if (!readChild(reader))
            m_unknown.append(GDataXMLNode::readElement(reader));
    }
}

bool GDataEntryBase::readChild(QXmlStreamReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == kGDataNamespaceAtom) {
        if (name == QLatin1String("link")) {
            m_links.append(GDataLink::readElement(reader));
        } else if (name == QLatin1String("category")) {
            m_categories.append(GDataCategory::readElement(reader));
        } else if (name == QLatin1String("id")) {
            m_identifier = reader.readElementText();
        } else if (name == QLatin1String("title")) {
            m_title = reader.readElementText();
        } else if (name == QLatin1String("updated")) {
            m_updated = GDataDateTime::dateFromRFC3339(reader.readElementText());
        } else if (name == QLatin1String("published")) {
            m_published = GDataDateTime::dateFromRFC3339(reader.readElementText());
        } else if (name == QLatin1String("author")) {
            m_authors.append(GDataPerson::readElement(reader));
        } else if (name == QLatin1String("content")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            m_contentType = attributes.value(QLatin1String("type")).toString();
            m_contentSrc = attributes.value(QLatin1String("src")).toString();
            m_contentText = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            return false;
        }
        return true;
    }
    if (ns == kGDataNamespaceAtomPub && name == QLatin1String("edited")) {
        m_edited = GDataDateTime::dateFromRFC3339(reader.readElementText());
        return true;
    }
    if (ns == kGDataNamespaceGData && name == QLatin1String("feedLink")) {
        m_feedLinks.append(GDataLink::readElement(reader));
        return true;
    }
    if (ns == kGDataNamespaceBatch) {
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("id")) {
            m_batchID = GDataBatchID::batchIDWithString(reader.readElementText());
        } else if (name == QLatin1String("operation")) {
            m_batchOperation = attributes.value(QLatin1String("type")).toString();
            reader.skipCurrentElement();
        } else if (name == QLatin1String("status")) {
            m_batchStatus = GDataBatchStatus(attributes.value(QLatin1String("code")).toInt(),
                attributes.value(QLatin1String("reason")).toString());
            reader.skipCurrentElement();
        } else if (name == QLatin1String("interrupted")) {
            m_batchInterrupted = true;
            reader.skipCurrentElement();
        } else {
            return false;
        }
        return true;
    }
    return false;
}

void GDataEntryBase::writeXML(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(kGDataNamespaceAtom, QStringLiteral("entry"));
    if (!m_etag.isEmpty())
        writer.writeAttribute(kGDataNamespaceGData, QStringLiteral("etag"), m_etag);
    writeChildren(writer);
    for (const auto &node : m_unknown)
        node.write(writer);
    writer.writeEndElement();
}

void GDataEntryBase::writeChildren(QXmlStreamWriter &writer) const
{
    if (!m_batchID.isNull())
        writer.writeTextElement(kGDataNamespaceBatch, QStringLiteral("id"), m_batchID.stringValue());
    if (!m_batchOperation.isEmpty()) {
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("operation"));
        writer.writeAttribute(QStringLiteral("type"), m_batchOperation);
    }
    if (!m_batchStatus.isNull()) {
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("status"));
        writer.writeAttribute(QStringLiteral("code"), QString::number(m_batchStatus.code()));
        writer.writeAttribute(QStringLiteral("reason"), m_batchStatus.reason());
    }
    if (m_batchInterrupted)
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("interrupted"));
    if (!m_identifier.isEmpty())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("id"), m_identifier);
    if (m_published.isValid())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("published"), GDataDateTime::RFC3339StringForDate(m_published));
    if (m_updated.isValid())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("updated"), GDataDateTime::RFC3339StringForDate(m_updated));
    if (m_edited.isValid())
        writer.writeTextElement(kGDataNamespaceAtomPub, QStringLiteral("edited"), GDataDateTime::RFC3339StringForDate(m_edited));
    for (const auto &category : m_categories)
        category.write(writer);
    if (!m_title.isNull())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("title"), m_title);
    if (!m_contentType.isEmpty() || !m_contentSrc.isEmpty() || !m_contentText.isEmpty()) {
        writer.writeStartElement(kGDataNamespaceAtom, QStringLiteral("content"));
        if (!m_contentType.isEmpty())
            writer.writeAttribute(QStringLiteral("type"), m_contentType);
        if (!m_contentSrc.isEmpty())
            writer.writeAttribute(QStringLiteral("src"), m_contentSrc);
        if (!m_contentText.isEmpty())
            writer.writeCharacters(m_contentText);
        writer.writeEndElement();
    }
    for (const auto &link : m_links)
        link.write(writer);
    for (const auto &author : m_authors)
        author.write(writer, kGDataNamespaceAtom, QStringLiteral("author"));
    for (const auto &link : m_feedLinks)
        link.write(writer, true);
}

QByteArray GDataEntryBase::XMLData() const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.writeStartDocument();
    GDataXMLSupport::writeNamespaces(writer);
    writeXML(writer);
    writer.writeEndDocument();
    return data;
}

bool GDataEntryBase::readXMLData(const QByteArray &data, QCError *error)
{
    QXmlStreamReader reader(data);
    if (!GDataXMLSupport::readRoot(reader, QStringLiteral("entry"), error))
        return false;
    readXML(reader);
    return GDataXMLSupport::finishDocument(reader, error);
}

void GDataEntryBase::addCategory(const GDataCategory &category)
{
    for (const auto &existing : std::as_const(m_categories)) {
        if (existing.scheme() == category.scheme() && existing.term() == category.term())
            return;
    }
    m_categories.append(category);
}

void GDataEntryBase::removeCategory(const GDataCategory &category)
{
    m_categories.removeIf([&](const GDataCategory &existing) {
        return existing.scheme() == category.scheme() && existing.term() == category.term();
    });
}

bool GDataEntryBase::hasCategoryWithTerm(const QString &term) const
{
    for (const auto &category : m_categories) {
        if (category.term() == term)
            return true;
    }
    return false;
}

QString GDataEntryBase::kindCategoryTerm() const
{
    for (const auto &category : m_categories) {
        if (category.scheme() == kGDataCategoryScheme)
            return category.term();
    }
    return QString();
}

void GDataEntryBase::setContent(const QString &type, const QString &src, const QString &text)
{
    m_contentType = type;
    m_contentSrc = src;
    m_contentText = text;
}

void GDataEntryBase::removeLinksWithRel(const QString &rel)
{
    m_links.removeIf([&](const GDataLink &link) { return link.rel() == rel; });
}

GDataLink GDataEntryBase::linkWithRel(const QString &rel) const
{
    for (const auto &link : m_links) {
        if (link.rel() == rel)
            return link;
    }
    return GDataLink();
}

QList<GDataLink> GDataEntryBase::linksWithRel(const QString &rel) const
{
    QList<GDataLink> result;
    for (const auto &link : m_links) {
        if (link.rel() == rel)
            result.append(link);
    }
    return result;
}

GDataLink GDataEntryBase::selfLink() const { return linkWithRel(kGDataLinkRelSelf); }
GDataLink GDataEntryBase::editLink() const { return linkWithRel(kGDataLinkRelEdit); }
GDataLink GDataEntryBase::editMediaLink() const { return linkWithRel(kGDataLinkRelEditMedia); }
GDataLink GDataEntryBase::alternateLink() const { return linkWithRel(kGDataLinkRelAlternate); }

GDataLink GDataEntryBase::feedLinkWithRel(const QString &rel) const
{
    for (const auto &link : m_feedLinks) {
        if (link.rel() == rel)
            return link;
    }
    return GDataLink();
}

void GDataEntryBase::setProperty(const QVariant &value, const QString &key)
{
    if (value.isValid())
        m_properties.insert(key, value);
    else
        m_properties.remove(key);
}

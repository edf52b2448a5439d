#include "dataapi/GDataFeedBase.h"

#include "dataapi/GDataDateTime.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

GDataEntryPtr GDataFeedBase::makeEntry() const
{
    return std::make_shared<GDataEntryBase>();
}

bool GDataFeedBase::readXMLData(const QByteArray &data, QCError *error)
{
    QXmlStreamReader reader(data);
    if (!GDataXMLSupport::readRoot(reader, QStringLiteral("feed"), error))
        return false;
    readXML(reader);
    if (!GDataXMLSupport::finishDocument(reader, error)) {
        // Never leave a partial list behind for a caller that ignores the result.
        m_entries.clear();
        return false;
    }
    return true;
}

void GDataFeedBase::readXML(QXmlStreamReader &reader)
{
    m_etag = reader.attributes().value(kGDataNamespaceGData, QLatin1String("etag")).toString();
    while (reader.readNextStartElement()) {
        if (!readChild(reader))
            m_unknown.append(GDataXMLNode::readElement(reader));
    }
}

bool GDataFeedBase::readChild(QXmlStreamReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == kGDataNamespaceAtom) {
        if (name == QLatin1String("entry")) {
            GDataEntryPtr entry = makeEntry();
            entry->readXML(reader);
            m_entries.append(finishEntry(std::move(entry)));
        } else if (name == QLatin1String("link")) {
            m_links.append(GDataLink::readElement(reader));
        } else if (name == QLatin1String("id")) {
            m_identifier = reader.readElementText();
        } else if (name == QLatin1String("title")) {
            m_title = reader.readElementText();
        } else if (name == QLatin1String("updated")) {
            m_updated = GDataDateTime::dateFromRFC3339(reader.readElementText());
        } else if (name == QLatin1String("author")) {
            m_authors.append(GDataPerson::readElement(reader));
        } else if (name == QLatin1String("category")) {
            m_categories.append(GDataCategory::readElement(reader));
        } else {
            return false;
        }
        return true;
    }
    if (ns == kGDataNamespaceOpenSearch) {
        if (name == QLatin1String("totalResults"))
            m_totalResults = GDataXMLSupport::readInteger(reader);
        else if (name == QLatin1String("startIndex"))
            m_startIndex = GDataXMLSupport::readInteger(reader);
        else if (name == QLatin1String("itemsPerPage"))
            m_itemsPerPage = GDataXMLSupport::readInteger(reader);
        else
            return false;
        return true;
    }
    if (ns == kGDataNamespaceBatch) {
        if (name == QLatin1String("operation")) {
            m_batchOperation = reader.attributes().value(QLatin1String("type")).toString();
            reader.skipCurrentElement();
            return true;
        }
        if (name == QLatin1String("interrupted")) {
            m_batchInterrupted = true;
            reader.skipCurrentElement();
            return true;
        }
    }
    return false;
}

void GDataFeedBase::writeXML(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(kGDataNamespaceAtom, QStringLiteral("feed"));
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
    if (m_totalResults >= 0)
        writer.writeTextElement(kGDataNamespaceOpenSearch, QStringLiteral("totalResults"), QString::number(m_totalResults));
    if (m_startIndex >= 0)
        writer.writeTextElement(kGDataNamespaceOpenSearch, QStringLiteral("startIndex"), QString::number(m_startIndex));
    if (m_itemsPerPage >= 0)
        writer.writeTextElement(kGDataNamespaceOpenSearch, QStringLiteral("itemsPerPage"), QString::number(m_itemsPerPage));
    if (!m_batchOperation.isEmpty()) {
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("operation"));
        writer.writeAttribute(QStringLiteral("type"), m_batchOperation);
    }
    if (m_batchInterrupted)
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("interrupted"));
    for (const auto &node : m_unknown)
        node.write(writer);
    for (const auto &entry : m_entries)
        entry->writeXML(writer);
    writer.writeEndElement();
}

QByteArray GDataFeedBase::XMLData() const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.writeStartDocument();
    GDataXMLSupport::writeNamespaces(writer);
    writeXML(writer);
    writer.writeEndDocument();
    return data;
}

GDataLink GDataFeedBase::linkWithRel(const QString &rel) const
{
    for (const auto &link : m_links) {
        if (link.rel() == rel)
            return link;
    }
    return GDataLink();
}

GDataLink GDataFeedBase::nextLink() const { return linkWithRel(kGDataLinkRelNext); }
GDataLink GDataFeedBase::postLink() const { return linkWithRel(kGDataLinkRelPost); }
GDataLink GDataFeedBase::batchLink() const { return linkWithRel(kGDataLinkRelBatch); }
GDataLink GDataFeedBase::feedLink() const { return linkWithRel(kGDataLinkRelFeed); }
GDataLink GDataFeedBase::selfLink() const { return linkWithRel(kGDataLinkRelSelf); }
GDataLink GDataFeedBase::uploadLink() const { return linkWithRel(kGDataLinkRelResumableCreate); }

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

bool GDataEntryBase::readChild(QXmlStreamReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == kGDataNamespaceAtom) {
        if (name == QLatin1String("published")) {
            m_published = GDataDateTime::dateFromRFC3339(reader.readElementText());
            return true;
        }
        if (name == QLatin1String("content")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            m_contentType = attributes.value(QLatin1String("type")).toString();
            m_contentSrc = attributes.value(QLatin1String("src")).toString();
            m_contentText = GDataXMLSupport::readTextIncludingChildren(reader);
            return true;
        }
        return GDataObject::readChild(reader);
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
    writeStartAndCommonChildren(writer, QStringLiteral("entry"));
    writeChildren(writer);
    writeUnknownChildren(writer);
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
    if (m_published.isValid())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("published"), GDataDateTime::RFC3339StringForDate(m_published));
    if (m_edited.isValid())
        writer.writeTextElement(kGDataNamespaceAtomPub, QStringLiteral("edited"), GDataDateTime::RFC3339StringForDate(m_edited));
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
    for (const auto &link : m_feedLinks)
        link.write(writer, true);
}

bool GDataEntryBase::readXMLData(const QByteArray &data, QCError *error)
{
    return GDataXMLSupport::readDocument(data, QStringLiteral("entry"), error, [this](QXmlStreamReader &reader) { readXML(reader); });
}

void GDataEntryBase::setContent(const QString &type, const QString &src, const QString &text)
{
    m_contentType = type;
    m_contentSrc = src;
    m_contentText = text;
}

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

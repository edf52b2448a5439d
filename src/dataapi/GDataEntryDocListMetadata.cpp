/*
 * Reads and writes the account-wide facts of a document list: storage quota, upload limits per
 * kind, import and export conversions, and feature names. readChild picks its elements by
 * namespace and name and hands the rest to GDataEntryBase; writeChildren puts out the base's
 * children and then these. Sizes use negative numbers for "not known", which is what keeps unknown
 * values out of the written XML.
 */
#include "dataapi/GDataEntryDocListMetadata.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLReader.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamWriter>

// Names this class explicitly so that the copy keeps the quota, limits and formats; properties and
// holder are cleared by copyAs.
GDataEntryPtr GDataEntryDocListMetadata::copy() const
{
    return copyAs<GDataEntryDocListMetadata>();
}

bool GDataEntryDocListMetadata::readChild(GDataXMLReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == kGDataNamespaceGData && GDataXMLReader::isText(name, QLatin1String("quotaBytesTotal"))) {
        m_quotaBytesTotal = GDataXMLSupport::readInteger(reader);
        return true;
    }
    // The same element name is also read by GDataEntryDocBase, but into that class's own field;
    // the two classes are siblings and share nothing here.
    if (ns == kGDataNamespaceGData && GDataXMLReader::isText(name, QLatin1String("quotaBytesUsed"))) {
        m_quotaBytesUsed = GDataXMLSupport::readInteger(reader);
        return true;
    }
    if (ns == kGDataNamespaceDocuments) {
        if (GDataXMLReader::isText(name, QLatin1String("quotaBytesUsedInTrash"))) {
            m_quotaBytesUsedInTrash = GDataXMLSupport::readInteger(reader);
            return true;
        }
        if (GDataXMLReader::isText(name, QLatin1String("maxUploadSize"))) {
            // Taken before readInteger, which moves the reader past the start tag and its
            // attributes.
            const QString kind = reader.attributes().value(QLatin1String("kind")).toString();
            // A limit that does not read as a size is no limit known.
            const qint64 limit = GDataXMLSupport::readInteger(reader);
            // Zero is kept as a limit. The element counts as handled either way, since its text
            // has been consumed.
            if (limit >= 0)
                m_maxUploadSizes.insert(kind, limit);
            return true;
        }
        // Import and export elements have the same shape, a source and a target type, and differ
        // only in the list they go to.
        if (GDataXMLReader::isText(name, QLatin1String("importFormat")) || GDataXMLReader::isText(name, QLatin1String("exportFormat"))) {
            const GDataXMLReader::Attributes attributes = reader.attributes();
            (GDataXMLReader::isText(name, QLatin1String("importFormat")) ? m_importFormats : m_exportFormats)
                .append({attributes.value(QLatin1String("source")).toString(), attributes.value(QLatin1String("target")).toString()});
            reader.skipCurrentElement();
            return true;
        }
        if (GDataXMLReader::isText(name, QLatin1String("feature"))) {
            // Children are matched by local name alone, without a namespace check, and each
            // featureName found is added. Other children must be skipped for the loop to reach the
            // end tag.
            while (reader.readNextStartElement()) {
                if (GDataXMLReader::isText(reader.name(), QLatin1String("featureName")))
                    m_features.append(reader.readElementText().trimmed());
                else
                    reader.skipCurrentElement();
            }
            return true;
        }
    }
    return GDataEntryBase::readChild(reader);
}

void GDataEntryDocListMetadata::writeChildren(QXmlStreamWriter &writer) const
{
    GDataEntryBase::writeChildren(writer);
    // As with the other two sizes, 0 is written and a negative value is not.
    if (m_quotaBytesTotal >= 0)
        writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("quotaBytesTotal"), QString::number(m_quotaBytesTotal));
    if (m_quotaBytesUsed >= 0)
        writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("quotaBytesUsed"), QString::number(m_quotaBytesUsed));
    if (m_quotaBytesUsedInTrash >= 0)
        writer.writeTextElement(kGDataNamespaceDocuments, QStringLiteral("quotaBytesUsedInTrash"), QString::number(m_quotaBytesUsedInTrash));
    for (const char *element : {"importFormat", "exportFormat"}) {
        // Chooses the list that belongs to the element name, so imports are written before
        // exports.
        const bool imports = qstrcmp(element, "importFormat") == 0;
        for (const auto &format : imports ? m_importFormats : m_exportFormats) {
            writer.writeEmptyElement(kGDataNamespaceDocuments, QString::fromLatin1(element));
            writer.writeAttribute(QStringLiteral("source"), format.first);
            writer.writeAttribute(QStringLiteral("target"), format.second);
        }
    }
    // Each name gets a feature element of its own: one element read with two names comes back out
    // as two.
    for (const auto &feature : m_features) {
        writer.writeStartElement(kGDataNamespaceDocuments, QStringLiteral("feature"));
        writer.writeTextElement(kGDataNamespaceDocuments, QStringLiteral("featureName"), feature);
        writer.writeEndElement();
    }
    for (auto it = m_maxUploadSizes.cbegin(); it != m_maxUploadSizes.cend(); ++it) {
        writer.writeStartElement(kGDataNamespaceDocuments, QStringLiteral("maxUploadSize"));
        // Has to precede writeCharacters, after which the start tag is closed to attributes.
        writer.writeAttribute(QStringLiteral("kind"), it.key());
        writer.writeCharacters(QString::number(it.value()));
        writer.writeEndElement();
    }
}

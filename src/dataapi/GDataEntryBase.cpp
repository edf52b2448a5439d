/*
 * Reads, writes and edits the parts entries have in common: dates, content, batch fields, feed
 * links and keyed properties. `readXMLData` hands the document to `readXML`, and `readChild` takes
 * a single child element at a time, while `writeXML` fixes the order of output. The content's type
 * and address are kept in a link record; its text and the batch fields sit in an extras block that
 * is allocated only when needed.
 */
#include "dataapi/GDataEntryBase.h"

#include "dataapi/GDataDateTime.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLNode.h"
#include "dataapi/GDataXMLReader.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamWriter>

// The type is named here, so a subclass with fields of its own needs its own override, as
// `GDataEntryACL` has.
GDataEntryPtr GDataEntryBase::copy() const
{
    return copyAs<GDataEntryBase>();
}

// True means the element was taken and the reader has moved on. False leaves it to the caller, so
// a branch must not consume anything before answering false.
bool GDataEntryBase::readChild(GDataXMLReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == kGDataNamespaceAtom) {
        if (GDataXMLReader::isText(name, QLatin1String("published"))) {
            // A date that cannot be parsed becomes invalid, and `writeChildren` then leaves the
            // element out.
            m_published = GDataDateTime::dateFromRFC3339(reader.readElementTextView());
            return true;
        }
        if (GDataXMLReader::isText(name, QLatin1String("content"))) {
            const GDataXMLReader::Attributes attributes = reader.attributes();
            // Type and address go into the second and third slots of a link record, which lets
            // `rebaseLinks` treat the content's address like that of a link.
            m_content = GDataLink::recordCutAround({QStringView(), attributes.value(QLatin1String("type")),
                                                       attributes.value(QLatin1String("src")), QStringView(), QStringView()},
                readingLinkKey());
            QString text = GDataXMLSupport::readTextIncludingChildren(reader);
            // Empty text does not justify allocating the extras, but when they exist it must still
            // be stored, or earlier text would remain.
            if (!text.isEmpty() || m_extras) {
                // Gives back spare capacity, since the string is kept with the entry.
                text.squeeze();
                extras().contentText = std::move(text);
            }
            return true;
        }
        // Only Atom elements are offered to the base class; unknown ones of other namespaces end
        // in false below.
        return GDataObject::readChild(reader);
    }
    if (ns == kGDataNamespaceAtomPub && GDataXMLReader::isText(name, QLatin1String("edited"))) {
        m_edited = GDataDateTime::dateFromRFC3339(reader.readElementTextView());
        return true;
    }
    if (ns == kGDataNamespaceGData && GDataXMLReader::isText(name, QLatin1String("feedLink"))) {
        // Feed links join the list of ordinary links; `isFeedLink` tells them apart later.
        appendLinkRecord(GDataLink::readRecord(reader, readingLinkKey(), true));
        return true;
    }
    if (ns == kGDataNamespaceBatch) {
        // Fetched before any branch moves the reader past the start tag.
        const GDataXMLReader::Attributes attributes = reader.attributes();
        if (GDataXMLReader::isText(name, QLatin1String("id"))) {
            extras().batchID = GDataBatchID::batchIDWithString(reader.readElementText());
        } else if (GDataXMLReader::isText(name, QLatin1String("operation"))) {
            extras().batchOperation = attributes.value(QLatin1String("type")).toString();
            reader.skipCurrentElement();
        } else if (GDataXMLReader::isText(name, QLatin1String("status"))) {
            // A missing or non-numeric code becomes 0, which makes the status null, so it is not
            // written back.
            extras().batchStatus = GDataBatchStatus(attributes.value(QLatin1String("code")).toInt(),
                attributes.value(QLatin1String("reason")).toString());
            reader.skipCurrentElement();
        } else if (GDataXMLReader::isText(name, QLatin1String("interrupted"))) {
            extras().batchInterrupted = true;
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
    // The common children come first, then those of the class, then the unknown ones. Subclasses
    // add theirs by overriding `writeChildren`, which keeps this order and the closing tag in one
    // place.
    writeStartAndCommonChildren(writer, QStringLiteral("entry"));
    writeChildren(writer);
    writeUnknownChildren(writer);
    writer.writeEndElement();
}

void GDataEntryBase::writeChildren(QXmlStreamWriter &writer) const
{
    const GDataBatchID batch = batchID();
    const QString operation = batchOperation();
    const GDataBatchStatus status = batchStatus();
    // The test is for null, not for empty: an id set to an empty string is still written.
    if (!batch.isNull())
        writer.writeTextElement(kGDataNamespaceBatch, QStringLiteral("id"), batch.stringValue());
    if (!operation.isEmpty()) {
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("operation"));
        writer.writeAttribute(QStringLiteral("type"), operation);
    }
    if (!status.isNull()) {
        // Attributes must follow `writeEmptyElement` directly, because the writer closes the tag
        // at the next element or text.
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("status"));
        writer.writeAttribute(QStringLiteral("code"), QString::number(status.code()));
        writer.writeAttribute(QStringLiteral("reason"), status.reason());
    }
    if (batchInterrupted())
        writer.writeEmptyElement(kGDataNamespaceBatch, QStringLiteral("interrupted"));
    if (m_published.isValid())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("published"), GDataDateTime::RFC3339StringForDate(m_published));
    if (m_edited.isValid())
        writer.writeTextElement(kGDataNamespaceAtomPub, QStringLiteral("edited"), GDataDateTime::RFC3339StringForDate(m_edited));
    const QString type = contentType();
    const QString source = contentSourceURLString();
    const QString text = contentText();
    // Any one of the three is enough for a content element, so an address without text is kept.
    if (!type.isEmpty() || !source.isEmpty() || !text.isEmpty()) {
        writer.writeStartElement(kGDataNamespaceAtom, QStringLiteral("content"));
        if (!type.isEmpty())
            writer.writeAttribute(QStringLiteral("type"), type);
        if (!source.isEmpty())
            writer.writeAttribute(QStringLiteral("src"), source);
        // `writeCharacters` escapes markup, so text that holds tags is written as text and not as
        // child elements.
        if (!text.isEmpty())
            writer.writeCharacters(text);
        writer.writeEndElement();
    }
    const QString owner = linkOwner();
    // Ordinary links in the list are passed over here; only feed links are written, in their own
    // form.
    for (const auto &link : linkRecords()) {
        if (GDataLink::isFeedLink(link))
            GDataLink(link, owner).write(writer, true);
    }
}

bool GDataEntryBase::readXMLData(const QByteArray &data, QCError *error)
{
    return GDataXMLSupport::readDocument(data, QStringLiteral("entry"), error, [this](GDataXMLReader &reader) { readXML(reader); });
}

void GDataEntryBase::setContent(const QString &type, const QString &src, const QString &text)
{
    // Only null for both drops the record; an empty but non-null type or address still makes one.
    if (type.isNull() && src.isNull())
        m_content.reset();
    else
        m_content = GDataLink::record({QStringView(), type, src, QStringView(), QStringView()}, linkOwner());
    // Null text allocates nothing, yet it clears the old text when the extras already exist.
    if (!text.isNull() || m_extras)
        extras().contentText = text;
}

GDataEntryBase::Extras &GDataEntryBase::extras()
{
    // Any call allocates the block, which is why callers with nothing to store test `m_extras`
    // first.
    if (!m_extras)
        m_extras = new Extras;
    return *m_extras;
}

void GDataEntryBase::rebaseLinks(const QString &from, const QString &to)
{
    GDataObject::rebaseLinks(from, to);
    // The content's address is held outside the link list, so the base class call does not reach
    // it.
    m_content = GDataLink::rebased(m_content, from, to);
}

QVariant GDataEntryBase::propertyForKey(const QString &key) const
{
    // An invalid QVariant can only mean that the key is absent, because `setProperty` does not
    // store one.
    for (const auto &property : m_properties) {
        if (property.first == key)
            return property.second;
    }
    return QVariant();
}

GDataLink GDataEntryBase::editLink() const { return linkWithRel(kGDataLinkRelEdit); }
GDataLink GDataEntryBase::editMediaLink() const { return linkWithRel(kGDataLinkRelEditMedia); }
GDataLink GDataEntryBase::alternateLink() const { return linkWithRel(kGDataLinkRelAlternate); }

// The first match in list order wins. An ordinary link with the same relation does not count, and
// without a match the answer is a default-constructed link.
GDataLink GDataEntryBase::feedLinkWithRel(const QString &rel) const
{
    for (const auto &link : linkRecords()) {
        if (GDataLink::isFeedLink(link) && link->fields[GDataLink::kRel] == rel)
            return GDataLink(link, linkOwner());
    }
    return GDataLink();
}

// Replaces or adds the value for a key; an invalid value removes the key, or does nothing when it
// is absent.
void GDataEntryBase::setProperty(const QVariant &value, const QString &key)
{
    for (qsizetype i = 0; i < m_properties.size(); ++i) {
        if (m_properties.at(i).first != key)
            continue;
        if (value.isValid())
            m_properties[i].second = value;
        else
            m_properties.removeAt(i);
        // Each key occurs once, so the search can end here, before the loop goes on over positions
        // that `removeAt` has shifted.
        return;
    }
    if (!value.isValid())
        return;
    // An entry that carries a property mostly carries one: no room is kept for more.
    if (m_properties.isEmpty())
        m_properties.reserve(1);
    m_properties.append({key, value});
}

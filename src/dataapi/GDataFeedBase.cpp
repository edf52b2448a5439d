/*
 * Turns an Atom feed document into counts, batch state and a list of entries, and writes them
 * back. readXMLData() drives the parse, which hands child elements to readChild(); each entry
 * element goes through makeEntry(), its own readXML() and finishEntry() before it joins the list.
 * Subclasses change the entry class through those two hooks and leave the parsing alone.
 */
#include "dataapi/GDataFeedBase.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLReader.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamWriter>

GDataEntryPtr GDataFeedBase::makeEntry() const
{
    return std::make_shared<GDataEntryBase>();
}

bool GDataFeedBase::readXMLData(const QByteArray &data, QCError *error)
{
    if (!GDataXMLSupport::readDocument(data, QStringLiteral("feed"), error, [this](GDataXMLReader &reader) { readXML(reader); })) {
        // Never leave a partial list behind for a caller that ignores the result.
        m_entries.clear();
        // Only the entries are dropped; counts and batch fields read before the failure keep their
        // values.
        return false;
    }
    return true;
}

bool GDataFeedBase::readChild(GDataXMLReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == kGDataNamespaceAtom && GDataXMLReader::isText(name, QLatin1String("entry"))) {
        GDataEntryPtr entry = makeEntry();
        entry->readXML(reader);
        // finishEntry() runs after readXML() because a subclass may choose the final class from
        // what was read. The list keeps what it returns, which may be another object.
        m_entries.append(finishEntry(std::move(entry)));
        return true;
    }
    if (ns == kGDataNamespaceOpenSearch) {
        if (GDataXMLReader::isText(name, QLatin1String("totalResults")))
            m_totalResults = GDataXMLSupport::readInteger(reader);
        else if (GDataXMLReader::isText(name, QLatin1String("startIndex")))
            m_startIndex = GDataXMLSupport::readInteger(reader);
        else if (GDataXMLReader::isText(name, QLatin1String("itemsPerPage")))
            m_itemsPerPage = GDataXMLSupport::readInteger(reader);
        else
            return false;
        // An openSearch element other than these three returns false above without asking the base
        // class, whereas an unknown batch element falls through to it.
        return true;
    }
    if (ns == kGDataNamespaceBatch) {
        if (GDataXMLReader::isText(name, QLatin1String("operation"))) {
            // The attribute has to be read before the skip, which moves the reader on to the
            // element's end.
            m_batchOperation = reader.attributes().value(QLatin1String("type")).toString();
            reader.skipCurrentElement();
            return true;
        }
        if (GDataXMLReader::isText(name, QLatin1String("interrupted"))) {
            m_batchInterrupted = true;
            reader.skipCurrentElement();
            return true;
        }
    }
    return GDataObject::readChild(reader);
}

void GDataFeedBase::writeXML(QXmlStreamWriter &writer) const
{
    writeStartAndCommonChildren(writer, QStringLiteral("feed"));
    // A count of -1 was never given and is left out; 0 is a real value and is written.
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
    writeUnknownChildren(writer);
    for (const auto &entry : m_entries)
        entry->writeXML(writer);
    writer.writeEndElement();
}

qint64 GDataFeedBase::pageLimit(qint64 totalResults, qint64 entriesPerPage)
{
    // Both values are needed for the estimate, and a page size of 0 would divide by zero below.
    if (totalResults < 0 || entriesPerPage <= 0)
        return kPageCeiling;
    // Room for a tenth more items than announced (and two pages), as the list
    // may grow while it is read.
    const qint64 pages = (totalResults + totalResults / 10 + entriesPerPage - 1) / entriesPerPage + 2;
    // For 1000 results at 100 a page: (1000 + 100 + 99) / 100 = 11, plus 2 gives 13 pages. An
    // announced total of 0 still allows 2.
    return qMin(pages, kAnnouncedPageCeiling);
}

GDataLink GDataFeedBase::nextLink() const { return linkWithRel(kGDataLinkRelNext); }
GDataLink GDataFeedBase::postLink() const { return linkWithRel(kGDataLinkRelPost); }
GDataLink GDataFeedBase::batchLink() const { return linkWithRel(kGDataLinkRelBatch); }
GDataLink GDataFeedBase::feedLink() const { return linkWithRel(kGDataLinkRelFeed); }
GDataLink GDataFeedBase::uploadLink() const { return linkWithRel(kGDataLinkRelResumableCreate); }

/*
 * Reads and writes a worksheet's row and column counts as two elements of the spreadsheet
 * namespace, leaving the other children to the base entry.
 */
#include "dataapi/GDataEntryWorksheet.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLReader.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamWriter>

GDataEntryPtr GDataEntryWorksheet::copy() const
{
    return copyAs<GDataEntryWorksheet>();
}

bool GDataEntryWorksheet::readChild(GDataXMLReader &reader)
{
    if (reader.namespaceUri() == kGDataNamespaceSpreadsheet) {
        if (GDataXMLReader::isText(reader.name(), QLatin1String("rowCount"))) {
            m_rowCount = GDataXMLSupport::readInteger(reader);
            return true;
        }
        if (GDataXMLReader::isText(reader.name(), QLatin1String("colCount"))) {
            m_columnCount = GDataXMLSupport::readInteger(reader);
            return true;
        }
    }
    // Reached for other namespaces and for spreadsheet elements other than the two counts, so the
    // base class still sees them.
    return GDataEntryBase::readChild(reader);
}

void GDataEntryWorksheet::writeChildren(QXmlStreamWriter &writer) const
{
    GDataEntryBase::writeChildren(writer);
    // Both counts are written even when none was read; they then go out as 0.
    writer.writeTextElement(kGDataNamespaceSpreadsheet, QStringLiteral("rowCount"), QString::number(m_rowCount));
    writer.writeTextElement(kGDataNamespaceSpreadsheet, QStringLiteral("colCount"), QString::number(m_columnCount));
}

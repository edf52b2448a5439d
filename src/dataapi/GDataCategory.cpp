/*
 * Builds categories from strings or from an element's attributes, and writes them back as an empty
 * element. Both ways in ask the shared string pool for a record with scheme, term and label in
 * slots 0 to 2.
 */
#include "dataapi/GDataCategory.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLReader.h"

#include <QXmlStreamWriter>

GDataCategory::GDataCategory(const QString &scheme, const QString &term, const QString &label)
    : d(GDataStringPool::shared().record(GDataStringPool::kCategoryRecord, {scheme, term, label, QStringView(), QStringView()}))
{
}

GDataCategory GDataCategory::readElement(GDataXMLReader &reader)
{
    const GDataXMLReader::Attributes attributes = reader.attributes();
    GDataCategory category(GDataStringPool::shared().record(GDataStringPool::kCategoryRecord,
        {attributes.value(QLatin1String("scheme")), attributes.value(QLatin1String("term")),
            attributes.value(QLatin1String("label")), QStringView(), QStringView()}));
    reader.skipCurrentElement();
    return category;
}

void GDataCategory::write(QXmlStreamWriter &writer) const
{
    writer.writeEmptyElement(kGDataNamespaceAtom, QStringLiteral("category"));
    const QString categoryScheme = scheme();
    const QString categoryLabel = label();
    if (!categoryScheme.isEmpty())
        writer.writeAttribute(QStringLiteral("scheme"), categoryScheme);
    // The term is written even when it is empty; scheme and label appear only when they hold text.
    writer.writeAttribute(QStringLiteral("term"), term());
    if (!categoryLabel.isEmpty())
        writer.writeAttribute(QStringLiteral("label"), categoryLabel);
}

bool GDataCategory::operator==(const GDataCategory &other) const
{
    // A shared record settles equality without comparing text. Otherwise the three strings decide,
    // so a category without a record equals one whose fields are all empty.
    return d == other.d || (scheme() == other.scheme() && term() == other.term() && label() == other.label());
}

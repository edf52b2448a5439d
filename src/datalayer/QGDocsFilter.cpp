#include "datalayer/QGDocsFilter.h"

#include "dataapi/GDataEntryDocBase.h"

bool QGDocsFilter::allowDoc(const GDataEntryDocBase &) const
{
    return false;
}

QString QGDocsFilter::lowerTitleExtension(const GDataEntryDocBase &entry)
{
    const QString name = entry.title().section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

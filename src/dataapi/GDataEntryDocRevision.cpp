/*
 * Gives revision entries their kind term and a copy made as their own class.
 */
#include "dataapi/GDataEntryDocRevision.h"

#include "dataapi/GDataDocConstants.h"

QString GDataEntryDocRevision::kind()
{
    return GDataDocConstants::kindTerm(QStringLiteral("revision"));
}

GDataEntryPtr GDataEntryDocRevision::copy() const
{
    return copyAs<GDataEntryDocRevision>();
}

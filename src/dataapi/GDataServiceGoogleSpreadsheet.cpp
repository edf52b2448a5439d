/*
 * Builds the private worksheets feed address for a spreadsheet key and has every feed answer
 * parsed as a GDataFeedWorksheet, whatever its address.
 */
#include "dataapi/GDataServiceGoogleSpreadsheet.h"

#include "dataapi/GDataFeedWorksheet.h"
#include "dataapi/GDataServerSettings.h"

QUrl GDataServiceGoogleSpreadsheet::worksheetsFeedURLForKey(const QString &key)
{
    // A slash in the key becomes "%2F" and so stays within its path segment.
    return QUrl(GDataServerSettings::spreadsheetsRootURLString() + QStringLiteral("worksheets/")
        + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral("/private/full"));
}

GDataFeedPtr GDataServiceGoogleSpreadsheet::feedForURL(const QUrl &) const
{
    return std::make_shared<GDataFeedWorksheet>();
}

QString GDataServiceGoogleSpreadsheet::authorizationScope()
{
    return GDataServerSettings::spreadsheetsRootURLString();
}

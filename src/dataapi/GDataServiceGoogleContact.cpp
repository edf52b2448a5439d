/*
 * Builds the contacts feed address and chooses what parses the answers: a feed becomes a
 * GDataFeedContact, a single entry a GDataEntryContactBase, or null when its XML cannot be read.
 */
#include "dataapi/GDataServiceGoogleContact.h"

#include "dataapi/GDataFeedContact.h"
#include "dataapi/GDataServerSettings.h"

QUrl GDataServiceGoogleContact::contactFeedURLForUserID(const QString &userID)
{
    // The @ stays literal: "a b@c" becomes "a%20b@c".
    return QUrl(GDataServerSettings::contactsRootURLString() + QStringLiteral("contacts/")
        + QString::fromLatin1(QUrl::toPercentEncoding(userID, "@")) + QStringLiteral("/full"));
}

GDataFeedPtr GDataServiceGoogleContact::feedForURL(const QUrl &) const
{
    return std::make_shared<GDataFeedContact>();
}

GDataEntryPtr GDataServiceGoogleContact::entryFromData(const QByteArray &data, const QUrl &, QCError *error) const
{
    auto entry = std::make_shared<GDataEntryContactBase>();
    if (!entry->readXMLData(data, error))
        return nullptr;
    return entry;
}

QString GDataServiceGoogleContact::authorizationScope()
{
    return GDataServerSettings::contactsRootURLString();
}

#pragma once

#include "dataapi/GDataServiceBase.h"

// The contacts service ("cp"): the account's contacts feed and photos.
class GDataServiceGoogleContact : public GDataServiceBase {
    Q_OBJECT
public:
    using GDataServiceBase::GDataServiceBase;

    // The OAuth 2 scope that opens this service.
    static QString authorizationScope();
    QString serviceID() const override { return QStringLiteral("cp"); }
    // The full contacts feed of a user (kGDataServiceDefaultUser).
    static QUrl contactFeedURLForUserID(const QString &userID);

protected:
    GDataFeedPtr feedForURL(const QUrl &url) const override;
    GDataEntryPtr entryFromData(const QByteArray &data, const QUrl &url, QCError *error) const override;
};

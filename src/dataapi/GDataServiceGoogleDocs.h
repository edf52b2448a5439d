#pragma once

#include "dataapi/GDataServiceBase.h"

// The documents-list service ("writely"): document, folder, trash, search,
// batch, sharing, revision and metadata feeds and the uploads.
class GDataServiceGoogleDocs : public GDataServiceBase {
    Q_OBJECT
public:
    using GDataServiceBase::GDataServiceBase;

    // The OAuth 2 scope that opens this service.
    static QString authorizationScope();
    QString serviceID() const override { return QStringLiteral("writely"); }

    // The feeds root (private server when set), see GDataServerSettings.
    static QString serviceRootURLString();
    QString uploadServiceRootURLString() const;
    // The documents feed of the default user, its scheme forced to https or http.
    static QUrl docsFeedURLUsingHTTPS(bool useHTTPS);
    // The account metadata entry of a user (kGDataServiceDefaultUser).
    static QUrl metadataEntryURLForUserID(const QString &userID);
    // A feed address of the feeds root rewritten under the upload root: uploads
    // to the public service use https, to a private upload server plain http.
    QUrl uploadURLForURL(const QUrl &url) const;

    // Sharing list fetch (same as fetchFeedWithURL; the answer is a GDataFeedACL).
    GDataServiceTicketPtr fetchACLFeedWithURL(const QUrl &url, QObject *delegate, FeedFinished didFinishSelector)
    {
        return fetchFeedWithURL(url, delegate, std::move(didFinishSelector));
    }

protected:
    GDataFeedPtr feedForURL(const QUrl &url) const override;
    GDataEntryPtr entryFromData(const QByteArray &data, const QUrl &url, QCError *error) const override;
    QUrl resumableURLForPostURL(const QUrl &postURL) const override;
};

#pragma once

#include "dataapi/GDataServiceBase.h"

// The spreadsheets service ("wise"): worksheet feeds.
class GDataServiceGoogleSpreadsheet : public GDataServiceBase {
    Q_OBJECT
public:
    using GDataServiceBase::GDataServiceBase;

    // The OAuth 2 scope that opens this service.
    static QString authorizationScope();
    QString serviceID() const override { return QStringLiteral("wise"); }
    // The worksheets feed of a spreadsheet's key.
    static QUrl worksheetsFeedURLForKey(const QString &key);

protected:
    GDataFeedPtr feedForURL(const QUrl &url) const override;
};

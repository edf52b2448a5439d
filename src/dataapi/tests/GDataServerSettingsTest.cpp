/*
 * Checks how the feed, upload, sign-in, contacts and spreadsheet addresses are derived from the
 * private-server settings in UserDefaults. usePrivateServers writes those settings, and the tests
 * then compare the URLs that the static builders and uploadURLForURL give back. The settings are
 * shared state and are not put back here, so a check has to write the combination it needs before
 * it asks for an address.
 */
#include "QtPrinters.h"

#include "dataapi/GDataServerSettings.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

// Both addresses are written whatever the flags say, so a switched-off flag is tested with its
// address still present. Feeds use port 4100 and uploads 4200, which lets a result show which root
// it was built from.
void usePrivateServers(bool feeds, bool uploads)
{
    auto &defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("QGUsePrivateServer"), feeds);
    defaults.setValue(QStringLiteral("QGPrivateServerAddress"), QStringLiteral("http://127.0.0.1:4100/feeds/"));
    defaults.setValue(QStringLiteral("QGUsePrivateUploadServer"), uploads);
    defaults.setValue(QStringLiteral("QGPrivateUploadServerAddress"), QStringLiteral("http://127.0.0.1:4200/feeds/"));
}

} // namespace

TEST(GDataServerSettings, EveryRootFollowsThePrivateServer)
{
    usePrivateServers(true, true);
    EXPECT_EQ(GDataServerSettings::serviceRootURLString(), "http://127.0.0.1:4100/feeds/");
    EXPECT_EQ(GDataServerSettings::uploadServiceRootURLString(), "http://127.0.0.1:4200/feeds/");
    // The accounts and contacts roots lie beside the feeds path, not below it: "/feeds/" gives way
    // to "/accounts/" or "/m8/feeds/" on the same host and port.
    EXPECT_EQ(GDataServerSettings::accountsRootURLString(), "http://127.0.0.1:4100/accounts/");
    EXPECT_EQ(GDataServiceGoogleContact::contactFeedURLForUserID(QStringLiteral("default")).toString(),
        "http://127.0.0.1:4100/m8/feeds/contacts/default/full");
    EXPECT_EQ(GDataServiceGoogleSpreadsheet::worksheetsFeedURLForKey(QStringLiteral("k1")).toString(),
        "http://127.0.0.1:4100/feeds/worksheets/k1/private/full");
    EXPECT_EQ(GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(false).toString(), "http://127.0.0.1:4100/feeds/default/private/full");
    EXPECT_EQ(GDataServiceGoogleDocs::metadataEntryURLForUserID(QStringLiteral("default")).toString(),
        "http://127.0.0.1:4100/feeds/metadata/default");

    EXPECT_EQ(GDataServiceGoogleDocs::authorizationScope(), "http://127.0.0.1:4100/feeds/");
    EXPECT_EQ(GDataServiceGoogleContact::authorizationScope(), "http://127.0.0.1:4100/m8/feeds/");

    usePrivateServers(false, false);
    EXPECT_EQ(GDataServerSettings::serviceRootURLString(), GDataServerSettings::publicDocsRoot());
    EXPECT_TRUE(GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(true).toString().startsWith(QLatin1String("https://")));
}

TEST(GDataServerSettings, UploadURLRewritesFeedAddressesUnderTheUploadRoot)
{
    struct Case {
        bool privateUploads;
        QString in;
        QString out;
    };
    const QString publicRoot = GDataServerSettings::publicDocsRoot();
    const Case cases[] = {
        // Under the upload server, plain http; the query and the rest of the path kept.
        {true, QStringLiteral("https://127.0.0.1:4100/feeds/default/private/full?convert=false"),
            QStringLiteral("http://127.0.0.1:4200/feeds/default/private/full?convert=false")},
        {true, QStringLiteral("http://127.0.0.1:4100/feeds/default/private/full/folder%3Aab/contents"),
            QStringLiteral("http://127.0.0.1:4200/feeds/default/private/full/folder%3Aab/contents")},
        // Public uploads always use https.
        {false, QStringLiteral("http://127.0.0.1:4100/feeds/default/private/full"), publicRoot + QStringLiteral("default/private/full")},
        // Outside the feeds tree: unchanged.
        {true, QStringLiteral("http://127.0.0.1:4100/other/feeds/x"), QStringLiteral("http://127.0.0.1:4100/other/feeds/x")},
        // Another service of the same host, or another host: not the feed server, unchanged.
        {true, QStringLiteral("http://127.0.0.1:4300/feeds/default/private/full"), QStringLiteral("http://127.0.0.1:4300/feeds/default/private/full")},
        {true, QStringLiteral("http://127.0.0.1/feeds/default/private/full"), QStringLiteral("http://127.0.0.1/feeds/default/private/full")},
        {false, QStringLiteral("http://127.0.0.2:4100/feeds/default/private/full"), QStringLiteral("http://127.0.0.2:4100/feeds/default/private/full")},
    };
    GDataServiceGoogleDocs docs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        usePrivateServers(true, c.privateUploads);
        // Compared in fully encoded form, so that the "%3A" of the folder case must come through
        // as an escape.
        EXPECT_EQ(docs.uploadURLForURL(QUrl(c.in)).toString(QUrl::FullyEncoded), c.out);
    }
}

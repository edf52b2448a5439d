/*
 * Checks the addresses that GDataQuery and GDataQueryDocs build from a feed URL and the settings
 * put on them, without network traffic. The first test compares whole encoded URLs from a table;
 * the second decodes single query items to see that special characters and items already in the
 * URL are kept.
 */
#include "QtPrinters.h"

#include "dataapi/GDataQueryDocs.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

TEST(GDataQuery, BuildsPathCategoriesAndParameters)
{
    const QUrl feed(QStringLiteral("http://127.0.0.1:1/feeds/default/private/full"));
    struct Case {
        const char *name;
        std::function<void(GDataQueryDocs &)> setUp;
        QString expected;
    };
    // The strings are compared whole, so they also fix the order of the parameters. A maximum of 0
    // is still written out and not treated as unset.
    const Case cases[] = {
        {"documents", [](GDataQueryDocs &q) {
             q.setMaxResults(100);
             q.setShouldShowFolders(true);
             q.addCustomParameterWithName(QStringLiteral("showhidden"), QStringLiteral("true"));
         },
            QStringLiteral("http://127.0.0.1:1/feeds/default/private/full?max-results=100&showfolders=true&showhidden=true")},
        {"trash", [](GDataQueryDocs &q) {
             q.setShouldShowFolders(true);
             // The category has no scheme, and its term goes into the path after "/-/" instead of
             // among the parameters.
             q.addCategory(GDataCategory(QString(), QStringLiteral("trashed")));
         },
            QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/-/trashed?showfolders=true")},
        {"zero results", [](GDataQueryDocs &q) { q.setMaxResults(0); },
            QStringLiteral("http://127.0.0.1:1/feeds/default/private/full?max-results=0")},
        {"a parameter set twice keeps the last value; an empty one removes it", [](GDataQueryDocs &q) {
             q.addCustomParameterWithName(QStringLiteral("exportFormat"), QStringLiteral("pdf"));
             q.addCustomParameterWithName(QStringLiteral("exportFormat"), QStringLiteral("txt"));
             // Turning folders off again drops the parameter; it is not sent as false.
             q.setShouldShowFolders(true);
             q.setShouldShowFolders(false);
         },
            QStringLiteral("http://127.0.0.1:1/feeds/default/private/full?exportFormat=txt")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(feed);
        c.setUp(query);
        EXPECT_EQ(query.URL().toString(QUrl::FullyEncoded), c.expected);
    }
}

TEST(GDataQuery, FullTextTermsAndExistingQueryItemsSurvive)
{
    GDataQueryDocs search = GDataQueryDocs::documentQueryWithFeedURL(QUrl(QStringLiteral("http://127.0.0.1:1/feeds/default/private/full")));
    // An ampersand divides query items, so the text comes back whole only if the one inside it was
    // escaped.
    search.setFullTextQueryString(QStringLiteral("\"a&b\" -\"c=d\" +e"));
    EXPECT_EQ(QUrlQuery(search.URL()).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), "\"a&b\" -\"c=d\" +e");

    // An export address keeps its own id when a format is added.
    GDataQuery exportQuery(QUrl(QStringLiteral("http://127.0.0.1:1/feeds/download/documents/Export?id=k1")));
    exportQuery.addCustomParameterWithName(QStringLiteral("exportFormat"), QStringLiteral("zip"));
    const QUrlQuery items(exportQuery.URL());
    EXPECT_EQ(items.queryItemValue(QStringLiteral("id")), "k1");
    EXPECT_EQ(items.queryItemValue(QStringLiteral("exportFormat")), "zip");
}

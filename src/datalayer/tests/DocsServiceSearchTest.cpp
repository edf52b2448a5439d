// Full-text search against the local document service on a loopback port:
// every match over several pages and nothing else, excluded terms, terms with
// characters that mean something in an address, and a page that fails.
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "DataLayerServiceFixture.h"

#include <QSet>

namespace {

// What the callback of a search leaves behind. reportSizes gains one number for each report, found
// holds the identifiers of the latest report alone, and ended turns true once the data layer says
// that the search is over.
struct Outcome {
    QList<int> reportSizes;
    QSet<QString> found;
    QCError error;
    bool ended = false;
};

class DocsServiceSearchTest : public DataLayerServiceFixture {
protected:
    // 250 documents: 120 with "Orchard" in the title, 5 whose text alone
    // mentions an orchard, one with a title full of address characters, one
    // orchard in the trash and the rest about something else.
    void SetUp() override
    {
        DataLayerServiceFixture::SetUp();
        for (int i = 0; i < 120; ++i) {
            // The suffix goes to each third title: 0 gives "Orchard plan 0 (pears)", 1 gives
            // "Orchard plan 1". That makes 40 pear titles among the 120.
            const QString title = QStringLiteral("Orchard plan %1%2").arg(i).arg(i % 3 == 0 ? QStringLiteral(" (pears)") : QString());
            const QString id = server.addDocument(email, DocsService::Document, title, "<p>Rows and trees.</p>");
            titleMatches << id;
            if (i % 3 == 0)
                pearMatches << id;
        }
        // The titles of the memos lack the word, so they are found only if the search reads the
        // text too.
        for (int i = 0; i < 5; ++i)
            memos << server.addDocument(email, DocsService::Document, QStringLiteral("Memo %1").arg(i), "<p>Meet at the old orchard gate.</p>");
        textMatches = QSet<QString>(memos.begin(), memos.end());
        special = server.addDocument(email, DocsService::Document, QStringLiteral("R&D #1 + 50% = Café"), "<p>Costs.</p>");
        const QString trashed = server.addDocument(email, DocsService::Document, QStringLiteral("Orchard old"), "<p>Gone.</p>");
        // Its title would match "orchard", so a search that looked into the trash would find 126
        // documents instead of 125.
        ASSERT_TRUE(server.setTrashed(email, trashed, true));
        for (int i = 0; i < 123; ++i)
            server.addDocument(email, DocsService::Document, QStringLiteral("Invoice %1").arg(i), "<p>Amount due.</p>");
    }

    // Runs one search to its end and returns what it reported. The callback writes to a local by
    // reference, so the method has to keep the event loop running until the last report has come.
    Outcome search(const QStringList &terms, const QStringList &excluded)
    {
        Outcome outcome;
        dataLayer().searchWithTerms(terms, excluded, [&outcome](const QList<QGDocProxyPtr> &results, const QCError &error) {
            outcome.reportSizes << static_cast<int>(results.size());
            // Each report carries all results so far, not just the new page, so the set is filled
            // anew each time.
            outcome.found.clear();
            for (const QGDocProxyPtr &proxy : results)
                outcome.found.insert(proxy->resourceID());
            outcome.error = error;
            // Read inside the callback: the last report has to come with the search already marked
            // as over, or the wait below runs into its time limit.
            outcome.ended = !QGDataLayer::sharedDataLayer().searchingDocumentsFeed();
        });
        EXPECT_TRUE(spinUntil([&outcome] { return outcome.ended; }));
        return outcome;
    }

    QSet<QString> titleMatches;
    QSet<QString> pearMatches;
    QStringList memos;
    QSet<QString> textMatches;
    QString special;
};

TEST_F(DocsServiceSearchTest, ATermFindsEveryMatchOverItsPagesAndNothingElse)
{
    const Outcome outcome = search({QStringLiteral("orchard")}, {});
    EXPECT_FALSE(outcome.error) << outcome.error.localizedDescription().toStdString();
    // The service hands out pages of 50, and the sizes add up: 50, then 100, then 125 with a last
    // page of 25.
    EXPECT_EQ(outcome.reportSizes, (QList<int>{50, 100, 125}));
    EXPECT_EQ(outcome.found, titleMatches | textMatches);
    // Each result is the data layer's proxy of its document, with the document's entry.
    for (const QString &id : outcome.found) {
        const QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(id);
        ASSERT_TRUE(proxy) << id.toStdString();
        ASSERT_TRUE(proxy->representedObject()) << id.toStdString();
        EXPECT_EQ(proxy->representedObject()->resourceID(), id);
    }
    // One proxy for each match and no more: neither the trashed document nor the unrelated ones
    // got one.
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 125);
}

TEST_F(DocsServiceSearchTest, ExcludedAndQuotedTermsNarrowTheResults)
{
    struct Case {
        const char *name;
        QStringList terms;
        QStringList excluded;
        QSet<QString> expected;
    };
    // Several terms must all match, while one matching excluded term is enough to drop a document.
    // "gate" finds the five memos by their text, and the excluded titles leave memos 0, 3 and 4.
    // Quotation marks within terms do not change the result.
    const QList<Case> cases = {
        {"excluded phrase", {QStringLiteral("orchard")}, {QStringLiteral("old orchard gate")}, titleMatches},
        {"two terms", {QStringLiteral("orchard"), QStringLiteral("(pears)")}, {}, pearMatches},
        {"term with a quotation mark", {QStringLiteral("\"orchard"), QStringLiteral("(pears\")")}, {}, pearMatches},
        {"excluded titles", {QStringLiteral("gate")}, {QStringLiteral("memo 1"), QStringLiteral("memo 2")},
         {memos.at(0), memos.at(3), memos.at(4)}},
        {"address characters", {QStringLiteral("r&d #1 + 50% = café")}, {}, {special}},
        {"no match", {QStringLiteral("orchard")}, {QStringLiteral("orchard")}, {}},
    };
    for (const Case &c : cases) {
        const Outcome outcome = search(c.terms, c.excluded);
        EXPECT_FALSE(outcome.error) << c.name << ": " << outcome.error.localizedDescription().toStdString();
        EXPECT_EQ(outcome.found, c.expected) << c.name;
        // The page count rounded up, but at least one report: 120 matches give 169 / 50 = 3, 40
        // give 89 / 50 = 1, and no match gives 49 / 50 = 0, raised to 1.
        EXPECT_EQ(outcome.reportSizes.size(), qMax<qsizetype>(1, (c.expected.size() + 49) / 50)) << c.name;
    }
}

TEST_F(DocsServiceSearchTest, AFailingPageEndsTheSearchWithTheResultsSoFar)
{
    Outcome outcome;
    // The fault is set from within the first report, not before the search, so that the first page
    // succeeds and there are results to keep.
    dataLayer().searchWithTerm(QStringLiteral("orchard"), [this, &outcome](const QList<QGDocProxyPtr> &results, const QCError &error) {
        outcome.reportSizes << static_cast<int>(results.size());
        outcome.error = error;
        outcome.ended = !dataLayer().searchingDocumentsFeed();
        // The next page fails at the service.
        server.faults().setForcedStatusCount(QStringLiteral("list"), 500, QStringLiteral("Backend error"), 1);
    });
    ASSERT_TRUE(spinUntil([&outcome] { return outcome.ended; }));
    // The failed page adds nothing: the second report repeats the first 50 results, this time with
    // the error.
    EXPECT_EQ(outcome.reportSizes, (QList<int>{50, 50}));
    EXPECT_EQ(outcome.error.code(), 500);
    EXPECT_EQ(dataLayer().searchError().code(), 500);
}

} // namespace

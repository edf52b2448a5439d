// Full-text search answered by hand: the query it sends, its pages and
// reports, the proxies of its results, failures, cancellation and replies
// that arrive too late.
#include "FakeRequestService.h"

#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataQueryDocs.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "platform/tests/EventLoopWait.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>

#include <gtest/gtest.h>

namespace {

using testwait::waitFor;
using testwait::waitPast;

// Identifiers run on from `first`, so hits(50, 50) gives document:hit50 to document:hit99. Pages
// built from adjoining ranges share no identifier, which the totals below rely on, because two
// entries with one identifier end up as one result.
QList<GDataEntryDocBasePtr> hits(int first, int count)
{
    QList<GDataEntryDocBasePtr> out;
    for (int i = first; i < first + count; ++i)
        out << makeDocument(QStringLiteral("document:hit%1").arg(i));
    return out;
}

// Links differ in start-key alone, which lets a test tell from the recorded URL which page's link
// was followed.
QString nextLink(int page)
{
    return QStringLiteral("http://127.0.0.1:1/feeds/default/private/full?q=x&start-key=%1").arg(page);
}

// The "q" parameter as the service reads it: "+" is a blank, "%XX" the byte it encodes.
QString fullTextOf(const QUrl &url)
{
    // The blanks have to be restored while the text is still encoded. There a real plus is "%2B"
    // and survives: "c%2B%2B+x" becomes "c%2B%2B%20x" and decodes to "c++ x". Replacing after
    // decoding would turn real pluses into blanks, and without the replacement QUrlQuery would
    // leave "+" as it is.
    const QString raw = url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20"));
    return QUrlQuery(raw).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
}

// What one report delivered, together with the state of the data layer at that moment. The
// `searching` flag is what tells a report in mid-search from the final one.
struct Report {
    QStringList resourceIDs;
    QList<QGDocProxyPtr> proxies;
    QCError error;
    bool searching = false;
};

// All tests work on the one shared data layer, which outlives them, so state is reset before each
// test and the hooks into the fixture are taken out afterwards.
class SearchFakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source reads `online` whenever it is asked, so a test goes offline by changing the
        // member. It captures the fixture, which is why TearDown has to remove it.
        QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
        dataLayer().setRequestService(service);
        // A search or proxies left by an earlier test would distort the counts, for instance the
        // check that the dictionary holds exactly two proxies.
        dataLayer().cancelSearch();
        dataLayer().setDocProxiesDictionary({});
        // Connected after the resets, so that changes they signal at once are not recorded. With
        // `observer` as context the connection ends when the fixture is destroyed, and the shared
        // data layer keeps no call into it.
        QObject::connect(&dataLayer(), &QGDataLayer::valueChanged, &observer, [this](const QString &key) { keys << key; });
    }
    void TearDown() override
    {
        // Recorders hold references to lists of the fixture, so a search still waiting for its
        // page must end before those lists are gone.
        dataLayer().cancelSearch();
        QGDataLayer::setNetworkCommunicationAllowedSource(nullptr);
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    // A report that records into `into`.
    QGDataLayer::SearchProgress recorder(QList<Report> &into)
    {
        // The list is captured by reference and has to outlive the search, or at least its
        // cancellation.
        return [&into](const QList<QGDocProxyPtr> &results, const QCError &error) {
            Report report;
            for (const QGDocProxyPtr &proxy : results)
                report.resourceIDs << proxy->resourceID();
            // Sorted so that comparisons don't depend on the order of the results. The order is
            // that of text: document:hit10 comes before document:hit2. `proxies` keeps the order
            // delivered.
            report.resourceIDs.sort();
            report.proxies = results;
            report.error = error;
            // Read inside the callback, because the search may start its next page or end before
            // the test gets to look.
            report.searching = QGDataLayer::sharedDataLayer().searchingDocumentsFeed();
            into << report;
        };
    }

    // Counts feed requests, while the tests index `calls` by position among all requests. The two
    // agree as long as a search test causes no other kind of request.
    int feedCalls() const { return static_cast<int>(service->callsOfKind(QStringLiteral("feed")).size()); }

    // Shared with the data layer, so the test can look at the recorded calls and answer them after
    // handing the service over.
    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    bool online = true;
    QObject observer;
    QStringList keys;
    QList<Report> reports;
};

// Pages of 50, 50 and 20 hits give reports of 50, 100 and 120: a report carries everything found
// so far, not just its own page.
TEST_F(SearchFakeTest, HitsOverThreePagesAreReportedAfterEachPageAndTheLastEndsTheSearch)
{
    QTemporaryDir logs;
    // The log is redirected before the search begins, because the line about its start is among
    // those checked at the end.
    QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("test.log")));
    QCLogger::sharedLogger().setLogLevel(1);

    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    ASSERT_EQ(feedCalls(), 1);
    EXPECT_TRUE(dataLayer().searchingDocumentsFeed());
    EXPECT_EQ(dataLayer().searchTicket(), service->calls.at(0).ticket);
    EXPECT_TRUE(keys.contains(QStringLiteral("searchingDocumentsFeed")));
    // Emptied so that the check after the last page proves a second change of the flag, at the end
    // of the search, and isn't met by the one at its start.
    keys.clear();

    service->answerFeed(0, FakeRequestService::feedPage(hits(0, 50), nextLink(2)));
    // Answering a page both reports it and sends the request for the next one before answerFeed
    // returns, so no waiting is needed here.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).resourceIDs.size(), 50);
    EXPECT_FALSE(reports.at(0).error);
    EXPECT_TRUE(reports.at(0).searching);
    ASSERT_EQ(feedCalls(), 2);
    EXPECT_EQ(service->calls.at(1).url, QUrl(nextLink(2)));
    // The ticket moves on with the pages. A cancellation halfway has to reach the request now
    // running, not the one already answered.
    EXPECT_EQ(dataLayer().searchTicket(), service->calls.at(1).ticket);

    service->answerFeed(1, FakeRequestService::feedPage(hits(50, 50), nextLink(3)));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.at(1).resourceIDs.size(), 100);
    ASSERT_EQ(feedCalls(), 3);

    // Fewer than a page's worth ends the search even with a next link.
    service->answerFeed(2, FakeRequestService::feedPage(hits(100, 20), nextLink(4)));
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports.at(2).resourceIDs.size(), 120);
    EXPECT_FALSE(reports.at(2).searching);
    EXPECT_FALSE(reports.at(2).error);
    EXPECT_EQ(feedCalls(), 3);
    // With no request left the ticket is null, as it is after a cancellation.
    EXPECT_EQ(dataLayer().searchTicket(), nullptr);
    EXPECT_TRUE(keys.contains(QStringLiteral("searchingDocumentsFeed")));

    const QString log = QCLogger::sharedLogger().logContents();
    EXPECT_TRUE(log.contains(QStringLiteral("Search started with query string: \"orchard\""))) << log.toStdString();
    // The logged count is that of the page, not the running total: 50 appears twice and 20 once,
    // whereas totals would read 50, 100 and 120.
    EXPECT_EQ(log.count(QStringLiteral("Found documents count : 50")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Found documents count : 20"))) << log.toStdString();
}

// The counterpart of the short page with a link: 50 hits could mean more to come, but without a
// link there is nowhere to go. A further page needs both a full page and a next link.
TEST_F(SearchFakeTest, AFullPageWithoutNextLinkIsTheOnlyReport)
{
    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    service->answerFeed(0, FakeRequestService::feedPage(hits(0, 50)));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).resourceIDs.size(), 50);
    EXPECT_FALSE(reports.at(0).searching);
    EXPECT_EQ(feedCalls(), 1);
    EXPECT_TRUE(waitPast(0));  // past the turn a further page or report would be put off to
    EXPECT_EQ(reports.size(), 1);
}

// Terms are quoted one by one and joined by blanks, wanted ones first; an excluded term gets a "-"
// before its opening quotation mark.
TEST_F(SearchFakeTest, TheQuerySendsQuotedTermsAndExcludedTermsOnTheDocumentsFeed)
{
    const GDataQueryDocs query = dataLayer().searchQueryWithTerms({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c")});
    EXPECT_EQ(query.fullTextQueryString(), QStringLiteral("\"a\" \"b\" -\"c\""));
    EXPECT_EQ(query.maxResults(), 50);

    dataLayer().searchWithTerms({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c")}, recorder(reports));
    ASSERT_EQ(feedCalls(), 1);
    const QUrl sent = service->calls.at(0).url;
    // The search adds its own parameters, so both URLs are compared without their query.
    EXPECT_EQ(sent.adjusted(QUrl::RemoveQuery), dataLayer().rootDocsFeedURL().adjusted(QUrl::RemoveQuery));
    EXPECT_EQ(fullTextOf(sent), QStringLiteral("\"a\" \"b\" -\"c\""));
    const QUrlQuery parameters(sent);
    EXPECT_EQ(parameters.queryItemValue(QStringLiteral("max-results")), QStringLiteral("50"));
    // Exactly "q" and "max-results". A third item would mean a parameter nobody asked for, or a
    // term that was split.
    EXPECT_EQ(parameters.queryItems().size(), 2);
}

// Checks the round trip: the text is read back from the URL as a service would decode it and
// compared with the phrases expected.
TEST_F(SearchFakeTest, TermsReachTheServiceUnchangedExceptForQuotationMarks)
{
    struct Case {
        const char *name;
        QStringList terms;
        QStringList excluded;
        QString fullText;
    };
    // Several rows fail if a character goes out unescaped: "#" would start the fragment and cut
    // the query short, "+" would be read as a blank, and "%41" would arrive as "A". A quotation
    // mark inside a term is removed, so `a" -"b` stays the single phrase "a -b" and cannot turn
    // into an exclusion of b.
    const QList<Case> cases = {
        {"ampersand and equals", {QStringLiteral("a&max-results=1000")}, {}, QStringLiteral("\"a&max-results=1000\"")},
        {"hash", {QStringLiteral("c#")}, {}, QStringLiteral("\"c#\"")},
        {"plus", {QStringLiteral("c++")}, {QStringLiteral("1+1")}, QStringLiteral("\"c++\" -\"1+1\"")},
        {"percent", {QStringLiteral("100%"), QStringLiteral("%41")}, {}, QStringLiteral("\"100%\" \"%41\"")},
        {"non-ASCII", {QStringLiteral("Ümlaut café"), QStringLiteral("日本")}, {}, QStringLiteral("\"Ümlaut café\" \"日本\"")},
        {"blanks kept inside a phrase", {QStringLiteral("two  words")}, {}, QStringLiteral("\"two  words\"")},
        {"quote inside a term", {QStringLiteral("say \"hi\" now")}, {}, QStringLiteral("\"say hi now\"")},
        {"quote breaking out", {QStringLiteral("a\" -\"b")}, {}, QStringLiteral("\"a -b\"")},
        {"terms left empty are dropped", {QStringLiteral("\""), QStringLiteral("x"), QStringLiteral("\" \"")}, {QStringLiteral("\"\"")},
         QStringLiteral("\"x\"")},
        {"only excluded terms", {}, {QStringLiteral("draft")}, QStringLiteral("-\"draft\"")},
    };
    // The searches are never answered. A new one simply takes the place of the last, so just the
    // request it sends matters here.
    for (const Case &c : cases) {
        const int before = feedCalls();
        dataLayer().searchWithTerms(c.terms, c.excluded, recorder(reports));
        ASSERT_EQ(feedCalls(), before + 1) << c.name;
        const QUrl sent = service->calls.last().url;
        EXPECT_EQ(fullTextOf(sent), c.fullText) << c.name;
        // Nothing of a term spills into parameters of its own.
        const QUrlQuery parameters(sent);
        // If "&" went out unescaped, the first row would give three items: q, the max-results
        // hidden in the term, and the real one.
        EXPECT_EQ(parameters.queryItems().size(), 2) << c.name << ": " << sent.toString(QUrl::FullyEncoded).toStdString();
        EXPECT_EQ(parameters.queryItemValue(QStringLiteral("max-results")), QStringLiteral("50")) << c.name;
    }
}

TEST_F(SearchFakeTest, NothingHappensOfflineOrWithoutUsableTerms)
{
    struct Case {
        const char *name;
        bool online;
        QStringList terms;
        QStringList excluded;
    };
    // The offline row has good terms, so the missing connection is the sole reason for its
    // silence; the other rows are online and fail on their terms. Blanks alone don't make a term,
    // although blanks inside a phrase are kept.
    const QList<Case> cases = {
        {"offline", false, {QStringLiteral("orchard")}, {QStringLiteral("pear")}},
        {"no terms", true, {}, {}},
        {"empty terms", true, {QString()}, {QString()}},
        {"quotation marks only", true, {QStringLiteral("\"\"")}, {QStringLiteral("\"")}},
        {"blanks only", true, {QStringLiteral("  ")}, {}},
    };
    // A running search is left alone by a call that does nothing.
    dataLayer().searchWithTerm(QStringLiteral("running"), recorder(reports));
    ASSERT_EQ(feedCalls(), 1);
    for (const Case &c : cases) {
        online = c.online;
        dataLayer().searchWithTerms(c.terms, c.excluded, recorder(reports));
        EXPECT_EQ(feedCalls(), 1) << c.name;
        // The check for usable terms and a connection must come before the old search is
        // cancelled, or a useless call would end a search the user is waiting for.
        EXPECT_FALSE(service->calls.at(0).ticket->cancelled) << c.name;
    }
    online = false;
    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    // Back online, so that the empty term is turned away for being empty and not for the missing
    // connection.
    online = true;
    dataLayer().searchWithTerm(QString(), recorder(reports));
    EXPECT_EQ(feedCalls(), 1);
    EXPECT_TRUE(reports.isEmpty());

    // The first search still has its callback: three hits, fewer than a page, end it normally.
    service->answerFeed(0, FakeRequestService::feedPage(hits(0, 3)));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).resourceIDs.size(), 3);
}

TEST_F(SearchFakeTest, ASecondSearchCancelsTheFirstWhoseCallerHearsNothingMore)
{
    // The first search reports into a list of its own, so a report sent to the wrong caller shows
    // up in one list or the other.
    QList<Report> first;
    dataLayer().searchWithTerm(QStringLiteral("first"), recorder(first));
    service->answerFeed(0, FakeRequestService::feedPage(hits(0, 50), nextLink(2)));
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(feedCalls(), 2);

    dataLayer().searchWithTerm(QStringLiteral("second"), recorder(reports));
    EXPECT_TRUE(service->calls.at(1).ticket->cancelled);
    ASSERT_EQ(feedCalls(), 3);
    EXPECT_EQ(dataLayer().searchTicket(), service->calls.at(2).ticket);

    // The first search's page arrives all the same, as a late reply would.
    service->calls.at(1).feedCallback(FakeRequestService::feedPage(hits(50, 10)), {});
    EXPECT_EQ(first.size(), 1);
    EXPECT_TRUE(reports.isEmpty());
    // The late page had 10 hits, fewer than a page. Had it been taken for a page of the second
    // search, that search would have ended here.
    EXPECT_TRUE(dataLayer().searchingDocumentsFeed());

    // The second starts from no results at all.
    service->answerFeed(2, FakeRequestService::feedPage(hits(200, 2)));
    ASSERT_EQ(reports.size(), 1);
    // Results kept over from the first search would make this 52 instead of 2.
    EXPECT_EQ(reports.at(0).resourceIDs, (QStringList{QStringLiteral("document:hit200"), QStringLiteral("document:hit201")}));
    EXPECT_EQ(first.size(), 1);
}

TEST_F(SearchFakeTest, CancellingEndsTheSearchWithoutAReportAndLatePagesReachNobody)
{
    // By cancelSearch, by clearing the document list, and from inside a report.
    struct Case {
        const char *name;
        std::function<void()> cancel;
    };
    const QList<Case> cases = {
        {"cancelSearch", [] { dataLayer().cancelSearch(); }},
        {"clearing the document list", [] { dataLayer().clearDocListRemovingCache(false); }},
    };
    for (const Case &c : cases) {
        reports.clear();
        // Calls pile up over the rounds, so positions are counted from here: the first round uses
        // calls 0 and 1, the second 2 and 3.
        const int first = feedCalls();
        dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
        service->answerFeed(first, FakeRequestService::feedPage(hits(0, 50), nextLink(2)));
        ASSERT_EQ(reports.size(), 1) << c.name;
        ASSERT_EQ(feedCalls(), first + 2) << c.name;

        c.cancel();
        EXPECT_TRUE(service->calls.at(first + 1).ticket->cancelled) << c.name;
        EXPECT_FALSE(dataLayer().searchingDocumentsFeed()) << c.name;
        EXPECT_EQ(dataLayer().searchTicket(), nullptr) << c.name;
        // Being cancelled is not a failure, so no error is left for the user to see.
        EXPECT_FALSE(dataLayer().searchError()) << c.name;

        service->calls.at(first + 1).feedCallback(FakeRequestService::feedPage(hits(50, 10)), {});
        // After the late page comes a late failure of the same request. Neither may report, record
        // an error or send another request.
        service->calls.at(first + 1).feedCallback(nullptr, serviceError(500));
        EXPECT_EQ(reports.size(), 1) << c.name;
        EXPECT_FALSE(dataLayer().searchError()) << c.name;
        EXPECT_EQ(feedCalls(), first + 2) << c.name;
    }

    // A report that cancels the search stops it before the next page is asked for.
    reports.clear();
    const int first = feedCalls();
    // Records first and cancels second, so the test sees the report as well as what the
    // cancellation does.
    dataLayer().searchWithTerm(QStringLiteral("orchard"), [this](const QList<QGDocProxyPtr> &results, const QCError &error) {
        recorder(reports)(results, error);
        dataLayer().cancelSearch();
    });
    service->answerFeed(first, FakeRequestService::feedPage(hits(0, 50), nextLink(2)));
    EXPECT_EQ(reports.size(), 1);
    // The data layer has to look again after the callback whether the search is still on. Going
    // straight on to the next link would make this first + 2.
    EXPECT_EQ(feedCalls(), first + 1);
    EXPECT_FALSE(dataLayer().searchingDocumentsFeed());
}

TEST_F(SearchFakeTest, ResultsAreTheDataLayersProxiesAndNewOnesAreFiledThere)
{
    const GDataEntryDocBasePtr knownEntry = makeDocument(QStringLiteral("document:known"), QStringLiteral("Known"));
    const QGDocProxyPtr known = addDocumentProxy(knownEntry);
    keys.clear();

    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    const GDataEntryDocBasePtr newEntry = makeDocument(QStringLiteral("document:new"), QStringLiteral("Orchard plan"));
    // Three entries with two identifiers: one the data layer already has a proxy for, and a new
    // one that appears twice on the same page.
    service->answerFeed(0, FakeRequestService::feedPage({makeDocument(QStringLiteral("document:known"), QStringLiteral("Known, renamed")), newEntry,
                                       makeDocument(QStringLiteral("document:new"), QStringLiteral("Orchard plan"))}));
    ASSERT_EQ(reports.size(), 1);
    ASSERT_EQ(reports.at(0).proxies.size(), 2);

    const QGDocProxyPtr filed = dataLayer().docProxyWithResourceID(QStringLiteral("document:new"));
    ASSERT_TRUE(filed);
    EXPECT_TRUE(reports.at(0).proxies.contains(filed));
    // Compares the objects themselves: of the two entries for document:new, the first stays in the
    // proxy and the repeat doesn't replace it.
    EXPECT_EQ(filed->representedObject(), newEntry);
    EXPECT_EQ(filed->resourceID(), QStringLiteral("document:new"));
    // A document the data layer holds is reported as its own proxy.
    EXPECT_TRUE(reports.at(0).proxies.contains(known));
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:known")), known);
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 2);
    // The document list hears of the new proxy.
    EXPECT_TRUE(waitFor([this] { return keys.contains(QStringLiteral("docProxiesDictionary")); }));
}

// The resource identifier becomes a directory in a document's local path, as in
// "/file:a/notes.txt", so "..", a slash or an empty name could lead out of that directory.
TEST_F(SearchFakeTest, ResultsWithoutASafeResourceIdentifierAreSkipped)
{
    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    QList<GDataEntryDocBasePtr> entries = {makeDocument(QStringLiteral("document:good"))};
    for (const QString &unsafe : {QString(), QStringLiteral(".."), QStringLiteral("../../etc"), QStringLiteral("document:a/b"),
                                  QStringLiteral("document:a b")})
        entries << makeDocument(unsafe);
    service->answerFeed(0, FakeRequestService::feedPage(entries));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).resourceIDs, QStringList{QStringLiteral("document:good")});
    // A bad entry is neither reported nor filed, and it doesn't spoil the rest of its page.
    EXPECT_EQ(dataLayer().docProxiesDictionary().keys(), QStringList{QStringLiteral("document:good")});
}

TEST_F(SearchFakeTest, AFailingPageReportsTheEarlierResultsWithTheErrorOnce)
{
    QTemporaryDir logs;
    QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("test.log")));
    QCLogger::sharedLogger().setLogLevel(1);

    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    service->answerFeed(0, FakeRequestService::feedPage(hits(0, 50), nextLink(2)));
    ASSERT_EQ(feedCalls(), 2);
    // Emptied so that the searchError notice found below comes from the failing page.
    keys.clear();
    service->answerFeed(1, nullptr, serviceError(503));

    ASSERT_EQ(reports.size(), 2);
    // The 50 hits of the first page are delivered again with the error, so the caller loses
    // nothing it already had.
    EXPECT_EQ(reports.at(1).resourceIDs, reports.at(0).resourceIDs);
    EXPECT_EQ(reports.at(1).error.code(), 503);
    EXPECT_FALSE(reports.at(1).searching);
    EXPECT_EQ(dataLayer().searchError().code(), 503);
    EXPECT_TRUE(keys.contains(QStringLiteral("searchError")));
    EXPECT_EQ(feedCalls(), 2);
    EXPECT_TRUE(waitPast(0));  // past the turn a further report would be put off to
    EXPECT_EQ(reports.size(), 2);
    const QString log = QCLogger::sharedLogger().logContents();
    EXPECT_EQ(log.count(QStringLiteral("Search request failed with error: ")), 1) << log.toStdString();

    // The next search starts without the old error.
    dataLayer().searchWithTerm(QStringLiteral("again"), recorder(reports));
    // Checked before any reply to the new search: the error goes when a search starts, not when it
    // succeeds.
    EXPECT_FALSE(dataLayer().searchError());
}

TEST_F(SearchFakeTest, ARequestTheServiceRefusesFailsTheSearchOnTheNextTurn)
{
    service->refuse = true;
    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    // Nothing is reported while searchWithTerm is still running, so a caller never gets its
    // callback before the call has returned.
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(waitFor([this] { return !reports.isEmpty(); }));
    EXPECT_TRUE(reports.at(0).resourceIDs.isEmpty());
    EXPECT_EQ(reports.at(0).error.domain(), NSURLErrorDomain);
    EXPECT_EQ(dataLayer().searchError().domain(), NSURLErrorDomain);

    // Cancelled before its turn, it reports nothing.
    reports.clear();
    dataLayer().searchWithTerm(QStringLiteral("orchard"), recorder(reports));
    dataLayer().cancelSearch();
    EXPECT_TRUE(waitPast(0));  // past the turn the refusal was put off to
    EXPECT_TRUE(reports.isEmpty());
    // The error of the first refusal is gone too, since the second search cleared it on starting
    // and was cancelled before it could fail.
    EXPECT_FALSE(dataLayer().searchError());
}

} // namespace

/*
 * Checks document lists and single entries as a client sees them: which items a query selects, how
 * pages follow one another, and which links and status codes an entry gives. One fixture method
 * fills a small mixed account whose resource IDs are kept in members for the expectations. The
 * paging tests create their own uniform documents instead, because they depend on exact counts.
 * Lists are read through the Atom reader, and further pages are reached by following next links.
 */
#include "ServiceFixture.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

class DocumentListTest : public ServiceFixture {
protected:
    // A small account: a folder tree, every kind, labels, trash and a shared item.
    void makeFixture()
    {
        // Folders are created before the items that name them as parents, because the parent's
        // resource ID is needed. Top holds Sub and the PDF, Sub holds the document, and the
        // remaining items have no parent.
        top = service.addFolder(email, QStringLiteral("Top"));
        sub = service.addFolder(email, QStringLiteral("Sub"), {top});
        hiddenFolder = service.addFolder(email, QStringLiteral("Hidden folder"));
        service.setLabel(email, hiddenFolder, QStringLiteral("hidden"), true);
        doc = service.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>alpha words</p>", {sub});
        sheet = service.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Numbers"), "a,b\n1,2\n");
        hiddenDoc = service.addDocument(email, DocsService::Presentation, QStringLiteral("Secret slides"), "one\n\ntwo");
        service.setLabel(email, hiddenDoc, QStringLiteral("hidden"), true);
        // The content is exactly 10 bytes long, which the quota check on this entry relies on.
        pdf = service.addFile(email, QStringLiteral("paper.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4 x", {top});
        trashed = service.addDocument(email, DocsService::Document, QStringLiteral("Old"), "<p>old</p>");
        service.setTrashed(email, trashed, true);
        trashedFolder = service.addFolder(email, QStringLiteral("Gone folder"));
        service.setTrashed(email, trashedFolder, true);
        shared = service.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                           QStringLiteral("Bob's notes"), "<p>bob</p>", QStringLiteral("reader"));
    }

    // Returns the IDs sorted, so callers compare which items were listed and not their order.
    // Expected lists must be sorted too.
    QStringList idsOf(const QString &url)
    {
        const auto response = client->get(url);
        EXPECT_EQ(response.status, 200) << qPrintable(url);
        QStringList ids = AtomTestReader::read(response.body).resourceIds();
        ids.sort();
        return ids;
    }

    // Filled by makeFixture and empty in tests that do not call it.
    QString top, sub, hiddenFolder, doc, sheet, hiddenDoc, pdf, trashed, trashedFolder, shared;
};

// Without parameters a list leaves out folders, hidden items and the trash. Asking for the folder
// category brings folders back, hidden ones included, with no further parameter. A folder's
// contents list its subfolders as well. The trash has its own category and again needs showfolders
// to include folders. The root folder stands for items without a parent, and its colon may be
// escaped or not.
TEST_F(DocumentListTest, TheFourQueriesAndFilters)
{
    makeFixture();
    struct Case {
        QString path;
        QStringList expected;
    };
    // Searches ignore case and cover titles and text. A quoted phrase must match in word order, so
    // "words alpha" finds nothing. A minus sign excludes: the plan document matches "plan" but
    // also contains "alpha", so that query is empty. In the query with four exclusions, each
    // removes one of the four items in the default list: alpha the document, numbers the sheet,
    // bob the shared notes and paper the PDF.
    const QList<Case> cases = {
        {QStringLiteral("?showfolders=true&showhidden=true&max-results=100"),
         {top, sub, hiddenFolder, doc, sheet, hiddenDoc, pdf, shared}},
        {QStringLiteral("?max-results=100"), {doc, sheet, pdf, shared}},
        {QStringLiteral("/-/folder?max-results=100"), {top, sub, hiddenFolder}},
        {QStringLiteral("/folder%3Aroot/contents/-/folder?max-results=100"), {top, hiddenFolder}},
        {QStringLiteral("/folder:root/contents/-/folder"), {top, hiddenFolder}},
        {QStringLiteral("/-/trashed?showfolders=true&max-results=100"), {trashed, trashedFolder}},
        {QStringLiteral("/-/trashed?max-results=100"), {trashed}},
        {QStringLiteral("/") + QString(top).replace(QLatin1Char(':'), QLatin1String("%3A")) + QStringLiteral("/contents"), {sub, pdf}},
        {QStringLiteral("/-/spreadsheet"), {sheet}},
        {QStringLiteral("?q=ALPHA"), {doc}},
        {QStringLiteral("?q=numbers"), {sheet}},
        {QStringLiteral("?q=%22alpha%20words%22"), {doc}},
        {QStringLiteral("?q=%22words%20alpha%22"), {}},
        {QStringLiteral("?q=%22plan%22%20-%22alpha%22"), {}},
        {QStringLiteral("?q=-%22alpha%22%20-%22numbers%22%20-bob%20-paper"), {}},
        {QStringLiteral("?q=-%22alpha%22&showfolders=true"), {top, sub, sheet, pdf, shared}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        // The case is const, so a copy is sorted to match the order idsOf returns.
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(idsOf(feed() + c.path), expected);
    }
    // An unknown category, a page size that is no number and an unreadable start key are errors in
    // the request and give 400. A well-formed address of a missing folder gives 404.
    EXPECT_EQ(client->get(feed() + QStringLiteral("/-/nonsense")).status, 400);
    EXPECT_EQ(client->get(feed() + QStringLiteral("?max-results=lots")).status, 400);
    EXPECT_EQ(client->get(feed() + QStringLiteral("?start-key=%25%25")).status, 400);
    EXPECT_EQ(client->get(feed() + QStringLiteral("/folder%3Amissing/contents")).status, 404);
}

TEST_F(DocumentListTest, SearchReachesTextKeptInAFile)
{
    // Large enough to be kept in a file rather than in memory.
    const QByteArray filler = QByteArray("<p>") + QByteArray(300 * 1024, 'z') + "</p>";
    const QString large = service.addDocument(email, DocsService::Document, QStringLiteral("Large"),
                                              "<html><body>" + filler + "<p>needle here</p></body></html>");
    // Makes sure the text really went to a file. Should the size limit for memory rise above these
    // 300 KiB, the test stops here instead of passing without reading a file.
    ASSERT_FALSE(service.item(email, large)->content.filePath.isEmpty());
    EXPECT_EQ(idsOf(feed() + QStringLiteral("?q=needle")), QStringList{large});
}

TEST_F(DocumentListTest, PagesOf250ItemsKeepEveryParameter)
{
    for (int i = 0; i < 250; ++i)
        service.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "<p>x</p>");
    // The "custom" parameter is one the test made up; it too must survive into the next links.
    QString url = feed() + QStringLiteral("?showfolders=true&showhidden=true&max-results=100&custom=kept");
    QStringList seen;
    QList<int> sizes;
    // The last page has no next link, which makes the address empty and ends the loop.
    while (!url.isEmpty()) {
        const auto response = client->get(url);
        ASSERT_EQ(response.status, 200);
        const auto page = AtomTestReader::read(response.body);
        ASSERT_TRUE(page.valid);
        // The total counts the matching items and not those on the page, so it stays 250
        // throughout.
        EXPECT_EQ(page.totalResults, 250);
        sizes.append(page.entries.size());
        seen += page.resourceIds();
        url = page.links.value(QStringLiteral("next"));
        if (!url.isEmpty()) {
            const QUrlQuery query{QUrl(url)};
            EXPECT_EQ(query.queryItemValue(QStringLiteral("showfolders")), QStringLiteral("true"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("showhidden")), QStringLiteral("true"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("max-results")), QStringLiteral("100"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("custom")), QStringLiteral("kept"));
            // The start key must be replaced from page to page. If it were appended, the second
            // next link would carry two.
            EXPECT_EQ(query.allQueryItemValues(QStringLiteral("start-key")).size(), 1);
        }
    }
    EXPECT_EQ(sizes, (QList<int>{100, 100, 50}));
    EXPECT_EQ(seen.size(), 250);
    // The total alone could hide one item listed twice and another missed, so the distinct IDs are
    // counted as well.
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), 250);
}

TEST_F(DocumentListTest, AChangeBetweenPagesDoesNotShiftTheRest)
{
    QStringList ids;
    for (int i = 0; i < 30; ++i)
        ids.append(service.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "<p>x</p>"));
    // Fetches the first 10 of 30 items; its next link is used after the change below.
    const auto first = AtomTestReader::read(client->get(feed() + QStringLiteral("?max-results=10")).body);
    // The item last on the first page changes: it moves to the front, nothing is skipped after the cursor.
    service.setLabel(email, first.entries.last().resourceId, QStringLiteral("starred"), true);
    QStringList rest;
    QString url = first.links.value(QStringLiteral("next"));
    while (!url.isEmpty()) {
        const auto page = AtomTestReader::read(client->get(url).body);
        rest += page.resourceIds();
        url = page.links.value(QStringLiteral("next"));
    }
    // The remaining 20 must arrive with none from the first page among them. A cursor that looked
    // up the changed item's new place would resume near the front and repeat items.
    EXPECT_EQ(rest.size(), 20);
    for (const QString &id : first.resourceIds())
        EXPECT_FALSE(rest.contains(id));
}

TEST_F(DocumentListTest, EntryElementsAndLinks)
{
    makeFixture();
    const auto response = client->get(entryUrl(doc));
    ASSERT_EQ(response.status, 200);
    const auto entry = AtomTestReader::readEntry(response.body);
    EXPECT_EQ(entry.resourceId, doc);
    EXPECT_EQ(entry.kind, QStringLiteral("document"));
    EXPECT_FALSE(entry.etag.isEmpty());
    // The HTTP header and the attribute in the entry must agree, since a client may take the etag
    // from either.
    EXPECT_EQ(QString::fromUtf8(response.header("ETag")), entry.etag);
    EXPECT_EQ(entry.links.value(QStringLiteral("self")), entryUrl(doc));
    EXPECT_EQ(entry.links.value(QStringLiteral("edit")), entryUrl(doc));
    EXPECT_FALSE(entry.links.value(QStringLiteral("edit-media")).isEmpty());
    EXPECT_FALSE(entry.links.value(QStringLiteral("http://schemas.google.com/acl/2007#accessControlList")).isEmpty());
    EXPECT_FALSE(entry.links.value(QStringLiteral("http://schemas.google.com/docs/2007/revisions")).isEmpty());
    // The parent link is the parent's self link, byte for byte.
    const auto parent = AtomTestReader::readEntry(client->get(entryUrl(sub)).body);
    EXPECT_EQ(entry.links.value(QStringLiteral("http://schemas.google.com/docs/2007#parent")),
              parent.links.value(QStringLiteral("self")));
    // The parser has already decoded both links, so the raw body is searched as well to compare
    // the bytes actually sent.
    EXPECT_TRUE(response.body.contains(parent.links.value(QStringLiteral("self")).toUtf8()));

    const auto sharedEntry = AtomTestReader::readEntry(client->get(entryUrl(shared)).body);
    EXPECT_TRUE(sharedEntry.links.contains(QStringLiteral("self")));
    // With the reader role the entry can be fetched but offers neither edit link, which tells a
    // client that it may not change the item.
    EXPECT_FALSE(sharedEntry.links.contains(QStringLiteral("edit")));
    EXPECT_FALSE(sharedEntry.links.contains(QStringLiteral("edit-media")));
    EXPECT_TRUE(client->get(entryUrl(shared)).body.contains("<email>bob@other.test</email>"));

    const auto trashedEntry = AtomTestReader::readEntry(client->get(entryUrl(trashed)).body);
    // The trash shows in two ways, as a label and as a deleted element, and both are needed.
    EXPECT_TRUE(trashedEntry.labels.contains(QStringLiteral("trashed")));
    EXPECT_TRUE(trashedEntry.deleted);

    const auto pdfEntry = AtomTestReader::readEntry(client->get(entryUrl(pdf)).body);
    EXPECT_EQ(pdfEntry.quotaBytesUsed, QStringLiteral("10"));
    const auto sheetEntry = AtomTestReader::readEntry(client->get(entryUrl(sheet)).body);
    EXPECT_TRUE(sheetEntry.links.contains(QStringLiteral("http://schemas.google.com/spreadsheets/2006#worksheetsfeed")));
}

TEST_F(DocumentListTest, EntryLookups)
{
    makeFixture();
    // Addresses items through the folder Sub, which holds the document but not the sheet.
    const QString contents = feed() + QStringLiteral("/") + QString(sub).replace(QLatin1Char(':'), QLatin1String("%3A")) + QStringLiteral("/contents/");
    struct Case {
        QString url;
        int status;
    };
    // An item is found through a folder only if it is filed there: the sheet has no parent and so
    // belongs to the root, while the document does not. Unlike the lists, a direct lookup also
    // reaches a trashed item. IDs with escaped slashes, a NUL character, an unknown kind or 600
    // characters end in an ordinary 404.
    const QList<Case> cases = {
        {entryUrl(doc), 200},
        {feed() + QLatin1Char('/') + doc, 200},  // unescaped colon
        {contents + doc, 200},
        {contents + sheet, 404},  // not in that folder
        {feed() + QStringLiteral("/folder:root/contents/") + sheet, 200},
        {feed() + QStringLiteral("/folder:root/contents/") + doc, 404},
        {entryUrl(trashed), 200},
        {entryUrl(QStringLiteral("document:nosuchkey")), 404},
        {feed() + QStringLiteral("/document%3A..%2F..%2Fetc%2Fpasswd"), 404},
        {feed() + QStringLiteral("/document%3A%00x"), 404},
        {feed() + QStringLiteral("/nokind%3Aabc"), 404},
        {feed() + QStringLiteral("/") + QString(600, QLatin1Char('a')), 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.url));
        EXPECT_EQ(client->get(c.url).status, c.status);
    }
    const auto entry = AtomTestReader::readEntry(client->get(entryUrl(doc)).body);
    // A matching etag saves sending the entry again and gives 304; a different one gets the full
    // answer.
    EXPECT_EQ(client->get(entryUrl(doc), {{"If-None-Match", entry.etag.toUtf8()}}).status, 304);
    EXPECT_EQ(client->get(entryUrl(doc), {{"If-None-Match", "\"other\""}}).status, 200);
}

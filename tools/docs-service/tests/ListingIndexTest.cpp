/*
 * Drives a DocsAccount through seeded random changes and compares its pages, cursors, totals and
 * quota with answers worked out afresh from all items. ListingModel ties together the account, the
 * random source and its own record of live ids: change() alters the account, and the expect
 * methods check it. Smaller tests fix single cases by hand, and the fixture tests at the end ask
 * the trash and label feeds over HTTP. In change(), an item edited in place is passed to changed()
 * before the next listing, which is the order the account's callers keep.
 */
#include "ServiceFixture.h"

#include "docs-service/DocsAccount.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

// The listing indexes of an account against a brute-force reference: every
// page, cursor and total of a query must be what sorting and filtering all
// items gives, whatever changes came before.
namespace {
const QString root = QStringLiteral("folder:root");
// One entry holds a space, so that the quoted phrase in hotQueries has titles to find.
const QStringList vocabulary = {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                                QStringLiteral("delta report")};
const QStringList kinds = {QStringLiteral("document"), QStringLiteral("spreadsheet"), QStringLiteral("pdf"),
                           QStringLiteral("file"), QStringLiteral("folder")};

// Newest first, and equal times by ascending resource id. As ids are unique this is a total order,
// so std::sort gives one possible result and a pair of time and id marks an exact place in the
// listing.
bool listedBefore(const DocsItem *a, const DocsItem *b)
{
    const qint64 ea = a->edited.toMSecsSinceEpoch();
    const qint64 eb = b->edited.toMSecsSinceEpoch();
    if (ea != eb)
        return ea > eb;
    return a->resourceId < b->resourceId;
}

// Everything the query selects, in listing order, by sorting and filtering every item.
QStringList reference(const DocsAccount &account, const DocsListQuery &query)
{
    // The filter is the query's own matches(), so a comparison with this list tests order, paging
    // and index upkeep, not whether the filter itself selects the right items.
    std::vector<const DocsItem *> all = account.items();
    std::sort(all.begin(), all.end(), listedBefore);
    QStringList ids;
    for (const DocsItem *item : all)
        if (query.matches(*item))
            ids.append(item->resourceId);
    return ids;
}

DocsListQuery makeQuery(const QString &folder, const QStringList &categories, bool showFolders, bool showHidden,
                        const QString &text = QString())
{
    DocsListQuery query;
    query.folder = folder;
    query.categories = categories;
    // A query inside a folder shows folders whatever the caller passes: the root query for
    // category "folder" in coldQueries passes false and still gets true.
    query.showFolders = showFolders || (!folder.isEmpty());
    query.showHidden = showHidden;
    query.setFullText(text);
    return query;
}

class ListingModel {
public:
    explicit ListingModel(quint32 seed) : random(seed), account(QStringLiteral("me@example.test"), QStringLiteral("Me"), QStringLiteral("pw"))
    {
        // The callback holds a pointer to this model, so the model must stay in place as long as
        // the account can report changes.
        account.onItemChanged = [this](const QString &id) { notified.append(id); };
    }

    QRandomGenerator random;
    DocsAccount account;
    QStringList notified;
    int nextKey = 0;

    QDateTime someTime()
    {
        // Few distinct times: many items share an edited date.
        return QDateTime::fromMSecsSinceEpoch(1600000000000LL + qint64(random.bounded(12)) * 1000, Qt::UTC);
    }

    // The list must not be empty, as there would be no index to draw.
    QString pick(const QStringList &from) { return from.at(int(random.bounded(quint32(from.size())))); }

    // The model's own record of what the account holds.
    QStringList live;
    // A subset of live. An insert or removal must update both, or someFolders could hand out a
    // parent that is gone.
    QStringList folders;

    QStringList ids(bool foldersOnly) const { return foldersOnly ? folders : live; }

    // Draws up to two folders. A folder drawn twice is kept once, so the result can be shorter
    // than the count. Leaving out the given id keeps a folder from becoming its own parent.
    QStringList someFolders(const QString &except)
    {
        QStringList folders = ids(true);
        folders.removeAll(except);
        QStringList chosen;
        const int count = folders.isEmpty() ? 0 : int(random.bounded(3));
        for (int i = 0; i < count; ++i) {
            const QString folder = pick(folders);
            if (!chosen.contains(folder))
                chosen.append(folder);
        }
        return chosen;
    }

    void insert()
    {
        auto item = std::make_unique<DocsItem>();
        item->kind = pick(kinds);
        // Keys run k0000, k0001 and so on and are not given out again after a removal, so an old
        // id stays vacant. expectCursorMatches builds its ids in this same form.
        item->key = QStringLiteral("k%1").arg(nextKey++, 4, 10, QLatin1Char('0'));
        item->resourceId = item->kind + QLatin1Char(':') + item->key;
        item->title = pick(vocabulary) + QLatin1Char(' ') + pick(vocabulary);
        // About one item in five belongs to someone else, which gives the quota check items it
        // must leave out.
        item->ownerEmail = random.bounded(5) == 0 ? QStringLiteral("other@example.test") : account.email;
        item->edited = someTime();
        item->parents = someFolders(QString());
        // An item without parents is put in the root; one with parents is there as well about one
        // time in four.
        item->inRoot = item->parents.isEmpty() || random.bounded(4) == 0;
        item->content.size = qint64(random.bounded(1000));
        // The account takes over the item here, so from now on it is reached through the returned
        // pointer.
        DocsItem *raw = account.insert(std::move(item));
        live.append(raw->resourceId);
        if (raw->isFolder())
            folders.append(raw->resourceId);
        // Labels set right after the insert, as a handler does before it answers.
        if (random.bounded(3) == 0) {
            // No changed() follows, so the listings agree with the reference only if the account
            // reads these labels after insert has returned.
            raw->starred = random.bounded(2);
            raw->hidden = random.bounded(2);
        }
    }

    // One change of the kinds the handlers make, each followed by the call they make.
    void change()
    {
        const QStringList all = ids(false);
        // Keeps pick() from an empty list and the account from dying out through removals.
        if (all.size() < 5) {
            insert();
            return;
        }
        DocsItem *item = account.item(pick(all));
        // Two of the eleven cases insert and one removes, so the account grows by about one item
        // in eleven changes: 40 items become roughly 310 after 3000 changes.
        switch (random.bounded(11)) {
        case 0:
        case 1:
            insert();
            break;
        case 2:
            // The model's lists are updated first, because item may no longer exist once remove()
            // has run.
            live.removeAll(item->resourceId);
            folders.removeAll(item->resourceId);
            account.remove(item->resourceId);  // a folder's children lose it as a parent
            break;
        case 3:
            account.setParents(item, someFolders(item->resourceId));
            // An item that lost its last parent goes to the root; otherwise its root flag stays as
            // it was.
            if (item->parents.isEmpty())
                item->inRoot = true;
            account.changed(item);
            break;
        case 4:
            item->edited = someTime();
            account.changed(item);
            break;
        case 5:
            item->trashed = !item->trashed;
            // Trashing and restoring also move the date, so the item changes both its place in the
            // order and the set of queries that select it.
            item->edited = someTime();
            account.changed(item);
            break;
        case 6:
            item->hidden = !item->hidden;
            account.changed(item);
            break;
        case 7:
            item->starred = !item->starred;
            item->viewed = random.bounded(2);
            account.changed(item);
            break;
        case 8:
            item->title = pick(vocabulary);
            // Cleared together with the title and before changed(), so that full-text queries
            // judge the item by its new words.
            item->searchTextReady = false;
            account.changed(item);
            break;
        case 9:
            // Takes an item out of the root only if it has a parent to be found under; one without
            // parents stays in the root.
            item->inRoot = !item->inRoot || item->parents.isEmpty();
            account.changed(item);
            break;
        default:
            // Only the draw of 10 gets here. The new size must show in the quota sums as well as
            // the new date in the order.
            item->content.size = qint64(random.bounded(5000));
            item->edited = someTime();
            account.changed(item);
            break;
        }
    }

    // At most as many queries as the account keeps indexes for, so that they
    // live on through the changes and are kept up to date rather than rebuilt.
    std::vector<DocsListQuery> hotQueries()
    {
        // Chosen once and kept even after that folder is removed, so the same query comes back
        // throughout the run. After a removal the right answer is an empty listing.
        if (hotFolder.isEmpty() && !folders.isEmpty())
            hotFolder = folders.first();
        std::vector<DocsListQuery> list = {
            makeQuery(QString(), {}, false, false),
            makeQuery(QString(), {}, true, true),
            makeQuery(root, {}, true, false),
            makeQuery(QString(), {QStringLiteral("trashed")}, true, false),
            makeQuery(QString(), {QStringLiteral("starred")}, false, false),
            makeQuery(QString(), {}, true, false, QStringLiteral("-beta \"delta report\"")),
        };
        if (!hotFolder.isEmpty())
            list.push_back(makeQuery(hotFolder, {}, true, false));
        // At most seven queries are built here. Staying strictly below the limit leaves room for
        // at least one more index beside them.
        EXPECT_LT(int(list.size()), DocsAccount::cachedQueryLimit);
        return list;
    }

    // Others, asked now and then: each pushes an older index out.
    std::vector<DocsListQuery> coldQueries()
    {
        std::vector<DocsListQuery> list = {
            makeQuery(QString(), {QStringLiteral("folder")}, false, false),
            makeQuery(root, {QStringLiteral("folder")}, false, false),
            makeQuery(QString(), {QStringLiteral("trashed")}, false, false),
            makeQuery(QString(), {QStringLiteral("hidden")}, true, false),
            makeQuery(QString(), {QStringLiteral("document"), QStringLiteral("starred")}, false, true),
            makeQuery(QString(), {}, false, false, QStringLiteral("alpha")),
        };
        // The folder is drawn anew on each call, so this query tends to differ from one call to
        // the next.
        if (!folders.isEmpty())
            list.push_back(makeQuery(pick(folders), {}, true, false));
        return list;
    }

    DocsListQuery coldQuery()
    {
        const auto list = coldQueries();
        return list.at(random.bounded(quint32(list.size())));
    }

    void listSomething()
    {
        const auto hot = hotQueries();
        // Three listings in four reuse a hot query, and the fourth brings in a cold one.
        const DocsListQuery query = random.bounded(4) == 0 ? coldQuery() : hot.at(random.bounded(quint32(hot.size())));
        // Only the total is compared. The call is mainly there to make the account bring an index
        // up to date between changes; full pages are checked after each batch.
        const DocsAccount::Page page = account.page(query, 0, QString(), 3);
        EXPECT_EQ(page.total, reference(account, query).size()) << qPrintable(query.signature());
    }

    QString hotFolder;

    // The whole listing read page by page through cursors, as a client follows next links.
    void expectPagesMatch(const DocsListQuery &query, int pageSize)
    {
        const QStringList expected = reference(account, query);
        QStringList seen;
        // A time of 0 with an empty id asks for the first page.
        qint64 afterMs = 0;
        QString afterId;
        // At page size 1 a listing of n items takes n pages. The bound of n + 2 rounds stops an
        // account that keeps promising more, and the comparisons then report it.
        for (int guard = 0; guard <= expected.size() + 1; ++guard) {
            const DocsAccount::Page page = account.page(query, afterMs, afterId, pageSize);
            ASSERT_EQ(page.total, expected.size()) << qPrintable(query.signature());
            for (const DocsItem *item : page.items)
                seen.append(item->resourceId);
            // More must hold exactly while items remain: with 7 expected and pages of 3, it is
            // true after 3 and 6 and false after 7.
            ASSERT_EQ(page.more, seen.size() < expected.size()) << qPrintable(query.signature());
            if (!page.more)
                break;
            // An empty page that promises more would give no item to take the next cursor from.
            ASSERT_FALSE(page.items.empty());
            afterMs = page.items.back()->edited.toMSecsSinceEpoch();
            afterId = page.items.back()->resourceId;
        }
        EXPECT_EQ(seen, expected) << qPrintable(query.signature());
    }

    // A page after an arbitrary cursor, also one naming an item that is gone.
    void expectCursorMatches(const DocsListQuery &query)
    {
        const qint64 afterMs = someTime().toMSecsSinceEpoch();
        // The kind is drawn apart from the number, and the range includes nextKey, which no item
        // has yet, so many of these cursors name nothing that exists.
        const QString afterId = pick(kinds) + QStringLiteral(":k%1").arg(random.bounded(quint32(nextKey + 1)), 4, 10, QLatin1Char('0'));
        QStringList expected;
        for (const QString &id : reference(account, query)) {
            const DocsItem *item = account.item(id);
            const qint64 edited = item->edited.toMSecsSinceEpoch();
            // The same order as listedBefore, seen from the cursor: older items, then those of the
            // same time with a greater id. The item at the cursor itself is left out.
            if (edited < afterMs || (edited == afterMs && id > afterId))
                expected.append(id);
        }
        const DocsAccount::Page page = account.page(query, afterMs, afterId, 5);
        QStringList got;
        for (const DocsItem *item : page.items)
            got.append(item->resourceId);
        EXPECT_EQ(got, expected.mid(0, 5)) << qPrintable(query.signature());
        // Six matches give five items and more; exactly five give five and no more.
        EXPECT_EQ(page.more, expected.size() > 5);
    }

    void expectQuotaMatches()
    {
        qint64 used = 0;
        qint64 inTrash = 0;
        // Only the owner's binary items count, and trashed ones go to a sum of their own, so
        // trashing a file must move its size from one sum to the other.
        for (const DocsItem *item : account.items())
            if (item->ownerEmail == account.email && item->isBinaryKind())
                (item->trashed ? inTrash : used) += item->content.size;
        EXPECT_EQ(account.quotaBytesUsed(false), used);
        EXPECT_EQ(account.quotaBytesUsed(true), inTrash);
    }
};
} // namespace

// Makes 3000 changes for each of three seeds. The seed fixes the whole sequence, so a failure
// comes back in the same place, and the trace names the seed it belongs to.
TEST(ListingIndexTest, PagesAndTotalsFollowEveryChange)
{
    for (const quint32 seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE(seed);
        ListingModel model(seed);
        for (int i = 0; i < 40; ++i)
            model.insert();
        const int pageSizes[] = {1, 3, 7, 100};
        for (int batch = 0; batch < 30; ++batch) {
            for (int i = 0; i < 100; ++i) {
                model.change();
                // Listing after every tenth change lets a few changes gather, so the indexes have
                // to take in several at a time.
                if (i % 10 == 0)
                    model.listSomething();
            }
            std::vector<DocsListQuery> checked = model.hotQueries();
            checked.push_back(model.coldQuery());
            checked.push_back(model.coldQuery());
            for (const DocsListQuery &query : checked) {
                // The page size goes round with the batch: 1, 3, 7, 100, then 1 again.
                model.expectPagesMatch(query, pageSizes[batch % 4]);
                model.expectCursorMatches(query);
            }
            model.expectQuotaMatches();
            // The ASSERTs in the helpers leave only the helper, so the test has to look for a
            // failure itself to stop before later batches repeat it.
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(ListingIndexTest, ManyItemsAddedBetweenListingsAreAllListed)
{
    ListingModel model(11);
    for (int i = 0; i < 30; ++i)
        model.insert();
    // Builds the hot indexes while the account holds 30 items, so that the load below meets
    // indexes that already exist.
    for (const DocsListQuery &query : model.hotQueries())
        model.account.page(query, 0, QString(), 10);
    // As many as a load brings at once: the indexes are built anew rather than item by item.
    for (int i = 0; i < 6000; ++i)
        model.insert();
    // The first round checks the state right after the load, the second the state after 200 single
    // changes on top of it.
    for (int round = 0; round < 2; ++round) {
        std::vector<DocsListQuery> checked = model.hotQueries();
        for (const DocsListQuery &query : model.coldQueries())
            checked.push_back(query);
        for (const DocsListQuery &query : checked) {
            // With 6030 items in the first round, pages of 700 take at most nine calls a query.
            model.expectPagesMatch(query, 700);
            model.expectCursorMatches(query);
        }
        model.expectQuotaMatches();
        for (int i = 0; i < 200; ++i)
            model.change();
    }
}

TEST(ListingIndexTest, EqualDatesPageByResourceIdWithoutSkipsOrRepeats)
{
    ListingModel model(3);
    const QDateTime same = QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC);
    for (int i = 0; i < 23; ++i) {
        auto item = std::make_unique<DocsItem>();
        item->kind = QStringLiteral("document");
        // Inserted from d22 down to d00, the reverse of the expected order, so insertion order
        // cannot pass for the right one.
        item->key = QStringLiteral("d%1").arg(22 - i, 2, 10, QLatin1Char('0'));
        item->resourceId = QStringLiteral("document:") + item->key;
        item->ownerEmail = model.account.email;
        item->edited = same;
        model.account.insert(std::move(item));
    }
    const DocsListQuery query = makeQuery(QString(), {}, false, false);
    QStringList expected;
    for (int i = 0; i < 23; ++i)
        expected.append(QStringLiteral("document:d%1").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(reference(model.account, query), expected);
    // 23 items in pages of 4 make six pages, the last with 3. All dates are equal, so the id alone
    // has to carry each cursor forward.
    model.expectPagesMatch(query, 4);

    // An item moved to the front between pages neither shifts nor repeats the rest.
    const DocsAccount::Page first = model.account.page(query, 0, QString(), 5);
    DocsItem *moved = model.account.item(QStringLiteral("document:d07"));
    moved->edited = same.addSecs(60);
    model.account.changed(moved);
    // The first page was d00 to d04. With its later date d07 now stands before the cursor, so d05
    // to d22 without d07 remain, 17 items, while the total still counts all 23.
    const DocsAccount::Page rest = model.account.page(query, same.toMSecsSinceEpoch(), first.items.back()->resourceId, 100);
    QStringList restIds;
    for (const DocsItem *item : rest.items)
        restIds.append(item->resourceId);
    QStringList expectedRest = expected.mid(5);
    expectedRest.removeAll(QStringLiteral("document:d07"));
    EXPECT_EQ(restIds, expectedRest);
    EXPECT_EQ(rest.total, 23);
}

TEST(ListingIndexTest, FullTextQueriesWithTheSameWordsJoinedDifferentlyAreNotConfused)
{
    ListingModel model(5);
    auto add = [&](const QString &key, const QString &title) {
        auto item = std::make_unique<DocsItem>();
        item->kind = QStringLiteral("document");
        item->key = key;
        item->resourceId = QStringLiteral("document:") + key;
        item->title = title;
        item->edited = QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC);
        model.account.insert(std::move(item));
    };
    add(QStringLiteral("quote"), QStringLiteral("a\"b"));
    add(QStringLiteral("both"), QStringLiteral("b and a"));
    // The same characters apart from one space: here they make the single word a"b, and in the
    // next query the two words a and b.
    const DocsListQuery joined = makeQuery(QString(), {}, false, false, QStringLiteral("a\"b"));
    const DocsListQuery apart = makeQuery(QString(), {}, false, false, QStringLiteral("a \"b"));
    ASSERT_EQ(joined.words, QStringList{QStringLiteral("a\"b")});
    ASSERT_EQ(apart.words, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_NE(joined.signature(), apart.signature());
    // Only the first title holds a"b, while both titles hold a and b, in whatever order. Asking
    // for the joined query again afterwards shows that the index of the other one is not used for
    // it.
    EXPECT_EQ(model.account.page(joined, 0, QString(), 10).total, 1);
    EXPECT_EQ(model.account.page(apart, 0, QString(), 10).total, 2);
    EXPECT_EQ(model.account.page(joined, 0, QString(), 10).total, 1);
}

TEST(ListingIndexTest, EveryChangeIsStillReported)
{
    ListingModel model(9);
    auto add = [&](const QString &kind, const QString &key, const QStringList &parents) {
        auto item = std::make_unique<DocsItem>();
        item->kind = kind;
        item->key = key;
        item->resourceId = kind + QLatin1Char(':') + key;
        item->parents = parents;
        item->inRoot = parents.isEmpty();
        return model.account.insert(std::move(item));
    };
    add(QStringLiteral("folder"), QStringLiteral("f"), {});
    DocsItem *kid = add(QStringLiteral("document"), QStringLiteral("a"), {QStringLiteral("folder:f")});
    EXPECT_EQ(model.notified, (QStringList{QStringLiteral("folder:f"), QStringLiteral("document:a")}));
    model.notified.clear();
    model.account.setParents(kid, {});
    model.account.setParents(kid, {QStringLiteral("folder:f")});
    model.account.changed(kid);
    // One report for each of the three calls: setParents reports by itself and needs no changed()
    // after it.
    EXPECT_EQ(model.notified, QStringList(3, QStringLiteral("document:a")));
    model.notified.clear();
    model.account.remove(QStringLiteral("folder:f"));
    // The child is reported as well, since it loses its parent, and before the folder. Left with
    // no parent, it must turn up in the root.
    EXPECT_EQ(model.notified, (QStringList{QStringLiteral("document:a"), QStringLiteral("folder:f")}));
    EXPECT_TRUE(kid->parents.isEmpty());
    EXPECT_TRUE(kid->inRoot);
    const DocsAccount::Page rootPage = model.account.page(makeQuery(root, {}, true, false), 0, QString(), 10);
    ASSERT_EQ(rootPage.items.size(), 1u);
    EXPECT_EQ(rootPage.items.front(), kid);
}

class TrashListingTest : public ServiceFixture {
protected:
    // The total must equal the entries received, so this suits only feeds that fit on one page.
    // Ids come back sorted, so callers compare which items are listed, not their order.
    QStringList idsOf(const QString &url)
    {
        const auto response = client->get(url);
        EXPECT_EQ(response.status, 200) << qPrintable(url);
        const auto feed = AtomTestReader::read(response.body);
        EXPECT_EQ(feed.totalResults, feed.entries.size()) << qPrintable(url);
        QStringList ids = feed.resourceIds();
        ids.sort();
        return ids;
    }
};

TEST_F(TrashListingTest, HiddenTrashedItemsAreInTheTrashFeed)
{
    const QString visible = service.addDocument(email, DocsService::Document, QStringLiteral("Plain"), "<p>x</p>");
    const QString hiddenDoc = service.addDocument(email, DocsService::Document, QStringLiteral("Hidden"), "<p>y</p>");
    const QString hiddenFolder = service.addFolder(email, QStringLiteral("Hidden folder"));
    const QString kept = service.addDocument(email, DocsService::Document, QStringLiteral("Kept hidden"), "<p>z</p>");
    // The third item is hidden but never trashed, so it must stay out of the trash feed.
    for (const QString &id : {hiddenDoc, hiddenFolder, kept})
        service.setLabel(email, id, QStringLiteral("hidden"), true);
    // Listed once before the trashing, so the trash listing is kept up to date rather than built afresh.
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/trashed?showfolders=true")), QStringList());
    for (const QString &id : {visible, hiddenDoc, hiddenFolder})
        service.setTrashed(email, id, true);

    QStringList withFolders{visible, hiddenDoc, hiddenFolder};
    // The service makes the ids, so their order is not known here; sorting matches what idsOf
    // returns.
    withFolders.sort();
    QStringList withoutFolders{visible, hiddenDoc};
    withoutFolders.sort();
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/trashed?showfolders=true&max-results=100")), withFolders);
    // The hidden document is listed without showhidden, while the folder still needs showfolders.
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/trashed")), withoutFolders);
    // Outside the trash hidden items still need showhidden.
    EXPECT_EQ(idsOf(feed()), QStringList());
    EXPECT_EQ(idsOf(feed() + QStringLiteral("?showhidden=true")), QStringList{kept});
}

TEST_F(TrashListingTest, LabelsGivenAtCreationAreListed)
{
    // Asked before the entry exists, so the later answers must take in an item that got its labels
    // while being created.
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/starred?showhidden=true")), QStringList());
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/hidden")), QStringList());
    const auto created = atomSend("POST", feed(), entryXml(QStringLiteral("Fresh"), QStringLiteral("document"),
                                                           {QStringLiteral("starred"), QStringLiteral("hidden")}));
    ASSERT_EQ(created.status, 201);
    const QString id = AtomTestReader::readEntry(created.body).resourceId;
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/starred?showhidden=true")), QStringList{id});
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/hidden")), QStringList{id});
    // The hidden feed lists the item without showhidden, but the starred feed does not.
    EXPECT_EQ(idsOf(feed() + QStringLiteral("/-/starred")), QStringList());
    EXPECT_EQ(idsOf(feed()), QStringList());
}

/*
 * Checks the accounts that fillSample generates: the variety of their items, that equal seeds give
 * equal titles and dates, and that the reported counts agree with the listings. The tests fill an
 * account and read it back through DocsAccount::page; the first also fetches content over HTTP.
 * Trashed items are listed only by a query for that category, so reading a whole account takes two
 * queries.
 */
#include "ServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

class SampleAccountTest : public ServiceFixture {};

TEST_F(SampleAccountTest, CoversKindsLevelsLabelsAndExports)
{
    service.fillSample(email, 400, 3);
    DocsAccount *account = service.store().account(email);
    ASSERT_EQ(account->itemCount(), 400);

    QSet<QString> kinds;
    int starred = 0, hidden = 0, trashed = 0, shared = 0, deepest = 0;
    QStringList samples;
    // The order matters: samples is filled in step with it, and the export checks below take index
    // 0 as the document and index 3 as the pdf.
    for (const QString &kind : {QStringLiteral("document"), QStringLiteral("spreadsheet"), QStringLiteral("presentation"),
                                QStringLiteral("pdf"), QStringLiteral("file")}) {
        DocsListQuery query;
        query.categories = {kind};
        // Lets a kind count even if its first item is hidden.
        query.showHidden = true;
        const auto page = account->page(query, 0, QString(), 1);
        ASSERT_FALSE(page.items.empty()) << qPrintable(kind);
        samples.append(page.items.front()->resourceId);
    }
    DocsListQuery everything;
    everything.showFolders = everything.showHidden = true;
    DocsListQuery inTrash = everything;
    inTrash.categories = {QStringLiteral("trashed")};
    for (const DocsListQuery &query : {everything, inTrash}) {
        for (DocsItem *item : account->page(query, 0, QString(), 1000).items) {
            kinds.insert(item->kind);
            starred += item->starred;
            hidden += item->hidden;
            trashed += item->trashed;
            shared += !account->owns(*item);
            int depth = 0;
            // Climbs by first parents and counts the steps. A top folder takes none and counts as
            // level 1, so a folder two steps down gives the 3 expected below. The walk relies on
            // each parent being in the account and on the chain having an end.
            for (const DocsItem *at = item; !at->parents.isEmpty(); at = account->item(at->parents.first()))
                ++depth;
            if (item->isFolder())
                deepest = std::max(deepest, depth + 1);
        }
    }
    // The five kinds listed above and folders.
    EXPECT_EQ(kinds.size(), 6);
    EXPECT_GT(starred, 0);
    EXPECT_GT(hidden, 0);
    EXPECT_GT(trashed, 0);
    EXPECT_GT(shared, 0);
    EXPECT_EQ(deepest, 3);

    // Real content behind every kind.
    const QList<QPair<QString, QByteArray>> exports = {{QStringLiteral("pdf"), "%PDF-"}, {QStringLiteral("zip"), "PK"}};
    const QString doc = samples.at(0);
    for (const auto &format : exports) {
        const QString src = AtomTestReader::readEntry(client->get(entryUrl(doc)).body).contentSrc;
        // Joined with "&", so the content address must already have a query part.
        const auto response = client->get(src + QStringLiteral("&exportFormat=") + format.first);
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body.startsWith(format.second));
    }
    const auto pdf = client->get(AtomTestReader::readEntry(client->get(entryUrl(samples.at(3))).body).contentSrc);
    EXPECT_TRUE(pdf.body.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.body.trimmed().endsWith("%%EOF"));
}

TEST_F(SampleAccountTest, TheSameSeedGivesTheSameAccount)
{
    DocsService other;
    const QString otherEmail = other.addAccount(QStringLiteral("alice"), QStringLiteral("x"));
    const QDateTime fixed(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC);
    // Both clocks are fixed at the same moment before filling, since dates made from the running
    // time could differ between the two accounts.
    service.store().setClock([fixed] { return fixed; });
    other.store().setClock([fixed] { return fixed; });
    service.fillSample(email, 120, 9);
    other.fillSample(otherEmail, 120, 9);
    DocsListQuery all;
    all.showFolders = all.showHidden = true;
    const auto mine = service.store().account(email)->page(all, 0, QString(), 1000);
    const auto theirs = other.store().account(otherEmail)->page(all, 0, QString(), 1000);
    // An ASSERT, because the loop uses one index for both lists. Trashed items are in neither and
    // are not compared.
    ASSERT_EQ(mine.items.size(), theirs.items.size());
    for (size_t i = 0; i < mine.items.size(); ++i) {
        EXPECT_EQ(mine.items[i]->title, theirs.items[i]->title);
        EXPECT_EQ(mine.items[i]->edited, theirs.items[i]->edited);
    }
}

TEST_F(SampleAccountTest, WhatIsSaidToBeMadeIsWhatAClientLists)
{
    // The demo's account: what the service says it made is what the lists
    // hold, counted as the window counts (hidden documents among the rest).
    const SampleAccountBuilder::Summary made = service.fillSample(email, 200, 1);
    // 10 + 184 + 6 makes the 200 asked for: trashed documents are counted apart from the 184.
    EXPECT_EQ(SampleAccountBuilder::describe(made), QStringLiteral("10 folders and 184 documents, with 6 more documents in the trash"));
    DocsAccount *account = service.store().account(email);
    DocsListQuery listed;
    listed.showFolders = listed.showHidden = true;
    DocsListQuery inTrash = listed;
    inTrash.categories = {QStringLiteral("trashed")};
    int folders = 0, documents = 0;
    for (DocsItem *item : account->page(listed, 0, QString(), 1000).items) {
        (item->isFolder() ? folders : documents) += 1;
        // Uploaded files are titled as uploads are: with the extension of what they hold.
        if (item->kind == QLatin1String("pdf")) {
            EXPECT_TRUE(item->title.endsWith(QLatin1String(".pdf"))) << qPrintable(item->title);
        } else if (item->kind == QLatin1String("file")) {
            EXPECT_TRUE(item->title.endsWith(QLatin1String(".txt"))) << qPrintable(item->title);
        }
        if (item->isBinaryKind()) {
            // Uploaded items carry the same name in both fields, extension included.
            EXPECT_EQ(item->filename, item->title);
        }
    }
    EXPECT_EQ(folders, made.folders);
    EXPECT_EQ(documents, made.documents);
    // This query shows folders too, so a trashed folder would upset the count.
    EXPECT_EQ(int(account->page(inTrash, 0, QString(), 1000).items.size()), made.trashedDocuments);

    // One takes the singular and zero the plural, and the part about the trash drops out when
    // nothing is in it.
    const struct {
        SampleAccountBuilder::Summary made;
        const char *said;
    } cases[] = {
        {{1, 1, 0}, "1 folder and 1 document"},
        {{0, 2, 1}, "0 folders and 2 documents, with 1 more document in the trash"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SampleAccountBuilder::describe(c.made), QString::fromLatin1(c.said));
}

/*
 * Sends batch feeds to the docs service and checks the result of each entry together with the
 * state the service is left in. Two helpers build the request XML, and the fixture's post method
 * sends it and parses the answer. The batch as a whole normally answers 200 while entries succeed
 * or fail by themselves, so most checks look at batch status codes inside the feed. The service
 * object is then asked whether items were really changed, trashed or removed.
 */
#include "ServiceFixture.h"

namespace {
// Builds one entry and leaves out the parts whose argument is empty. The gd and batch prefixes are
// not declared here, so the result is valid only inside batchFeed. An empty operation makes the
// entry fall back on the feed's default.
QByteArray batchEntry(const QString &batchId, const QString &operation, const QString &resourceId,
                      const QString &etag = QString(), const QString &title = QString())
{
    QByteArray xml = "<entry";
    // An etag contains its own double quotes, which would end the attribute early if they were not
    // escaped. The other values are inserted as they are and must be free of markup.
    if (!etag.isEmpty())
        xml += " gd:etag=\"" + etag.toHtmlEscaped().toUtf8() + '"';
    xml += "><batch:id>" + batchId.toUtf8() + "</batch:id>";
    if (!operation.isEmpty())
        xml += "<batch:operation type=\"" + operation.toUtf8() + "\"/>";
    xml += "<gd:resourceId>" + resourceId.toUtf8() + "</gd:resourceId>";
    if (!title.isEmpty())
        xml += "<title>" + title.toUtf8() + "</title>";
    return xml + "</entry>";
}

// Declares the namespaces the entries need and puts the default operation ahead of them.
QByteArray batchFeed(const QString &defaultOperation, const QByteArray &entries)
{
    return "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:batch=\"http://schemas.google.com/gdata/batch\" "
           "xmlns:gd=\"http://schemas.google.com/g/2005\"><batch:operation type=\"" + defaultOperation.toUtf8() + "\"/>"
        + entries + "</feed>";
}
} // namespace

class BatchTest : public ServiceFixture {
protected:
    // For batches that are expected to be accepted, even if single entries fail. Tests that need
    // another HTTP status or the raw body call atomSend themselves.
    AtomTestReader::Feed post(const QByteArray &body, const QString &suffix = QString())
    {
        const auto response = atomSend("POST", feed() + QStringLiteral("/batch") + suffix, body);
        EXPECT_EQ(response.status, 200) << response.body.constData();
        return AtomTestReader::read(response.body);
    }
};

TEST_F(BatchTest, ResultsFollowTheRequestOrderWithOne404)
{
    const QString a = service.addDocument(email, DocsService::Document, QStringLiteral("A"), "<p/>");
    const QString b = service.addDocument(email, DocsService::Document, QStringLiteral("B"), "<p/>");
    const QString c = service.addDocument(email, DocsService::Document, QStringLiteral("C"), "<p/>");
    // The update of B needs the current etag, so it is read before the batch is sent.
    const QString etagB = AtomTestReader::readEntry(client->get(entryUrl(b)).body).etag;
    // The first two entries use the default query, the others name their own operation. The fourth
    // carries a stale etag and fails with 412, yet the fifth still deletes the same document: a
    // failed entry does not stop the ones after it.
    const auto result = post(batchFeed(QStringLiteral("query"),
                                       batchEntry(QStringLiteral("1"), QString(), a)
                                           + batchEntry(QStringLiteral("2"), QString(), QStringLiteral("document:missing"))
                                           + batchEntry(QStringLiteral("3"), QStringLiteral("update"), b, etagB, QStringLiteral("B2"))
                                           + batchEntry(QStringLiteral("4"), QStringLiteral("update"), c, QStringLiteral("\"E0\""), QStringLiteral("C2"))
                                           + batchEntry(QStringLiteral("5"), QStringLiteral("delete"), c)));
    ASSERT_EQ(result.entries.size(), 5);
    struct Expect {
        const char *id;
        const char *operation;
        int status;
    };
    // One row per entry, in request order. The entries that named no operation must report the
    // default one.
    const Expect expected[] = {{"1", "query", 200}, {"2", "query", 404}, {"3", "update", 200}, {"4", "update", 412}, {"5", "delete", 200}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.entries.at(i).batchId, QString::fromLatin1(expected[i].id));
        EXPECT_EQ(result.entries.at(i).batchOperation, QString::fromLatin1(expected[i].operation));
        EXPECT_EQ(result.entries.at(i).batchStatus, expected[i].status);
    }
    EXPECT_EQ(result.entries.at(0).resourceId, a);
    EXPECT_EQ(result.entries.at(2).title, QStringLiteral("B2"));
    EXPECT_FALSE(result.interrupted);
    // A plain delete moves the item to the trash, so it can still be looked up. The unchanged
    // title proves that the 412 entry was not applied.
    EXPECT_TRUE(service.item(email, c)->trashed);
    EXPECT_EQ(service.item(email, c)->title, QStringLiteral("C"));
}

TEST_F(BatchTest, AnEntryNamedByItsBatchIdAlone)
{
    // A reader's star request: no id, no resource ID, only the etag and the labels.
    const QString shared = service.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                                     QStringLiteral("Bob's"), "<p/>", QStringLiteral("reader"));
    const QString etag = AtomTestReader::readEntry(client->get(entryUrl(shared)).body).etag;
    // Written by hand because batchEntry puts in a resource ID in every case, and here the batch
    // id has to identify the item.
    const QByteArray entry = "<entry gd:etag=\"" + etag.toHtmlEscaped().toUtf8() + "\"><batch:id>" + shared.toUtf8()
        + "</batch:id><category scheme=\"http://schemas.google.com/g/2005/labels\" "
          "term=\"http://schemas.google.com/g/2005/labels#starred\"/></entry>";
    const auto result = post(batchFeed(QStringLiteral("update"), entry));
    ASSERT_EQ(result.entries.size(), 1);
    EXPECT_EQ(result.entries.first().batchStatus, 200);
    EXPECT_EQ(result.entries.first().batchId, shared);
    // Starring is allowed to a mere reader. The entry had no title, and that must not clear the
    // existing one.
    EXPECT_TRUE(service.item(email, shared)->starred);
    EXPECT_EQ(service.item(email, shared)->title, QStringLiteral("Bob's"));
}

TEST_F(BatchTest, InterruptionStopsProcessing)
{
    QStringList ids;
    QByteArray entries;
    for (int i = 0; i < 4; ++i) {
        ids.append(service.addDocument(email, DocsService::Document, QStringLiteral("D%1").arg(i), "<p/>"));
        // The first pass adds an extra entry for a missing document, so the order sent is 0, gone,
        // 1, 2, 3.
        entries += batchEntry(QString::number(i), QString(), ids.last());
        if (i == 0)
            entries += batchEntry(QStringLiteral("gone"), QString(), QStringLiteral("document:gone"));
    }
    // Stops after three of the five entries. Documents 0 and 1 succeed and "gone" fails, which
    // gives the two successes, one failure and five parsed entries expected below.
    service.faults().setBatchInterruptAfter(3);
    const auto response = atomSend("POST", feed() + QStringLiteral("/batch"), batchFeed(QStringLiteral("delete"), entries));
    ASSERT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.contains("<batch:interrupted reason=\"interrupted by the service\" success=\"2\" failures=\"1\" parsed=\"5\"/>"));
    const auto result = AtomTestReader::read(response.body);
    EXPECT_TRUE(result.interrupted);
    // Entries that were not reached get no result, and their documents 2 and 3 stay out of the
    // trash.
    ASSERT_EQ(result.entries.size(), 3);
    EXPECT_EQ(result.entries.at(1).batchId, QStringLiteral("gone"));
    EXPECT_EQ(result.entries.at(1).batchStatus, 404);
    EXPECT_TRUE(service.item(email, ids.at(0))->trashed);
    EXPECT_TRUE(service.item(email, ids.at(1))->trashed);
    EXPECT_FALSE(service.item(email, ids.at(2))->trashed);
    EXPECT_FALSE(service.item(email, ids.at(3))->trashed);
    // The interruption applies to one batch only.
    EXPECT_FALSE(post(batchFeed(QStringLiteral("query"), batchEntry(QStringLiteral("x"), QString(), ids.at(3)))).interrupted);
}

TEST_F(BatchTest, EmptyingTheTrashAndBadBodies)
{
    const QString a = service.addDocument(email, DocsService::Document, QStringLiteral("A"), "<p/>");
    // The document is already in the trash; the delete=true parameter then removes it for good, so
    // looking it up gives a null pointer.
    service.setTrashed(email, a, true);
    const auto result = post(batchFeed(QStringLiteral("delete"), batchEntry(QStringLiteral("1"), QString(), a)),
                             QStringLiteral("?delete=true"));
    ASSERT_EQ(result.entries.size(), 1);
    EXPECT_EQ(result.entries.first().batchStatus, 200);
    EXPECT_EQ(service.item(email, a), nullptr);

    // A batch without entries is accepted and answers with an empty feed.
    EXPECT_TRUE(post(batchFeed(QStringLiteral("query"), QByteArray())).entries.isEmpty());
    const QString b = service.addDocument(email, DocsService::Document, QStringLiteral("B"), "<p/>");
    // Dropping three characters leaves "</fe" at the end. The delete entry before the cut is
    // complete, but it must not run: the body has to be parsed to its end before anything is
    // changed.
    const auto malformed = atomSend("POST", feed() + QStringLiteral("/batch"),
                                    batchFeed(QStringLiteral("delete"), batchEntry(QStringLiteral("1"), QString(), b)).chopped(3));
    EXPECT_EQ(malformed.status, 400);
    EXPECT_FALSE(service.item(email, b)->trashed);
}

TEST_F(BatchTest, FolderBatchFilesAndUnfiles)
{
    const QString folder = service.addFolder(email, QStringLiteral("F"));
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Doc"), "<p/>");
    // The colon of the resource ID is escaped for the path. The replacement works on a copy
    // because it changes the string in place.
    const QString url = QStringLiteral("/") + QString(folder).replace(QLatin1Char(':'), QLatin1String("%3A")) + QStringLiteral("/contents/batch");
    const auto response = atomSend("POST", feed() + url, batchFeed(QStringLiteral("insert"), batchEntry(QStringLiteral("1"), QString(), doc)));
    ASSERT_EQ(response.status, 200);
    // Filing a document reports 201, where query, update and delete report 200.
    EXPECT_EQ(AtomTestReader::read(response.body).entries.first().batchStatus, 201);
    EXPECT_EQ(service.item(email, doc)->parents, QStringList{folder});
    // In a folder's batch, delete takes the document out of that folder and does not trash it.
    atomSend("POST", feed() + url, batchFeed(QStringLiteral("delete"), batchEntry(QStringLiteral("1"), QString(), doc)));
    EXPECT_TRUE(service.item(email, doc)->parents.isEmpty());
    EXPECT_FALSE(service.item(email, doc)->trashed);
}

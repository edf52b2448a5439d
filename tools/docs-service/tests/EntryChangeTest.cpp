/*
 * Changes entries over HTTP and checks what became of them: PUT on an entry, DELETE to the trash
 * or for good, and POST and DELETE on a folder's contents. The tests seed the account through
 * `service`, send requests with `client` or `atomSend`, and look at the outcome in a fetched entry
 * or in the stored item. Steps within a test build on one another, as do the rows of its tables,
 * so moving one changes what later ones should expect.
 */
#include "ServiceFixture.h"

class EntryChangeTest : public ServiceFixture {
protected:
    // Parses the body without looking at the status, so the caller has to know that the entry
    // exists before the result means anything.
    AtomTestReader::Entry fetch(const QString &id) { return AtomTestReader::readEntry(client->get(entryUrl(id)).body); }
};

// Runs a table of PUTs whose rows share three items and leave their effects behind: the first
// row's title "Plan B" is what the refusals after it must find untouched.
TEST_F(EntryChangeTest, PutRules)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    const QString reader = service.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                                     QStringLiteral("Bob's"), "<p>b</p>", QStringLiteral("reader"));
    const QString writer = service.addSharedDocument(email, QStringLiteral("carol@other.test"), DocsService::Document,
                                                     QStringLiteral("Carol's"), "<p>c</p>", QStringLiteral("writer"));
    struct Case {
        const char *name;
        QString id;
        QByteArray body;
        bool rightEtag;
        int status;
        QString title;  // expected afterwards
        bool starred;
    };
    // Row order matters. The reader's star is set with a null title, which keeps "Bob's"; the star
    // then survives the refused rename in the next row, so that row expects true although its own
    // body asks for no label.
    const QList<Case> cases = {
        {"owner renames", doc, entryXml(QStringLiteral("Plan B")), true, 200, QStringLiteral("Plan B"), false},
        {"stale etag", doc, entryXml(QStringLiteral("Plan C")), false, 412, QStringLiteral("Plan B"), false},
        {"malformed xml", doc, "<entry xmlns=\"http://www.w3.org/2005/Atom\"><title>oops</entry>", true, 400, QStringLiteral("Plan B"), false},
        {"not an entry", doc, "<feed xmlns=\"http://www.w3.org/2005/Atom\"/>", true, 400, QStringLiteral("Plan B"), false},
        {"empty body", doc, QByteArray(), true, 400, QStringLiteral("Plan B"), false},
        {"owner stars", doc, entryXml(QStringLiteral("Plan B"), QString(), {QStringLiteral("starred")}), true, 200, QStringLiteral("Plan B"), true},
        {"reader stars", reader, entryXml(QString(), QString(), {QStringLiteral("starred")}), true, 200, QStringLiteral("Bob's"), true},
        {"reader renames", reader, entryXml(QStringLiteral("Mine now")), true, 403, QStringLiteral("Bob's"), true},
        {"writer renames", writer, entryXml(QStringLiteral("Carol's v2")), true, 200, QStringLiteral("Carol's v2"), false},
        {"unknown", QStringLiteral("document:missing"), entryXml(QStringLiteral("x")), true, 404, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fetched anew for each row because an accepted PUT changes the etag; one read before the
        // loop would be stale after the first rename.
        const auto before = fetch(c.id);
        const QByteArray etag = c.rightEtag ? before.etag.toUtf8() : QByteArray("\"E0\"");
        const auto response = atomSend("PUT", entryUrl(c.id), c.body, etag);
        EXPECT_EQ(response.status, c.status) << response.body.constData();
        if (c.status == 404)
            continue;
        const auto after = fetch(c.id);
        EXPECT_EQ(after.title, c.title);
        EXPECT_EQ(after.labels.contains(QStringLiteral("starred")), c.starred);
        if (c.status == 200) {
            // The answer to an accepted PUT carries the etag the entry now has, so a client can
            // send its next change without a GET in between.
            EXPECT_NE(after.etag, before.etag);
            EXPECT_EQ(AtomTestReader::readEntry(response.body).etag, after.etag);
        } else {
            EXPECT_EQ(after.etag, before.etag);  // nothing changed
        }
    }
}

// Goes through the three outcomes of DELETE: an owned item gets the trashed label, an item shared
// by someone else drops out of the account, and `?delete=true` removes an item so that its address
// answers 404.
TEST_F(EntryChangeTest, DeleteTrashesLeavesOrErases)
{
    const QString folder = service.addFolder(email, QStringLiteral("F"));
    const QString inside = service.addDocument(email, DocsService::Document, QStringLiteral("In"), "<p/>", {folder});
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Plain"), "<p/>");
    const QString shared = service.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                                     QStringLiteral("Bob's"), "<p/>", QStringLiteral("writer"));

    EXPECT_EQ(client->send("DELETE", entryUrl(doc), {}, {{"If-Match", "\"E0\""}}).status, 412);
    EXPECT_FALSE(fetch(doc).labels.contains(QStringLiteral("trashed")));

    EXPECT_EQ(client->send("DELETE", entryUrl(doc), {}, {{"If-Match", fetch(doc).etag.toUtf8()}}).status, 200);
    // A trashed entry can still be fetched by its own address; the label is what tells.
    EXPECT_TRUE(fetch(doc).labels.contains(QStringLiteral("trashed")));

    // A folder goes to the trash with what it holds.
    EXPECT_EQ(client->send("DELETE", entryUrl(folder), {}, {{"If-Match", "*"}}).status, 200);
    // No request names this document; it is trashed because its one folder was.
    EXPECT_TRUE(fetch(inside).labels.contains(QStringLiteral("trashed")));

    // Shared with the account: it leaves the list, the owner keeps it.
    EXPECT_EQ(client->send("DELETE", entryUrl(shared)).status, 200);
    EXPECT_EQ(client->get(entryUrl(shared)).status, 404);

    // For good, from the trash too.
    EXPECT_EQ(client->send("DELETE", entryUrl(folder) + QStringLiteral("?delete=true")).status, 200);
    EXPECT_EQ(client->get(entryUrl(folder)).status, 404);
    EXPECT_EQ(client->get(entryUrl(inside)).status, 404);
    EXPECT_EQ(client->send("DELETE", entryUrl(doc) + QStringLiteral("?delete=true")).status, 200);
    EXPECT_EQ(client->send("DELETE", entryUrl(doc)).status, 404);
}

// Builds a folder A whose contents partly have a second home, then trashes and erases A. Inner and
// Deep hang from A alone and share its fate; Both and Under both are also in B, and Also top is at
// the top level, so these three stay.
TEST_F(EntryChangeTest, AFolderTakesOnlyWhatLivesNowhereElse)
{
    const QString a = service.addFolder(email, QStringLiteral("A"));
    const QString b = service.addFolder(email, QStringLiteral("B"));
    const QString inner = service.addFolder(email, QStringLiteral("Inner"), {a});
    const QString deep = service.addDocument(email, DocsService::Document, QStringLiteral("Deep"), "<p/>", {inner});
    const QString both = service.addDocument(email, DocsService::Document, QStringLiteral("Both"), "<p/>", {a, b});
    const QString alsoTop = service.addDocument(email, DocsService::Document, QStringLiteral("Also top"), "<p/>", {a});
    // Set on the stored item directly, which gives the document a place at the top besides its
    // folder A.
    service.item(email, alsoTop)->inRoot = true;
    // One of its two parents goes down with A and the other is B, so its second parent must save
    // it even though it is reached through Inner.
    const QString sharedFolderChild = service.addDocument(email, DocsService::Document, QStringLiteral("Under both"), "<p/>", {inner, b});

    EXPECT_EQ(client->send("DELETE", entryUrl(a)).status, 200);
    for (const QString &id : {inner, deep})
        EXPECT_TRUE(service.item(email, id)->trashed) << qPrintable(id);
    for (const QString &id : {both, alsoTop, sharedFolderChild})
        EXPECT_FALSE(service.item(email, id)->trashed) << qPrintable(id);

    EXPECT_EQ(client->send("DELETE", entryUrl(a) + QStringLiteral("?delete=true")).status, 200);
    for (const QString &id : {a, inner, deep})
        EXPECT_EQ(service.item(email, id), nullptr) << qPrintable(id);
    // Survivors lose the erased folders from their parents: Both goes from {A, B} to {B}, and
    // Under both loses Inner, which was erased only as part of A.
    EXPECT_EQ(service.item(email, both)->parents, QStringList{b});
    EXPECT_EQ(service.item(email, sharedFolderChild)->parents, QStringList{b});
    EXPECT_TRUE(service.item(email, alsoTop)->parents.isEmpty());
    EXPECT_TRUE(service.item(email, alsoTop)->inRoot);
}

TEST_F(EntryChangeTest, RestoreFromTheTrashByPut)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Back"), "<p/>");
    service.setTrashed(email, doc, true);
    // The title is the one the document already has and no trashed label is sent, so leaving the
    // label out is what restores it. The "*" stands for whatever etag the item has.
    EXPECT_EQ(atomSend("PUT", entryUrl(doc), entryXml(QStringLiteral("Back")), "*").status, 200);
    EXPECT_FALSE(fetch(doc).labels.contains(QStringLiteral("trashed")));
}

// Treats a folder's contents as a collection: POST of an entry with an item's ID adds that item,
// and DELETE of the item below the collection takes it out of this folder only. A move is
// therefore two requests, and adding first keeps the item in some place throughout.
TEST_F(EntryChangeTest, FolderOperations)
{
    const QString a = service.addFolder(email, QStringLiteral("A"));
    const QString b = service.addFolder(email, QStringLiteral("B"), {a});
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Doc"), "<p/>", {a});
    // The colon of an ID is escaped, "folder:zzz" becoming "folder%3Azzz"; the copy is needed
    // because `replace` changes the string it is called on.
    const auto contents = [&](const QString &folder) {
        return feed() + QLatin1Char('/') + QString(folder).replace(QLatin1Char(':'), QLatin1String("%3A")) + QStringLiteral("/contents");
    };

    // Create at the top and as a subfolder.
    const auto created = atomSend("POST", feed(), entryXml(QStringLiteral("New top"), QStringLiteral("folder")));
    ASSERT_EQ(created.status, 201);
    const QString newTop = AtomTestReader::readEntry(created.body).resourceId;
    EXPECT_TRUE(newTop.startsWith(QLatin1String("folder:")));
    const auto subCreated = atomSend("POST", contents(newTop), entryXml(QStringLiteral("Child"), QStringLiteral("folder")));
    ASSERT_EQ(subCreated.status, 201);
    EXPECT_EQ(AtomTestReader::readEntry(subCreated.body).links.value(QStringLiteral("http://schemas.google.com/docs/2007#parent")),
              entryUrl(newTop));

    struct Case {
        const char *name;
        QString url;
        QByteArray body;
        int status;
    };
    // The rows act on one tree, with B and the document inside A. Adding A to B would close a
    // loop, hence 400, while repeating an add answers 201 like the first time.
    const QList<Case> cases = {
        {"file doc into B", contents(b), entryXml(QString(), QString(), {}, doc), 201},
        {"again: no change", contents(b), entryXml(QString(), QString(), {}, doc), 201},
        {"folder into its own child", contents(b), entryXml(QString(), QString(), {}, a), 400},
        {"folder into itself", contents(a), entryXml(QString(), QString(), {}, a), 400},
        {"unknown item", contents(b), entryXml(QString(), QString(), {}, QStringLiteral("document:zzz")), 404},
        {"unknown folder", contents(QStringLiteral("folder:zzz")), entryXml(QString(), QString(), {}, doc), 404},
        {"no kind", feed(), entryXml(QStringLiteral("What")), 400},
        {"malformed", contents(b), "<entry", 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(atomSend("POST", c.url, c.body).status, c.status);
    }
    DocsItem *item = service.item(email, doc);
    ASSERT_NE(item, nullptr);
    // B appears once although it was added twice, and A is kept, since adding to a folder does not
    // take an item out of another.
    EXPECT_EQ(item->parents, (QStringList{a, b}));

    // Remove from one folder.
    EXPECT_EQ(client->send("DELETE", contents(a) + QLatin1Char('/') + doc).status, 200);
    // The document still exists; the 404 says it is not in this folder any more.
    EXPECT_EQ(client->send("DELETE", contents(a) + QLatin1Char('/') + doc).status, 404);
    EXPECT_EQ(item->parents, QStringList{b});

    // A move from folder A to the top: into the root, then out of A.
    const QString root = contents(QStringLiteral("folder:root"));
    EXPECT_EQ(client->get(root + QLatin1Char('/') + b).status, 404);
    EXPECT_EQ(atomSend("POST", root, entryXml(QString(), QString(), {}, b)).status, 201);
    EXPECT_EQ(client->get(root + QLatin1Char('/') + b).status, 200);
    EXPECT_EQ(client->send("DELETE", contents(a) + QLatin1Char('/') + b).status, 200);
    // The root is not stored as a parent: B is at the top now and its list is empty.
    EXPECT_TRUE(service.item(email, b)->parents.isEmpty());

    // A move from the top into folder A: into A, then out of the root.
    const QString top = service.addDocument(email, DocsService::Document, QStringLiteral("Top doc"), "<p/>");
    EXPECT_EQ(atomSend("POST", contents(a), entryXml(QString(), QString(), {}, top)).status, 201);
    EXPECT_EQ(client->send("DELETE", root + QLatin1Char('/') + top).status, 200);
    EXPECT_EQ(client->send("DELETE", root + QLatin1Char('/') + top).status, 404);
    EXPECT_EQ(client->get(root + QLatin1Char('/') + top).status, 404);
    EXPECT_EQ(client->get(contents(a) + QLatin1Char('/') + top).status, 200);
}

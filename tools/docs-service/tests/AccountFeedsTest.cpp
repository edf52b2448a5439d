/*
 * Exercises the account-level feeds of the docs service over HTTP: sharing rules, metadata,
 * contacts, revisions, worksheets and the endpoints that record what they receive. Tests put state
 * into the service object directly, then send requests through a client and compare status codes
 * and parsed entries. URLs for follow-up requests mostly come from links in earlier answers, so
 * the links are tested along with the feeds behind them. The token decides what a client may read:
 * the fixture's client is refused by contacts and worksheets, which need tokens issued for "cp"
 * and "wise".
 */
#include "ServiceFixture.h"

#include <QUrlQuery>

namespace {
// Builds the body for adding or changing a sharing rule. The three values go into attributes
// without escaping, so callers must pass text free of quotes, ampersands and angle brackets.
QByteArray aclXml(const QString &scopeType, const QString &scopeValue, const QString &role)
{
    return "<entry xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gAcl=\"http://schemas.google.com/acl/2007\">"
           "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/acl/2007#accessRule\"/>"
           "<gAcl:role value=\"" + role.toUtf8() + "\"/><gAcl:scope type=\"" + scopeType.toUtf8() + "\" value=\""
        + scopeValue.toUtf8() + "\"/></entry>";
}
} // namespace

class AccountFeedsTest : public ServiceFixture {
protected:
    // Finds the sharing feed through the item's own entry instead of composing its address. If the
    // entry does not parse or lacks the link, the map lookup gives an empty string, not a failure
    // here.
    QString aclUrl(const QString &id)
    {
        return AtomTestReader::readEntry(client->get(entryUrl(id)).body).links.value(QStringLiteral("http://schemas.google.com/acl/2007#accessControlList"));
    }
};

TEST_F(AccountFeedsTest, SharingRules)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Mine"), "<p/>");
    const QString reader = service.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                                     QStringLiteral("Bob's"), "<p/>", QStringLiteral("reader"));
    // An item with no sharing rules added still lists one, its owner, which is the baseline for
    // the counts below.
    const QString url = aclUrl(doc);
    auto feed = AtomTestReader::read(client->get(url).body);
    ASSERT_EQ(feed.entries.size(), 1);
    EXPECT_EQ(feed.entries.first().aclRole, QStringLiteral("owner"));

    struct Case {
        const char *name;
        QString url;
        QByteArray body;
        int status;
    };
    // The cases run in order against one sharing feed, so each may depend on those before it.
    // Carol must be added first for the second case to collide with her, and that case also shows
    // that scopes are compared without regard to letter case. The last case is aimed at Bob's
    // document, where the account is just a reader and so may not add rules.
    const QList<Case> cases = {
        {"add a writer", url, aclXml(QStringLiteral("user"), QStringLiteral("carol@x.test"), QStringLiteral("writer")), 201},
        {"duplicate scope", url, aclXml(QStringLiteral("user"), QStringLiteral("CAROL@x.test"), QStringLiteral("reader")), 409},
        {"add a domain reader", url, aclXml(QStringLiteral("domain"), QStringLiteral("x.test"), QStringLiteral("reader")), 201},
        {"bad role", url, aclXml(QStringLiteral("user"), QStringLiteral("d@x.test"), QStringLiteral("emperor")), 400},
        {"a second owner", url, aclXml(QStringLiteral("user"), QStringLiteral("d@x.test"), QStringLiteral("owner")), 403},
        {"malformed", url, "<entry", 400},
        {"reader may not share", aclUrl(reader), aclXml(QStringLiteral("user"), QStringLiteral("d@x.test"), QStringLiteral("reader")), 403},
    };
    for (const Case &c : cases) {
        // Names the case in a failure message, since the loop gives each of them the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(atomSend("POST", c.url, c.body).status, c.status);
    }
    // The owner plus the two requests answered 201 make three; a larger number would mean that a
    // refused request had left a rule behind.
    feed = AtomTestReader::read(client->get(url).body);
    ASSERT_EQ(feed.entries.size(), 3);
    EXPECT_EQ(feed.entries.at(0).aclRole, QStringLiteral("owner"));
    // Rules are listed in the order they were added here: owner, Carol, domain. The scope keeps
    // Carol's original lower-case spelling.
    const auto carol = feed.entries.at(1);
    EXPECT_EQ(carol.aclScope, QStringLiteral("user:carol@x.test"));
    const QString edit = carol.links.value(QStringLiteral("edit"));
    // A stale etag is refused with 412. The same change is then sent with the etag read from the
    // feed, which must still match, so the refusal may not have touched the rule.
    EXPECT_EQ(atomSend("PUT", edit, aclXml(QStringLiteral("user"), QStringLiteral("carol@x.test"), QStringLiteral("reader")), "\"E0\"").status, 412);
    const auto changed = atomSend("PUT", edit, aclXml(QStringLiteral("user"), QStringLiteral("carol@x.test"), QStringLiteral("reader")),
                                  carol.etag.toUtf8());
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(AtomTestReader::readEntry(changed.body).aclRole, QStringLiteral("reader"));
    // The owner's rule cannot be removed, even by the owner.
    EXPECT_EQ(client->send("DELETE", feed.entries.at(0).links.value(QStringLiteral("edit"))).status, 403);
    EXPECT_EQ(client->send("DELETE", edit).status, 200);
    // Repeating the deletion gives 404 because the rule is gone. That leaves two of the three: the
    // owner and the domain.
    EXPECT_EQ(client->send("DELETE", edit).status, 404);
    EXPECT_EQ(AtomTestReader::read(client->get(url).body).entries.size(), 2);
}

TEST_F(AccountFeedsTest, MetadataReportsQuotaLimitsAndFeatures)
{
    // The sizes differ so that the two counters cannot be confused: 1000 bytes stay live and 200
    // go to the trash.
    const QString pdf = service.addFile(email, QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), QByteArray(1000, 'p'));
    const QString old = service.addFile(email, QStringLiteral("b.bin"), QStringLiteral("application/octet-stream"), QByteArray(200, 'b'));
    service.setTrashed(email, old, true);
    service.setQuota(email, 5000);
    const QString url = base + QStringLiteral("/feeds/metadata/default");
    auto body = client->get(url).body;
    EXPECT_TRUE(body.contains("<gd:quotaBytesTotal>5000</gd:quotaBytesTotal>"));
    // Trashed bytes are counted apart, so the figure is 1000 and not 1200.
    EXPECT_TRUE(body.contains("<gd:quotaBytesUsed>1000</gd:quotaBytesUsed>"));
    EXPECT_TRUE(body.contains("<docs:quotaBytesUsedInTrash>200</docs:quotaBytesUsedInTrash>"));
    EXPECT_TRUE(body.contains("<docs:maxUploadSize kind=\"pdf\">"));
    EXPECT_TRUE(body.contains("<docs:featureName>upload_any</docs:featureName>"));
    EXPECT_TRUE(body.contains("<email>alice@cordwyn.test</email>"));
    // The feature list follows the account's setting at the time of the request. Searching the
    // whole body for the bare name also catches it in another element.
    service.setUploadAny(email, false);
    EXPECT_FALSE(client->get(url).body.contains("upload_any"));
    Q_UNUSED(pdf);
}

TEST_F(AccountFeedsTest, ContactsPageAndPhotos)
{
    // Thirty contacts are enough to overflow one page, as no page size is requested: 25 come first
    // and 5 follow. Contact 0 alone gets photo bytes, so the feed holds both kinds of entry.
    for (int i = 0; i < 30; ++i)
        service.addContact(email, QStringLiteral("Person %1").arg(i), QStringLiteral("p%1@x.test").arg(i),
                           i == 0 ? QByteArray("\x89PNG\r\n\x1a\nfake") : QByteArray());
    // A second client carries the contacts token, which leaves the fixture's client with its
    // documents token for the refusal below.
    HttpTestClient contacts(base);
    contacts.setAuthorization("GoogleLogin auth=" + service.issueToken(email, QStringLiteral("cp")).toUtf8());
    const QString url = base + QStringLiteral("/m8/feeds/contacts/default/full");
    EXPECT_EQ(client->get(url).status, 401);  // a documents token is not good for contacts
    const auto first = contacts.get(url);
    ASSERT_EQ(first.status, 200);
    const auto page = AtomTestReader::read(first.body);
    EXPECT_EQ(page.entries.size(), 25);
    EXPECT_TRUE(first.body.contains("primary=\"true\""));
    const QString next = page.links.value(QStringLiteral("next"));
    // Stops here if there is no next link, because the request that follows would have no address.
    ASSERT_FALSE(next.isEmpty());
    EXPECT_EQ(AtomTestReader::read(contacts.get(next).body).entries.size(), 5);
    // Relies on contacts being listed in the order they were added, so that the first entry is the
    // one with the photo. The second has no photo and must not offer a link to one.
    const QString photo = page.entries.first().links.value(QStringLiteral("http://schemas.google.com/contacts/2008/rel#photo"));
    ASSERT_FALSE(photo.isEmpty());
    EXPECT_TRUE(page.entries.at(1).links.value(QStringLiteral("http://schemas.google.com/contacts/2008/rel#photo")).isEmpty());
    EXPECT_TRUE(contacts.get(photo).body.startsWith("\x89PNG"));
    EXPECT_EQ(contacts.get(base + QStringLiteral("/m8/feeds/photos/media/default/nosuch")).status, 404);
}

TEST_F(AccountFeedsTest, RevisionsAndWorksheets)
{
    // A newly added file already has one revision, while a folder has none.
    const QString pdf = service.addFile(email, QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), "%PDF-1");
    const QString folder = service.addFolder(email, QStringLiteral("F"));
    const auto entry = AtomTestReader::readEntry(client->get(entryUrl(pdf)).body);
    const QString revisions = entry.links.value(QStringLiteral("http://schemas.google.com/docs/2007/revisions"));
    EXPECT_EQ(AtomTestReader::read(client->get(revisions).body).entries.size(), 1);
    EXPECT_EQ(AtomTestReader::read(client->get(entryUrl(folder) + QStringLiteral("/revisions")).body).entries.size(), 0);
    // The address is built by hand, as an unknown item has no entry to take a link from.
    EXPECT_EQ(client->get(entryUrl(QStringLiteral("pdf:nosuch")) + QStringLiteral("/revisions")).status, 404);

    const QString sheet = service.addDocument(email, DocsService::Spreadsheet, QStringLiteral("S"), "a,b\n");
    const QString worksheets = AtomTestReader::readEntry(client->get(entryUrl(sheet)).body)
                                   .links.value(QStringLiteral("http://schemas.google.com/spreadsheets/2006#worksheetsfeed"));
    EXPECT_EQ(client->get(worksheets).status, 401);  // needs the spreadsheets token
    // The worksheets link comes from the documents feed but is answered for a client with the
    // spreadsheets token, hence another client.
    HttpTestClient wise(base);
    wise.setAuthorization("GoogleLogin auth=" + service.issueToken(email, QStringLiteral("wise")).toUtf8());
    const auto feed = AtomTestReader::read(wise.get(worksheets).body);
    EXPECT_EQ(feed.entries.size(), 1);
    // The feed's time must be that of the last content change, in exactly the text form AtomWriter
    // produces, so both sides go through the same formatter.
    EXPECT_EQ(feed.updated, QString::fromLatin1(AtomWriter::date(service.item(email, sheet)->contentChanged)));
    EXPECT_EQ(wise.get(base + QStringLiteral("/feeds/worksheets/nosuch/private/full")).status, 404);
}

TEST_F(AccountFeedsTest, MakerEndpointsRecordWhatTheyReceive)
{
    // No authorization is set: these endpoints must answer 200 to a client without a token. The
    // paths are given without the base address.
    HttpTestClient anonymous(base);
    EXPECT_EQ(anonymous.get(QStringLiteral("/php/updateMetricGS.php?ma=00%3A11&v=1.0&nf=3")).status, 200);
    EXPECT_EQ(anonymous.get(QStringLiteral("/updateMetric.php?locale=en&num_jobs=2")).status, 200);
    const auto submitted = anonymous.send("POST", QStringLiteral("/scoutSubmit.php"),
                                          "ScoutUserName=me&Description=It+broke&ForceNewBug=0&FriendlyResponse=0",
                                          {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(submitted.status, 200);
    EXPECT_TRUE(submitted.body.contains("<Success>"));
    // The configured error is reported in the body of the next submission, which is still recorded
    // like the others.
    service.faults().setScoutError(QStringLiteral("Project unknown"));
    EXPECT_TRUE(anonymous.send("POST", QStringLiteral("/scoutSubmit.php"), "Description=x").body.contains("<error>Project unknown</error>"));

    const auto recorded = service.makerRequests();
    // Two GET and two POST requests, in the order they were sent. The assertion guards the indexed
    // reads below.
    ASSERT_EQ(recorded.size(), 4);
    EXPECT_EQ(recorded.at(0).path, QStringLiteral("/php/updateMetricGS.php"));
    // Recorded values are already decoded and keep their order: "00%3A11" becomes "00:11", and
    // further down the plus sign in "It+broke" becomes a space.
    EXPECT_EQ(recorded.at(0).query.first(), (QPair<QString, QString>(QStringLiteral("ma"), QStringLiteral("00:11"))));
    EXPECT_EQ(recorded.at(1).query.at(1).second, QStringLiteral("2"));
    EXPECT_EQ(recorded.at(2).form.at(1), (QPair<QString, QString>(QStringLiteral("Description"), QStringLiteral("It broke"))));
}

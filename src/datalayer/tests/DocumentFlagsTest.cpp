// What a document tells of itself and of its place: ownership and sharing,
// editing, the folder hierarchy (cycles included), the lookup caches, and
// dropping the local copy or switching the local cache format.
#include "FakeRequestService.h"
#include "RecordingSyncManager.h"

#include "dataapi/GDataFeedACL.h"
#include "dataapi/GDataEntryACL.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Fixture for tests that look at single proxies in the shared data layer. The fake service stands
// in for the network, and a test sends nothing real: it reads the recorded calls from the service
// member.
class DocumentFlagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("Alice@Cordwyn.test"); });
        // The source reads the member at the time of the call, so a test flips online and the next
        // question to a proxy sees the new value. It holds a pointer to this fixture, which is why
        // SetUp has to set it anew for the next test.
        QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
        QGDataLayer::sharedDataLayer().setRequestService(service);
    }
    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    static QGDocProxyPtr add(const GDataEntryDocBasePtr &entry) { return addDocumentProxy(entry); }
    // Sorting makes the comparisons independent of the order in which a folder gives its content.
    // Duplicates are kept on purpose: the tests of recursive content count how often a document
    // was reached.
    static QStringList ids(const QList<QGDocProxyPtr> &proxies)
    {
        QStringList out;
        for (const QGDocProxyPtr &proxy : proxies)
            out << proxy->resourceID();
        out.sort();
        return out;
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    bool online = true;
};

// The two answers are checked as opposites in every row, so a document is either shared with the
// account or owned by it, with no third state.
TEST_F(DocumentFlagsTest, OwnershipComparesAuthorsWithTheAccountWithoutRegardToCase)
{
    struct Case {
        const char *name;
        QList<GDataPerson> authors;
        QString account;
        bool shared;
    };
    // Missing knowledge counts as ownership: with no author, or with an empty account name and bob
    // as author, shared is false. One matching author is enough, so bob together with alice is
    // still alice's own document. The mark appears when authors and account are both known and
    // none matches.
    const QList<Case> cases = {
        {"no author named", {}, QStringLiteral("alice@cordwyn.test"), false},
        {"the account, other case", {GDataPerson(QStringLiteral("a"), QStringLiteral("ALICE@cordwyn.TEST"))}, QStringLiteral("alice@cordwyn.test"), false},
        {"the account among others",
         {GDataPerson(QStringLiteral("b"), QStringLiteral("bob@other.test")), GDataPerson(QStringLiteral("a"), QStringLiteral("alice@cordwyn.test"))},
         QStringLiteral("Alice@Cordwyn.test"),
         false},
        {"someone else", {GDataPerson(QStringLiteral("b"), QStringLiteral("bob@other.test"))}, QStringLiteral("alice@cordwyn.test"), true},
        {"no account known", {GDataPerson(QStringLiteral("b"), QStringLiteral("bob@other.test"))}, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda keeps its own copy of the account, because the source stays set in the data
        // layer after the table row is gone.
        QGDataLayer::setAccountNameSource([account = c.account] { return account; });
        auto entry = makeDocument(QStringLiteral("document:a"));
        entry->setAuthors(c.authors);
        const QGDocProxyPtr proxy = add(entry);
        EXPECT_EQ(proxy->isShared(), c.shared);
        EXPECT_EQ(proxy->isOwnedByMe(), !c.shared);
    }
}

// Two conditions are separated here. The same access list is given to an owned and to a foreign
// document, so the different answers at the end can come from the authors alone.
TEST_F(DocumentFlagsTest, SharedByMeNeedsOwnershipAndAnotherReader)
{
    auto entry = makeDocument(QStringLiteral("document:a"));
    entry->setAuthors({GDataPerson(QStringLiteral("a"), QStringLiteral("alice@cordwyn.test"))});
    const QGDocProxyPtr own = add(entry);
    auto theirsEntry = makeDocument(QStringLiteral("document:b"));
    theirsEntry->setAuthors({GDataPerson(QStringLiteral("b"), QStringLiteral("bob@other.test"))});
    const QGDocProxyPtr theirs = add(theirsEntry);

    // A list with a single entry does not count as sharing. The answer turns with the second
    // entry: one gives false, two give true for the owner.
    auto aclFeed = std::make_shared<GDataFeedACL>();
    aclFeed->addEntry(std::make_shared<GDataEntryACL>());
    // A QVariant remembers the exact type it was made from. The pointer is therefore turned into
    // the base GDataFeedPtr first; a variant made from the derived pointer would hold another
    // type.
    own->setProperty(QVariant::fromValue(GDataFeedPtr(aclFeed)), QStringLiteral("aclFeed"));
    EXPECT_FALSE(own->isSharedByMe());
    // The feed that the proxy already holds grows here, without the property being set again. The
    // proxy has to look into the feed when asked and may not keep the earlier false.
    aclFeed->addEntry(std::make_shared<GDataEntryACL>());
    theirs->setProperty(QVariant::fromValue(GDataFeedPtr(aclFeed)), QStringLiteral("aclFeed"));
    EXPECT_TRUE(own->isSharedByMe());
    EXPECT_FALSE(theirs->isSharedByMe());
}

// Content and name follow different rules: a document in the trash keeps its editable content but
// loses its editable name. The conditions are broken one at a time, so each false has one cause.
TEST_F(DocumentFlagsTest, EditingTheNameNeedsTheNetworkAnEditLinkAndNoTrash)
{
    const QGDocProxyPtr own = add(makeDocument(QStringLiteral("document:a")));
    EXPECT_TRUE(own->canEditContent());
    EXPECT_TRUE(own->canEditName());
    online = false;
    EXPECT_FALSE(own->canEditName());
    // The network comes back before the document goes into the trash; otherwise the false below
    // would prove nothing about the trash.
    online = true;
    own->representedObject()->setIsDeleted(true);
    EXPECT_TRUE(own->canEditContent());
    EXPECT_FALSE(own->canEditName());

    auto readOnly = makeDocument(QStringLiteral("document:r"));
    readOnly->removeLinksWithRel(kGDataLinkRelEdit);
    EXPECT_FALSE(add(readOnly)->canEditContent());

    // An empty name changes nothing and queues nothing.
    own->representedObject()->setIsDeleted(false);
    // The document is out of the trash and the network is on, so the name could be edited at this
    // point. That leaves the empty string as the reason why no request appears.
    own->setName(QString());
    EXPECT_FALSE(own->hasRequests());
    EXPECT_TRUE(service->calls.isEmpty());
}

// The tree is a with d1, d2, t and b in it, and b with d2 in it. From a the recursive walk meets
// d1 once and d2 twice, directly and through b, which gives three results; from b it meets d2
// once.
TEST_F(DocumentFlagsTest, ChildrenAndParentsOfAFolder)
{
    const auto a = makeFolder(QStringLiteral("folder:a"));
    const auto b = inFolder(makeFolder(QStringLiteral("folder:b")), a);
    const QGDocProxyPtr folderA = add(a);
    const QGDocProxyPtr folderB = add(b);
    const QGDocProxyPtr d1 = add(inFolder(makeDocument(QStringLiteral("document:d1")), a));
    // The calls nest because inFolder hands back the entry it was given, now with one more parent.
    // This document ends up in b and in a.
    const QGDocProxyPtr d2 = add(inFolder(inFolder(makeDocument(QStringLiteral("document:d2")), b), a));
    auto trashedEntry = inFolder(makeDocument(QStringLiteral("document:t")), a);
    trashedEntry->setIsDeleted(true);
    add(trashedEntry);
    // A document without a parent has to stay out of each list below, which shows that the
    // folder's lists go by parent links and not by what is loaded.
    add(makeDocument(QStringLiteral("document:root")));

    EXPECT_EQ(ids(folderA->childrenIncludeDeleted(false)), (QStringList{"document:d1", "document:d2", "folder:b"}));
    EXPECT_EQ(ids(folderA->childrenIncludeDeleted(true)), (QStringList{"document:d1", "document:d2", "document:t", "folder:b"}));
    EXPECT_EQ(ids(folderA->subFilesIncludeDeleted(false)), (QStringList{"document:d1", "document:d2"}));
    EXPECT_EQ(ids(folderA->subFoldersIncludeDeleted(false)), QStringList{"folder:b"});
    EXPECT_EQ(ids(d2->parentsIncludeDeleted(false)), (QStringList{"folder:a", "folder:b"}));
    EXPECT_TRUE(d1->parentsIncludeDeleted(false).size() == 1 && !d1->isRootItem());
    // Every document below, once per path to it; folders only walked through.
    EXPECT_EQ(ids(folderA->recursiveContentIncludeDeleted(false)), (QStringList{"document:d1", "document:d2", "document:d2"}));
    EXPECT_EQ(ids(folderB->recursiveContentIncludeDeleted(false)), QStringList{"document:d2"});
    // The cached children answer the same as the walk, without the trash filter.
    EXPECT_EQ(ids(folderA->childProxies()), (QStringList{"document:d1", "document:d2", "document:t", "folder:b"}));
}

// Parent links come from the server and may form a ring. A walk that followed them blindly would
// not end, so these cases would hang or overflow the stack instead of failing an expectation.
TEST_F(DocumentFlagsTest, AFolderCycleInTheServersParentLinksIsWalkedOnce)
{
    const auto a = makeFolder(QStringLiteral("folder:a"));
    const auto b = inFolder(makeFolder(QStringLiteral("folder:b")), a);
    // The ring can be closed only after both entries exist, so a is changed in place here and the
    // returned entry is ignored. It happens before a is added, so that the proxy is filed with the
    // link already there.
    inFolder(a, b); // a lies in b, which lies in a
    const QGDocProxyPtr folderA = add(a);
    add(b);
    add(inFolder(makeDocument(QStringLiteral("document:x")), b));
    // The walk goes from a into b, takes x, and finds a again among b's children. It has to stop
    // there, which leaves x listed once.
    EXPECT_EQ(ids(folderA->recursiveContentIncludeDeleted(false)), QStringList{"document:x"});
    // A folder that lies in itself.
    const auto self = makeFolder(QStringLiteral("folder:s"));
    inFolder(self, self);
    const QGDocProxyPtr loop = add(self);
    add(inFolder(makeDocument(QStringLiteral("document:y")), self));
    EXPECT_EQ(ids(loop->recursiveContentIncludeDeleted(true)), QStringList{"document:y"});
    // The direct children have their own guard: the folder's parent link names the folder itself,
    // yet it may not show up as its own child, even with trashed items included.
    EXPECT_FALSE(ids(loop->childrenIncludeDeleted(true)).contains(QStringLiteral("folder:s")));
}

// This sets the limit of the cycle guard. It may stop a folder that is already on the current
// path, but not one that was merely seen before, or the second way to d would be lost.
TEST_F(DocumentFlagsTest, AFolderFiledInTwoPlacesListsItsContentOncePerPath)
{
    // a holds b and c; d is filed in both b and c and holds the document.
    const auto a = makeFolder(QStringLiteral("folder:a"));
    const auto b = inFolder(makeFolder(QStringLiteral("folder:b")), a);
    const auto c = inFolder(makeFolder(QStringLiteral("folder:c")), a);
    const auto d = inFolder(inFolder(makeFolder(QStringLiteral("folder:d")), b), c);
    const QGDocProxyPtr folderA = add(a);
    add(b);
    add(c);
    const QGDocProxyPtr folderD = add(d);
    add(inFolder(makeDocument(QStringLiteral("document:z")), d));
    // The two paths are a, b, d and a, c, d, so z is counted twice from a. A single set of visited
    // folders for the whole walk would give it once.
    EXPECT_EQ(ids(folderA->recursiveContentIncludeDeleted(false)), (QStringList{"document:z", "document:z"}));
    EXPECT_EQ(ids(folderD->recursiveContentIncludeDeleted(false)), QStringList{"document:z"});
}

TEST_F(DocumentFlagsTest, TheCachesFollowEntriesAndSkipDroppedDocuments)
{
    const QGDocProxyPtr folder = add(makeFolder(QStringLiteral("folder:f")));
    // The children are asked for while there are none, so an empty answer that was remembered
    // would show in the checks after the two documents are added.
    EXPECT_TRUE(dataLayer().childProxiesForProxy(folder).isEmpty());
    const QGDocProxyPtr child = add(inFolder(makeDocument(QStringLiteral("document:c")), folder->representedObject()));
    const QGDocProxyPtr gone = add(inFolder(makeDocument(QStringLiteral("document:g")), folder->representedObject()));
    // Adding the document has already filed it under its parent. Filing it again may neither
    // double it nor move it behind the other child, as the exact list below shows.
    dataLayer().cacheChildProxyForParents(child);
    EXPECT_EQ(dataLayer().childSelfLinksForParent(folder->representedObject()->selfLink().href()),
              (QStringList{child->representedObject()->selfLink().href(), gone->representedObject()->selfLink().href()}));
    EXPECT_EQ(dataLayer().folderProxyWithResourceID(QStringLiteral("folder:f")), folder);
    EXPECT_EQ(dataLayer().proxyWithSelfLink(child->representedObject()->selfLink().href()), child);

    // The test still holds the removed proxy through its own pointer, so its absence from the
    // children comes from the removal and not from the object having died.
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:g"));
    EXPECT_EQ(ids(dataLayer().childProxiesForProxy(folder)), QStringList{"document:c"});
    // A new entry re-files the proxy under its new links.
    auto moved = makeDocument(QStringLiteral("document:c"));
    // The new entry has the same resource ID but no parent link. If the old filing stayed, the
    // folder would go on listing a document that has left it.
    child->switchRepresentedObject(moved);
    EXPECT_TRUE(dataLayer().childProxiesForProxy(folder).isEmpty());
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("folder:f"));
    EXPECT_TRUE(dataLayer().allFolderProxies().isEmpty());
    EXPECT_FALSE(dataLayer().folderProxyWithResourceID(QStringLiteral("folder:f")));
}

// The rows cover an address inside the feed, one elsewhere, one with letters outside ASCII, two
// that begin with control characters and the bare feed with nothing behind it. The first and the
// fourth end in the same words, so mixing them up would lead one address to the other's proxy.
TEST_F(DocumentFlagsTest, AddressesOfEveryShapeAreFiledAndListedAsTheyCame)
{
    const QGDocProxyPtr folder = add(makeFolder(QStringLiteral("folder:f")));
    const QString folderAddress = folder->representedObject()->selfLink().href();
    // Everything up to and including the last slash is kept: in a/b/c the slash is at 3, so
    // left(4) gives a/b/.
    const QString feed = folderAddress.left(folderAddress.lastIndexOf(QLatin1Char('/')) + 1);
    // The caches keep most addresses shortened to a mark and what follows the
    // feed; no other address may be taken for one of those, nor come back changed.
    const QStringList addresses = {
        feed + QStringLiteral("document:a"),
        QStringLiteral("http://127.0.0.1:2/elsewhere/document:b"),
        feed + QString::fromUtf8("document:\u00e9t\u00e9"),
        QString(QChar(1)) + QStringLiteral("document:a"),
        QString(QChar(2)) + QStringLiteral("document:c"),
        feed,
    };
    QList<QGDocProxyPtr> children;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        // The entry is put together by hand because its self link has to be exactly the address of
        // the row. The resource ID comes from the index, so the documents stay distinct whatever
        // their addresses look like.
        auto entry = GDataEntryStandardDoc::documentEntry();
        entry->setResourceID(QStringLiteral("document:%1").arg(i));
        entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"), addresses.at(i)));
        children << add(inFolder(entry, folder->representedObject()));
    }
    // The whole list is compared, so both the spelling and the order of arrival have to survive
    // the way through the cache.
    EXPECT_EQ(dataLayer().childSelfLinksForParent(folderAddress), addresses);
    for (qsizetype i = 0; i < addresses.size(); ++i)
        EXPECT_EQ(dataLayer().proxyWithSelfLink(addresses.at(i)), children.at(i)) << i;
    EXPECT_EQ(ids(dataLayer().childProxiesForProxy(folder)).size(), addresses.size());
}

TEST_F(DocumentFlagsTest, ALargeFolderKeepsItsChildrenInTheOrderTheyCame)
{
    const QGDocProxyPtr folder = add(makeFolder(QStringLiteral("folder:f")));
    QStringList expected;
    QList<QGDocProxyPtr> children;
    for (int i = 0; i < 80; ++i) {
        children << add(inFolder(makeDocument(QStringLiteral("document:%1").arg(i)), folder->representedObject()));
        expected << children.last()->resourceID();
    }
    // The fixture's ids would hide the order by sorting, and would also put document:10 before
    // document:2, so the names are gathered here as they come.
    auto inOrder = [&] {
        QStringList out;
        for (const QGDocProxyPtr &child : dataLayer().childProxiesForProxy(folder))
            out << child->resourceID();
        return out;
    };
    EXPECT_EQ(inOrder(), expected);
    // Taking a new entry files a child again, at the end; a dropped one is gone.
    children.at(3)->switchRepresentedObject(inFolder(makeDocument(QStringLiteral("document:3"), QStringLiteral("New")), folder->representedObject()));
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:10"));
    expected.removeAll(QStringLiteral("document:10"));
    // With document:10 gone, 79 names are left. Number 3 stood before the gap and is still at
    // place 3; it moves to the last place, 78. The removal has to come first, because the last
    // place is worked out from the size.
    expected.move(3, expected.size() - 1);
    EXPECT_EQ(inOrder(), expected);
    EXPECT_EQ(dataLayer().childSelfLinksForParent(folder->representedObject()->selfLink().href()).size(), 79);
}

TEST_F(DocumentFlagsTest, RemovingTheLocalCopyForgetsEverySyncTrace)
{
    // The raw pointer is kept to read the recorded calls, while the unique_ptr made by the factory
    // takes over ownership. The factory may therefore run just once; a second run would give the
    // same object two owners.
    auto *manager = new RecordingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    proxy->setPersistentProperty(true, QStringLiteral("autoSync"));
    proxy->setTransferStatus(3);
    dataLayer().removePersistentPropertiesForDocumentWithID(QStringLiteral("document:a"));
    // The preparation may have called the manager as well. Clearing here leaves the calls made by
    // the removal alone.
    manager->calls.clear();

    proxy->removeFromLocalCache();
    EXPECT_EQ(proxy->transferStatus(), 0);
    EXPECT_TRUE(dataLayer().runningTransfersQueue().isEmpty());
    const QString path = QStringLiteral("/document:a/Plan.pdf");
    // The order is part of the check: transfers and the sync pair go first, then the provider's
    // record, and the file itself comes last.
    EXPECT_EQ(manager->calls, (QStringList{QStringLiteral("removeTransfers ") + path, QStringLiteral("removePair ") + path,
                                           QStringLiteral("removeFromProvider document:a"), QStringLiteral("removeLibraryFile ") + path}));
    // A fresh dictionary of the store, the sync option back to the policy's.
    EXPECT_EQ(proxy->persistentProperties(), dataLayer().persistentPropertiesStore().dictionaryForResourceID(QStringLiteral("document:a"), false));
    // Both conversions also turn a missing value into 0 or false, so the checks accept a property
    // that was removed as well as one that was set back.
    EXPECT_EQ(proxy->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 0);
    EXPECT_FALSE(proxy->persistentPropertyForKey(QStringLiteral("autoSync")).toBool());
}

// A switch has three steps in a fixed order: the proxy is told beforehand, the setting changes,
// and the proxy is told again. The first call can still file the date under the old format, and
// the last one picks the date for the new format.
TEST_F(DocumentFlagsTest, ASwitchOfTheCacheFormatKeepsTheSyncedDatePerFormat)
{
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    const QDateTime pdfDate(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    proxy->setSyncedUpdatedDate(pdfDate);
    proxy->localCacheFormatWillChange(QStringLiteral("pdf"), QStringLiteral("html"));
    UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("html"));
    proxy->localCacheFormatDidChange(QStringLiteral("pdf"), QStringLiteral("html"));
    // Never synced as html: from the distant past.
    EXPECT_LT(proxy->syncedUpdatedDate(), QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));

    // Back to pdf while the pdf copy is still there: its date returns.
    proxy->localCacheFormatWillChange(QStringLiteral("html"), QStringLiteral("pdf"));
    UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("pdf"));
    // The file is made between the change of the setting and the second notice. The path is asked
    // for under the pdf setting, and the copy has to be there when the proxy decides whether the
    // old date still holds. An empty file will do.
    QDir().mkpath(QFileInfo(proxy->localPath()).absolutePath());
    QFile local(proxy->localPath());
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    proxy->localCacheFormatDidChange(QStringLiteral("html"), QStringLiteral("pdf"));
    EXPECT_EQ(proxy->syncedUpdatedDate(), pdfDate);
    EXPECT_TRUE(proxy->syncedUpdatedDatesForCacheFormats().contains(QStringLiteral("html")));
}

TEST_F(DocumentFlagsTest, FlagsAndTheirChangeNotices)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    QStringList keys;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::valueChanged, &context, [&keys](const QString &key) { keys << key; });
    int names = 0;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::nameChanged, &context, [&] { ++names; });
    // The second entry has the same resource ID, so this is an update of the same document. Title,
    // star, ETag and viewing date differ at once, yet the name notice may come one time only.
    auto renamed = makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan 2"));
    renamed->setIsStarred(true);
    renamed->setETag(QStringLiteral("\"e2\""));
    renamed->setLastViewed(QDateTime::currentDateTimeUtc());
    proxy->switchRepresentedObject(renamed);
    EXPECT_EQ(names, 1);
    // The list also has keys whose value stays the same, such as isHidden and isDeleted. Replacing
    // the entry announces them regardless, so a listener cannot take a notice as proof of a
    // changed value.
    for (const char *key : {"isStarred", "isHidden", "isDeleted", "isShared", "wasViewedByMeOnline", "canEditName", "lastETag"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(proxy->isStarred());
    EXPECT_TRUE(proxy->wasViewedByMeOnline());
    EXPECT_EQ(proxy->name(), QStringLiteral("Plan 2"));

    // The keys gathered from the entry switch are dropped, so that the two notices checked next
    // must come from the setters.
    keys.clear();
    proxy->setWasViewedByMeLocally(true);
    proxy->setIsRootFolderProxy(true);
    EXPECT_TRUE(keys.contains(QStringLiteral("wasViewedByMeLocally")));
    EXPECT_TRUE(keys.contains(QStringLiteral("isRootFolderProxy")));
    EXPECT_TRUE(proxy->wasViewedByMeLocally() && proxy->isRootFolderProxy());
}

} // namespace

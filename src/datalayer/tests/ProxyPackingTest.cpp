// The packed proxy: a document crosses to the mirror with its entry, transfer
// state, error and persistent properties; a peer's damaged dictionary gives a
// proxy the mirror ignores, and the mirror's store is never written.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEntryExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

namespace {

// The two hrefs differ only in the last letter, so a case can name one parent, the other, or both,
// and a mix-up between them shows.
const QString kFolderLink = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/folder:f");
const QString kOtherFolderLink = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/folder:g");

// Collects the hrefs in the order the entry lists its parent links. Comparing the result with a
// case's list therefore checks count and order as well as content, and an entry without parents
// gives an empty list.
QStringList parentLinks(const GDataEntryDocBase &entry)
{
    QStringList links;
    for (const GDataLink &link : entry.parentLinks())
        links << link.href();
    return links;
}

// The receiving side of the engine connection: a new proxy with the packed
// properties and persistent properties, as the mirror takes an added document.
QGDocProxyPtr unpack(const QVariantMap &packed)
{
    // The proxy must exist before the other two calls. This first step brings only the entry and
    // the identifiers, while transfer state, error and persistent properties are filled in from
    // the same map afterwards. A packed error also needs a receiving proxy to name.
    const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(packed);
    unpacked->setPropertiesFromPackedDictionary(packed);
    unpacked->setPersistentPropertiesFromPackedDictionary(packed);
    return unpacked;
}

// For each entry class this builds a sender with known values, packs it, unpacks the map into a
// second proxy and compares the two sides field by field. Nothing but the packed map passes from
// one to the other.
TEST(ProxyPackingTest, EveryEntryClassCrossesWithItsEntryTransferStateErrorAndPersistentProperties)
{
    struct Case {
        const char *className;
        GDataEntryDocBasePtr entry;
        // Points at the type_info of the exact class expected on the mirror. Such objects last as
        // long as the program, so keeping their address is fine.
        const std::type_info *type;
        bool starred, hidden, deleted;
        QStringList parents;
    };
    // Flags and parents vary from row to row so that a lost or swapped value cannot hide behind a
    // default. Starred stands alone in the first row, hidden in the second and deleted in the
    // third; the PDF row has none of them and the file row has all three.
    const QList<Case> cases = {
        {"GDataEntryStandardDoc", GDataEntryStandardDoc::documentEntry(), &typeid(GDataEntryStandardDoc), true, false, false, {kFolderLink}},
        {"GDataEntrySpreadsheetDoc", GDataEntrySpreadsheetDoc::documentEntry(), &typeid(GDataEntrySpreadsheetDoc), false, true, false, {}},
        {"GDataEntryPresentationDoc", GDataEntryPresentationDoc::documentEntry(), &typeid(GDataEntryPresentationDoc), false, false, true,
         {kFolderLink, kOtherFolderLink}},
        {"GDataEntryFolderDoc", GDataEntryFolderDoc::documentEntry(), &typeid(GDataEntryFolderDoc), true, true, false, {kOtherFolderLink}},
        {"GDataEntryPDFDoc", GDataEntryPDFDoc::documentEntry(), &typeid(GDataEntryPDFDoc), false, false, false, {}},
        {"GDataEntryFileDoc", GDataEntryFileDoc::documentEntry(), &typeid(GDataEntryFileDoc), true, true, true, {kFolderLink}},
    };
    const QDateTime syncing(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        // The index grows before it is used, so the IDs run from item:1 to item:6 and no two cases
        // share one.
        const QString resourceID = QStringLiteral("item:%1").arg(++index);
        // The const covers the pointer only. The setters below change the very entry that the case
        // holds, which is why the later comparisons can read the expected title from it.
        const GDataEntryDocBasePtr entry = c.entry;
        entry->setResourceID(resourceID);
        entry->setTitleWithString(QStringLiteral("Title ") + QString::fromLatin1(c.className));
        entry->setIsStarred(c.starred);
        entry->setIsHidden(c.hidden);
        entry->setIsDeleted(c.deleted);
        for (const QString &parent : c.parents)
            entry->addLink(GDataLink(kGDataLinkRelParent, QStringLiteral("application/atom+xml"), parent));

        const QGDocProxyPtr sender = QGDataEntryDocBaseProxy::create();
        sender->setResourceID(resourceID);
        sender->switchRepresentedObject(entry);
        sender->setTransferStatus(QGDataEntryDocBaseProxy::UploadError);
        // 0.375 is 3/8, which a double holds exactly, so the crossing has no rounding to hide
        // behind.
        sender->setTransferProgress(0.375);
        sender->setSyncingUpdatedDate(syncing);
        sender->setActivityID(QStringLiteral("activity-") + resourceID);
        // Wraps a server error in a second one that carries the message and the failing proxy. The
        // checks on the mirror expect both layers: domain, code 403 and the server's string from
        // the inner error, message and level 1 from the outer. The error holds a pointer to the
        // sender, which in turn holds the error, so the two keep each other alive until the error
        // is cleared.
        sender->setTransferError(QCError::errorWithError(
            QCError(kGDataServiceErrorDomain, 403, {{kGDataServerErrorStringKey, QStringLiteral("QUOTAEXCEEDED")}}),
            QCError::userInfoWithMessage(QStringLiteral("File transfer failed."), QVariant::fromValue(sender)), 1));
        // The quotation marks inside the ETag belong to its value and have to survive the crossing
        // too.
        const QVariantMap persistent = {{QStringLiteral("syncOption"), 2u},
                                        {QStringLiteral("syncedUpdatedDate"), syncing},
                                        {QStringLiteral("lastETag"), QStringLiteral("\"e7\"")}};
        sender->setPersistentProperties(QGPropertyDictionaryPtr::create(persistent));

        const QVariantMap packed = sender->packToDictionary();
        EXPECT_EQ(packed.value(QStringLiteral("representedObjectClass")).toString(), QString::fromLatin1(c.className));
        const QGDocProxyPtr mirror = unpack(packed);

        const GDataEntryDocBasePtr copy = mirror->representedObject();
        // The lines below dereference the copy, so a missing entry ends the test here instead of
        // crashing it.
        ASSERT_TRUE(copy);
        // Compares pointers, not contents: the mirror must have built an entry of its own rather
        // than share the sender's.
        EXPECT_NE(copy, entry);
        // typeid needs an expression of the object's type to report the class actually made;
        // applied to the smart pointer it would describe the pointer. The equality test then
        // rejects a base class or a sibling, which a cast to the base would let through.
        const GDataEntryDocBase &made = *copy;
        EXPECT_TRUE(typeid(made) == *c.type) << typeid(made).name();
        EXPECT_EQ(QGEntryExtensions::proxy(*copy), mirror.data());
        EXPECT_EQ(copy->title(), entry->title());
        EXPECT_EQ(copy->resourceID(), resourceID);
        EXPECT_EQ(mirror->resourceID(), resourceID);
        EXPECT_EQ(mirror->isStarred(), c.starred);
        EXPECT_EQ(mirror->isHidden(), c.hidden);
        EXPECT_EQ(mirror->isDeleted(), c.deleted);
        EXPECT_EQ(parentLinks(*copy), c.parents);

        EXPECT_EQ(mirror->transferStatus(), QGDataEntryDocBaseProxy::UploadError);
        EXPECT_DOUBLE_EQ(mirror->transferProgress(), 0.375);
        EXPECT_EQ(mirror->syncingUpdatedDate(), syncing);
        EXPECT_EQ(mirror->activityID(), QStringLiteral("activity-") + resourceID);
        const QCError error = mirror->transferError();
        EXPECT_EQ(error.domain(), kGDataServiceErrorDomain);
        EXPECT_EQ(error.code(), 403);
        EXPECT_EQ(error.errorLevel(), 1);
        EXPECT_EQ(error.message(), QStringLiteral("File transfer failed."));
        EXPECT_EQ(error.userInfo().value(kGDataServerErrorStringKey).toString(), QStringLiteral("QUOTAEXCEEDED"));
        // The error names the mirror's own proxy, never the sender's.
        EXPECT_EQ(error.item().value<QGDocProxyPtr>(), mirror);

        ASSERT_TRUE(mirror->persistentProperties());
        // Compares the whole map, so an extra key fails as surely as a missing one.
        EXPECT_EQ(mirror->persistentProperties()->toVariantMap(), persistent);
        // A copy: the mirror's writes stay on the mirror.
        mirror->setPersistentProperty(0u, QStringLiteral("syncOption"));
        // If both sides shared one dictionary, this would read the 0 just written through the
        // mirror instead of 2.
        EXPECT_EQ(sender->persistentPropertyForKey(QStringLiteral("syncOption")).toUInt(), 2u);
        // The error keeps the proxies alive; let them go.
        sender->setTransferError(QCError());
        mirror->setTransferError(QCError());
    }
}

// The proxy the mirror makes of a packed form, read as it came or, as the
// mirror's batch reader hands it over, with its entry read ahead on a thread
// of its own.
QGDocProxyPtr fromPacked(QVariantMap packed, bool readAhead)
{
    if (readAhead) {
        // The lambda captures this function's own copy of the map by reference. Whatever the
        // reader changes in it is seen by the call below, and the caller's map stays as it was.
        std::thread reader([&packed] { QGDataEntryDocBaseProxy::readPackedEntryAhead(packed); });
        // The join has to come before the map is used again, because it is the only thing that
        // orders the two threads' access. Destroying a thread that was not joined would also
        // terminate the program.
        reader.join();
    }
    return QGDataEntryDocBaseProxy::fromPackedDictionary(packed);
}

// Both ways of reading must reach the same result, so each check runs once on the map as packed
// and once after the read on another thread.
TEST(ProxyPackingTest, TheNamedClassIsMadeAndAnUnknownNameTakesTheClassOfTheKind)
{
    const QGDocProxyPtr sender = QGDataEntryDocBaseProxy::create();
    auto sent = GDataEntrySpreadsheetDoc::documentEntry();
    sent->setResourceID(QStringLiteral("spreadsheet:s"));
    // The ampersand and angle brackets have to be escaped in XML, so an equal title on the far
    // side shows that escaping and unescaping match.
    sent->setTitleWithString(QStringLiteral("Sums & <totals>"));
    sender->switchRepresentedObject(sent);
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "read as it came");
        // Packed anew for each way of reading, so the class names written in the first pass do not
        // leak into the second.
        QVariantMap packed = sender->packToDictionary();
        packed.insert(QStringLiteral("representedObjectClass"), QStringLiteral("GDataEntryPDFDoc"));
        // The name wins over the content: the entry data describes a spreadsheet, yet a PDF entry
        // is made because that class is named.
        EXPECT_TRUE(std::dynamic_pointer_cast<GDataEntryPDFDoc>(fromPacked(packed, readAhead)->representedObject()));
        // Three names that lead to no class: a text naming none of the entry classes, a number,
        // and an invalid value stored under a key that is still present. Each falls back to the
        // spreadsheet class.
        for (const QVariant &name : {QVariant(QStringLiteral("NSObject")), QVariant(7), QVariant()}) {
            SCOPED_TRACE(name.toString().toStdString());
            packed.insert(QStringLiteral("representedObjectClass"), name);
            const QGDocProxyPtr mirror = fromPacked(packed, readAhead);
            const auto entry = std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(mirror->representedObject());
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->title(), sent->title());
            // Equal XML is stricter than equal fields, since it also covers content this test does
            // not read by name.
            EXPECT_EQ(entry->XMLData(), sent->XMLData());
            EXPECT_EQ(entry->resourceID(), QStringLiteral("spreadsheet:s"));
            // Linked back to the proxy that holds it, whichever thread read it.
            EXPECT_EQ(QGEntryExtensions::proxy(*entry), mirror.data());
        }
    }
}

TEST(ProxyPackingTest, ADamagedDictionaryGivesAProxyWithoutEntryOrIdentifiers)
{
    // These values are well formed, so when they are missing from the proxy below, the reason is
    // the unreadable entry and not the identifiers themselves.
    const QVariantMap identifiers = {{QStringLiteral("resourceID"), QStringLiteral("document:a")},
                                     {QStringLiteral("activityID"), QStringLiteral("activity-1")},
                                     {QStringLiteral("representedObjectClass"), QStringLiteral("GDataEntryStandardDoc")}};
    struct Case {
        const char *name;
        QVariant representedObject;
    };
    // Each row fails in its own way. Chopping 20 bytes leaves the closing tag incomplete; the
    // garbage gives its length of 10 because its leading zero byte would otherwise end the literal
    // at once; the feed is well-formed XML with the wrong root. The text row holds the same XML
    // that is accepted as bytes, so only its type is at fault.
    const QList<Case> cases = {
        {"absent", QVariant()},
        {"empty", QByteArray()},
        {"cut short", makeDocument(QStringLiteral("document:a"))->XMLData().chopped(20)},
        {"not XML", QByteArray("\x00\xff garbage", 10)},
        {"a feed, not an entry", QByteArray("<feed xmlns='http://www.w3.org/2005/Atom'/>")},
        {"text instead of data", QString::fromUtf8(makeDocument(QStringLiteral("document:a"))->XMLData())},
        {"a number", 42},
    };
    for (const bool readAhead : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(readAhead ? "read ahead" : "read as it came");
            QVariantMap packed = identifiers;
            // An invalid value stands for a key left out altogether. The empty byte array is a
            // valid value and does go into the map, which keeps "absent" and "empty" apart.
            if (c.representedObject.isValid())
                packed.insert(QStringLiteral("representedObject"), c.representedObject);
            const QGDocProxyPtr mirror = fromPacked(packed, readAhead);
            // Damage never shows as a null pointer: the caller gets a proxy and has to look for
            // the missing entry instead.
            ASSERT_TRUE(mirror);
            EXPECT_FALSE(mirror->representedObject());
            EXPECT_TRUE(mirror->resourceID().isEmpty());
            EXPECT_TRUE(mirror->activityID().isEmpty());
        }
    }

    // Identifiers of the wrong type count as absent; the entry still comes.
    const QVariantMap wrongIdentifiers = {{QStringLiteral("representedObject"), makeDocument(QStringLiteral("document:a"))->XMLData()},
                                          {QStringLiteral("resourceID"), 5},
                                          {QStringLiteral("activityID"), QVariantList{QStringLiteral("activity-1")}}};
    const QGDocProxyPtr mirror = QGDataEntryDocBaseProxy::fromPackedDictionary(wrongIdentifiers);
    EXPECT_TRUE(mirror->representedObject());
    // The entry was made for document:a, yet the proxy's identifier stays empty. It is taken from
    // its own key in the map and not filled in from the entry.
    EXPECT_TRUE(mirror->resourceID().isEmpty());
    EXPECT_TRUE(mirror->activityID().isEmpty());
}

// Each case starts from a proxy full of values, applies a map with one or more unusable entries
// and expects defaults throughout, except for the error. Keys that a case does not mention are
// absent, so each row tests that as well.
TEST(ProxyPackingTest, PropertiesOfTheWrongTypeCountAsAbsent)
{
    const QCError kept(NSURLErrorDomain, -1009, {}, 1);
    struct Case {
        const char *name;
        QVariantMap packed;
    };
    // NaN answers false to every ordered comparison, so a check that only rejects values below 0
    // or above 1 would let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // What counts is the stored type, not whether it could be converted: "3", "0.5" and true would
    // all turn into numbers, yet they are refused. The value 1e30 lies far beyond the 64-bit range
    // of about 1.8e19, and casting such a double to an integer is undefined in C++, so the range
    // has to be checked before any cast.
    const QList<Case> cases = {
        {"absent", {}},
        {"texts", {{"transferStatus", "3"}, {"transferProgress", "0.5"}, {"syncingUpdatedDate", "2026-01-01"}, {"activityID", 7}}},
        {"a negative status and an endless progress", {{"transferStatus", -3}, {"transferProgress", std::numeric_limits<double>::infinity()}}},
        {"a status beyond the known ones", {{"transferStatus", 42u}, {"transferProgress", nan}}},
        {"a fractional status and a boolean progress", {{"transferStatus", 2.5}, {"transferProgress", true}}},
        {"a status beyond 64 bits", {{"transferStatus", 1e30}}},
        {"an error that is no dictionary", {{"transferError", "failed"}}},
        {"an error without a domain", {{"transferError", QVariantMap{{"code", 404}, {"message", "gone"}}}}},
        {"persistent properties that are no dictionary", {{"persistentProperties", QVariantList{1, 2}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QGDocProxyPtr mirror = QGDataEntryDocBaseProxy::create();
        // The values set here all differ from the defaults, so a default read after the unpacking
        // proves a reset and not an untouched property.
        mirror->setTransferStatus(QGDataEntryDocBaseProxy::Downloading);
        mirror->setTransferProgress(0.5);
        mirror->setSyncingUpdatedDate(QDateTime::currentDateTimeUtc());
        mirror->setActivityID(QStringLiteral("activity-1"));
        mirror->setTransferError(kept);
        mirror->setPersistentProperties(QGPropertyDictionaryPtr::create(QVariantMap{{QStringLiteral("syncOption"), 2u}}));

        mirror->setPropertiesFromPackedDictionary(c.packed);
        mirror->setPersistentPropertiesFromPackedDictionary(c.packed);
        EXPECT_EQ(mirror->transferStatus(), QGDataEntryDocBaseProxy::NotSynced);
        EXPECT_EQ(mirror->transferProgress(), 0.0);
        EXPECT_FALSE(mirror->syncingUpdatedDate().isValid());
        // Null is stricter than empty: the old identifier is dropped, not replaced by an empty
        // text.
        EXPECT_TRUE(mirror->activityID().isNull());
        // Without a readable error the one there stays.
        EXPECT_EQ(mirror->transferError(), kept);
        ASSERT_TRUE(mirror->persistentProperties());
        // The dictionary is there but holds nothing, so the earlier syncOption of 2 has been
        // replaced and not merged with what came in.
        EXPECT_TRUE(mirror->persistentProperties()->isEmpty());
        // The status left the transfer lists with it.
        EXPECT_FALSE(QGDataLayer::sharedDataLayer().isInRunningInTransfersQueue(mirror));
    }
}

TEST(ProxyPackingTest, APackedErrorReplacesTheOneThereAndNamesTheReceiver)
{
    const QGDocProxyPtr sender = QGDataEntryDocBaseProxy::create();
    // This error has no user info and so names no proxy. The item found on the mirror must have
    // been added on the way.
    sender->setTransferError(QCError(NSURLErrorDomain, -1001, {}, 0));
    const QGDocProxyPtr mirror = QGDataEntryDocBaseProxy::create();
    // Differs from the sender's error in both code and level, so the checks below can tell a full
    // replacement from a partial one.
    mirror->setTransferError(QCError(NSURLErrorDomain, -1009, {}, 1));
    int notices = 0;
    QObject context; // the observation ends with the test
    // Registered after the mirror's first error was set, so that change is not counted. Naming the
    // mirror as the object keeps out notices about the sender's errors.
    NotificationCenter::defaultCenter().addObserver(&context, QGDataEntryDocBaseProxyTransferErrorChangedNotification, mirror.data(),
                                                    [&notices](const Notification &) { ++notices; });

    mirror->setPropertiesFromPackedDictionary(sender->packToDictionary());
    EXPECT_EQ(mirror->transferError().code(), -1001);
    EXPECT_EQ(mirror->transferError().errorLevel(), 0);
    EXPECT_EQ(mirror->transferError().item().value<QGDocProxyPtr>(), mirror);
    // Exactly one notice: the old error is replaced in a single step, not cleared first and then
    // set.
    EXPECT_EQ(notices, 1);

    // The error cleared on the sender's side crosses as no key: the mirror's stays.
    sender->setTransferError(QCError());
    // The packed form cannot tell an error that was cleared from one that was never set, so
    // unpacking alone does not remove an error from the mirror.
    EXPECT_FALSE(sender->packToDictionary().contains(QStringLiteral("transferError")));
    mirror->setPropertiesFromPackedDictionary(sender->packToDictionary());
    EXPECT_EQ(mirror->transferError().code(), -1001);
    EXPECT_EQ(notices, 1);
    // The mirror's error points back at the mirror; clearing it breaks that loop so the proxy can
    // be freed.
    mirror->setTransferError(QCError());
}

TEST(ProxyPackingTest, PackingReadsTheStateWithoutStoringAndLeavesOutWhatIsNotThere)
{
    // The source is shared by the whole process and outlives the test, so each test that depends
    // on an account, or on having none, sets it for itself.
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    const QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    QVariantMap packed = proxy->packToDictionary();
    // A QVariantMap sorts its keys, which makes the order of this list fixed. A bare proxy packs
    // these two keys and nothing for the entry, identifiers, error or persistent properties it
    // lacks.
    EXPECT_EQ(packed.keys(), (QStringList{QStringLiteral("transferProgress"), QStringLiteral("transferStatus")}));
    EXPECT_EQ(packed.value(QStringLiteral("transferStatus")), QVariant(0u));
    EXPECT_EQ(packed.value(QStringLiteral("transferProgress")), QVariant(0.0));

    // A document with a local copy and no progress stored reads as done.
    proxy->setResourceID(QStringLiteral("document:a"));
    proxy->switchRepresentedObject(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    const QString local = proxy->localPath();
    ASSERT_FALSE(local.isEmpty());
    // mkpath also succeeds when the directory already exists, so a second run does not fail here.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(local).absolutePath()));
    QFile file(local);
    // Opening for writing is enough to create the file. It stays at zero length, so the progress
    // below rests on the file being there and not on its content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    packed = proxy->packToDictionary();
    // The same proxy packed 0.0 before the file existed; the 1.0 is worked out while packing.
    EXPECT_EQ(packed.value(QStringLiteral("transferProgress")), QVariant(1.0));
    // The property store still has neither key after two packings. Had the 1.0 been written back,
    // it would no longer be possible to tell a stored progress from one derived from the local
    // file.
    EXPECT_FALSE(proxy->propertyForKey(QStringLiteral("transferProgress")).isValid());
    EXPECT_FALSE(proxy->propertyForKey(QStringLiteral("transferStatus")).isValid());
}

TEST(ProxyPackingTest, AValueWaitingForTheDocumentsDictionaryIsPacked)
{
    // No account: the document has no dictionary, as during a new library's first refresh.
    QGDataLayer::setAccountNameSource(nullptr);
    const QGDocProxyPtr folder = QGDataEntryDocBaseProxy::create();
    folder->setResourceID(QStringLiteral("folder:top"));
    // The test means something only without a dictionary; with one, the next call would have a
    // place to store the value and nothing would be waiting.
    ASSERT_FALSE(folder->persistentProperties());
    folder->setIsRootFolderProxy(true);
    const QVariantMap packed = folder->packToDictionary();
    // A key missing at any step of this chain yields an empty map or an invalid value, which reads
    // as false, so the check fails without crashing.
    EXPECT_TRUE(packed.value(QStringLiteral("persistentProperties")).toMap().value(QStringLiteral("isRootFolderProxy")).toBool());
}

TEST(ProxyPackingTest, TheMirrorTakesThePackedPersistentPropertiesAndLeavesTheStoreAlone)
{
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    QGPersistentPropertiesStore &store = QGDataLayer::sharedDataLayer().persistentPropertiesStore();
    // The store is shared with other tests, and the checks below compare its full list of IDs, so
    // anything left behind has to go first.
    store.makeEmpty();
    // Three different values show who wrote what: 1 in the store, 2 in the packed map and 0
    // written later through the mirror.
    store.setDictionary(QStringLiteral("document:a"), {{QStringLiteral("syncOption"), 1u}});

    // The first ID has a dictionary in the store, which the mirror might wrongly adopt; the second
    // has none, so a wrongly created one would show up in the list of IDs.
    for (const QString &resourceID : {QStringLiteral("document:a"), QStringLiteral("document:new")}) {
        SCOPED_TRACE(resourceID.toStdString());
        const QVariantMap packed = {{QStringLiteral("representedObject"), makeDocument(resourceID)->XMLData()},
                                    {QStringLiteral("resourceID"), resourceID},
                                    {QStringLiteral("persistentProperties"), QVariantMap{{QStringLiteral("syncOption"), 2u}}}};
        const QGDocProxyPtr mirror = QGDataEntryDocBaseProxy::fromPackedDictionary(packed);
        EXPECT_EQ(mirror->resourceID(), resourceID);
        // Taking the identifier neither made nor took a dictionary of the store.
        EXPECT_EQ(store.resourceIDs(), QStringList{QStringLiteral("document:a")});
        // Null even for document:a, although an account is set and the store holds a dictionary
        // for that ID.
        EXPECT_FALSE(mirror->persistentProperties());

        mirror->setPersistentPropertiesFromPackedDictionary(packed);
        EXPECT_EQ(mirror->persistentPropertyForKey(QStringLiteral("syncOption")).toUInt(), 2u);
        mirror->setPersistentProperty(0u, QStringLiteral("syncOption"));
        // Still 1, so neither the packed 2 nor the mirror's 0 has reached the store.
        EXPECT_EQ(store.dictionaryForResourceID(QStringLiteral("document:a"), false)->value(QStringLiteral("syncOption")).toUInt(), 1u);
        // Checked again after the write, since a dictionary could also be created at that point
        // and not only when the identifier is taken.
        EXPECT_EQ(store.resourceIDs(), QStringList{QStringLiteral("document:a")});
    }
}

} // namespace

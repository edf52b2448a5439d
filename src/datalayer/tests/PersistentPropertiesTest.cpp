// The persistent-properties store: shared dictionaries, save and load,
// damaged files, wrong types, the periodic save and the import of the
// per-document files of older versions.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGPropertyDictionary.h"
#include "foundation/QCLogger.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Shared by the tests that go through QGDataLayer. They work on the one shared data layer and on
// real files under its library root, and the damaged-file tests write the store file themselves
// before they load it.
class PersistentPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library root is empty without an account name, as NoAccountMeansNoDictionary checks,
        // so the name must be in place before a test asks for a path or makes a proxy.
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    }
    QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    // Gives the proxy and its entry the same identifier and files the proxy with the shared data
    // layer. The layer then holds it as well, so it can be looked up by that identifier after the
    // caller's pointer is gone.
    QGDocProxyPtr makeProxy(const QString &resourceID)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(makeDocument(resourceID));
        dataLayer().addDocProxy(proxy);
        return proxy;
    }
    QString storePath() { return dataLayer().persistentPropertiesPath(); }
    // Writes the bytes as they are, so a test can leave content that PropertyList::writeFile would
    // not produce. A failed ASSERT here ends this helper alone; the calling test goes on.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(PersistentPropertiesTest, AProxyWritesIntoTheStoresOwnDictionary)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    ASSERT_TRUE(proxy->persistentProperties());
    // The pointers are compared, not the contents: proxy and store must hold the same object, or a
    // later write through one would be missed by the other.
    EXPECT_EQ(proxy->persistentProperties(), dataLayer().persistentPropertiesForDocument(proxy.data()));
    proxy->setPreferredFormat(QStringLiteral("txt"));
    // Read from the store without a save in between, so the value can be there only if the proxy
    // wrote straight into the store's dictionary.
    EXPECT_EQ(dataLayer().persistentPropertiesStore().toVariantMap().value(QStringLiteral("document:a")).toMap().value(QStringLiteral("preferredFormat")),
              QStringLiteral("txt"));

    // Changing the identifier switches to the other document's state.
    proxy->setResourceID(QStringLiteral("document:b"));
    // Nothing was stored for document:b. A txt here would mean that the proxy still reads the
    // dictionary of document:a.
    EXPECT_TRUE(proxy->persistentPropertyForKey(QStringLiteral("preferredFormat")).isNull());
}

TEST(PropertyDictionaryObserversTest, HearChangesInTheOrderTheyCameWhicheverOfThemLeaves)
{
    QGPropertyDictionary dictionary;
    QStringList heard;
    // Used for their addresses alone: an observer is added and removed by its owner's pointer, and
    // the numbers are not read.
    const int owners[4] = {};
    auto observe = [&](int index) {
        dictionary.addObserver(&owners[index], [&heard, index](const QString &key) { heard << QString::number(index) + key; });
    };
    // Sets one key and returns who heard it, in order. The list has just been emptied, so the
    // value is the dictionary's count, 0 for a and 1 for b. Each call must name a key the
    // dictionary does not hold yet: an equal value would not be announced. The result is read
    // right after setValue(), so observers have to be told within that call.
    auto change = [&](const QString &key) {
        heard.clear();
        dictionary.setValue(key, heard.size() + dictionary.count());
        return heard.join(QLatin1Char(' '));
    };
    for (int index = 0; index < 3; ++index)
        observe(index);
    EXPECT_EQ(change(QStringLiteral("a")), QStringLiteral("0a 1a 2a"));
    // The first leaving hands its place on; the one after it comes next.
    dictionary.removeObserver(&owners[0]);
    EXPECT_EQ(change(QStringLiteral("b")), QStringLiteral("1b 2b"));
    // Observer 3 joins at the end before 2 leaves from the middle, so 1 and 3 are left and must
    // still be told in that order.
    observe(3);
    dictionary.removeObserver(&owners[2]);
    EXPECT_EQ(change(QStringLiteral("c")), QStringLiteral("1c 3c"));
    dictionary.removeObserver(&owners[1]);
    dictionary.removeObserver(&owners[3]);
    // With no observers left the list stays empty and joins to an empty string.
    EXPECT_EQ(change(QStringLiteral("d")), QString());
    // An observer that leaves while it is told is told once; the rest still are.
    dictionary.addObserver(&owners[0], [&](const QString &key) {
        // The note is taken before the removal, so the lambda uses nothing it captured once it is
        // off the list.
        heard << QStringLiteral("0") + key;
        dictionary.removeObserver(&owners[0]);
    });
    // Owner 0 was added again while the list was empty and so is first once more, with 1 and 2
    // behind it. They show whether a removal in the middle of an announcement makes the dictionary
    // skip a neighbour.
    observe(1);
    observe(2);
    EXPECT_EQ(change(QStringLiteral("e")), QStringLiteral("0e 1e 2e"));
    EXPECT_EQ(change(QStringLiteral("f")), QStringLiteral("1f 2f"));
}

// The dictionary keeps its keys as a map does, and announces a key only when
// its value changed; each step is checked against a QVariantMap.
TEST(PropertyDictionaryObserversTest, KeepsKeysAndValuesAsAMapDoes)
{
    const QString a = QStringLiteral("a"), m = QStringLiteral("m"), z = QStringLiteral("z"), lastETag = QStringLiteral("lastETag");
    // One call of setValue() and whether observers should hear of it. An invalid value stands for
    // a removal, as it does for setValue() itself.
    struct Step {
        QString key;
        QVariant value; // invalid: removed
        bool announced;
    };
    // The keys arrive as m, z, a, lastETag, while a map lists them as a, lastETag, m, z, so a
    // dictionary that kept the order of arrival would fail. Later steps remove a key twice, remove
    // one that was not there, and bring a removed one back.
    const Step steps[] = {
        {m, 1, true},
        {z, QStringLiteral("last"), true},
        {a, true, true},
        {lastETag, QStringLiteral("\"e1\""), true},
        {m, qint64(1), false}, // the same number, read back 64 bits wide
        {m, 2, true},
        {a, QVariant(), true},
        {a, QVariant(), false},
        {QStringLiteral("absent"), QVariant(), false},
        {a, QStringLiteral("back"), true},
        {z, QVariant(), true},
        {lastETag, QStringLiteral("\"e1\""), false},
    };
    QGPropertyDictionary dictionary;
    QVariantMap expected;
    QStringList heard;
    dictionary.addObserver(&heard, [&heard](const QString &key) { heard << key; });
    for (const Step &step : steps) {
        SCOPED_TRACE(step.key.toStdString() + " " + step.value.toString().toStdString());
        heard.clear();
        dictionary.setValue(step.key, step.value);
        // A valid value that is not announced must be one the map holds already, so the map is
        // left alone. QVariant compares int 1 and qint64 1 by value, so the comparison of the maps
        // would not tell which one was kept; the empty list of heard keys shows that the set
        // counted as no change.
        if (step.value.isValid()) {
            if (!step.announced)
                ASSERT_TRUE(expected.contains(step.key));
            else
                expected.insert(step.key, step.value);
        } else {
            expected.remove(step.key);
        }
        EXPECT_EQ(heard, step.announced ? QStringList{step.key} : QStringList());
        EXPECT_EQ(dictionary.toVariantMap(), expected);
        EXPECT_EQ(dictionary.keys(), expected.keys());
        EXPECT_EQ(dictionary.count(), expected.size());
        EXPECT_EQ(dictionary.contains(step.key), expected.contains(step.key));
        // For a key just removed both sides give an invalid QVariant, so a missing key reads the
        // same from the dictionary as from the map.
        EXPECT_EQ(dictionary.value(step.key), expected.value(step.key));
    }

    // Replacing every value announces the keys that changed, came or went.
    heard.clear();
    // The steps leave a as "back", lastETag as "e1" in its quotes, and m as 2. Against that, a
    // stays equal and is not announced, m goes from 2 to 3, lastETag goes and new comes: three
    // announcements.
    const QVariantMap replacement{{a, QStringLiteral("back")}, {m, 3}, {QStringLiteral("new"), false}};
    dictionary.replaceAll(replacement);
    // Sorted because the test does not fix the order in which replaceAll() announces its keys.
    heard.sort();
    EXPECT_EQ(heard, (QStringList{lastETag, m, QStringLiteral("new")}));
    EXPECT_EQ(dictionary.toVariantMap(), replacement);
    EXPECT_EQ(QGPropertyDictionary(replacement).keys(), replacement.keys());
}

// Every dictionary keeps a key's text once between them, however the key
// came (a string of its own, gone once the value is in; a map's key).
TEST(PropertyDictionaryObserversTest, DictionariesShareTheTextOfEachKey)
{
    std::vector<std::unique_ptr<QGPropertyDictionary>> dictionaries;
    for (int i = 0; i < 3; ++i) {
        // One key enters through the constructor's map and the other through setValue(), so both
        // ways in have to lead to the shared text.
        auto dictionary = std::make_unique<QGPropertyDictionary>(QVariantMap{{QStringLiteral("initialSize"), i}});
        // fromLatin1() builds a separate string on each pass, and it is gone after the statement.
        // A literal's static data could be shared without the dictionary doing anything for it.
        dictionary->setValue(QString::fromLatin1("lastETag"), QStringLiteral("\"e%1\"").arg(i));
        dictionaries.push_back(std::move(dictionary));
    }
    for (const auto &dictionary : dictionaries) {
        const QList<QGPropertyDictionary::Entry> entries = dictionary->entries();
        const QList<QGPropertyDictionary::Entry> first = dictionaries.front()->entries();
        ASSERT_EQ(entries.size(), 2);
        for (qsizetype k = 0; k < entries.size(); ++k) {
            // Equal text would prove nothing, so the addresses are compared. Both lists are local
            // copies of entries, and their texts can have one address only if text() refers to
            // storage outside the entries themselves.
            EXPECT_EQ(&entries[k].first.text(), &first[k].first.text()) << k;
            EXPECT_EQ(entries[k].first.text(), first[k].first.text()) << k;
        }
    }
    // Sharing the keys must not share the values: the third dictionary still has its own e2 and
    // the second its own 1.
    EXPECT_EQ(dictionaries[2]->value(QStringLiteral("lastETag")), QStringLiteral("\"e2\""));
    EXPECT_EQ(dictionaries[1]->value(QStringLiteral("initialSize")), 1);
}

TEST_F(PersistentPropertiesTest, AnEqualValueDoesNotTouchTheStore)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    proxy->setPersistentProperty(QStringLiteral("x"), QStringLiteral("lastETag"));
    int changes = 0;
    // Added after the first value was set, so the count starts with the repeated one. The same
    // text again leaves it at 0; the invalid value then removes the key and makes it 1.
    proxy->persistentProperties()->addObserver(&context, [&](const QString &) { ++changes; });
    proxy->setPersistentProperty(QStringLiteral("x"), QStringLiteral("lastETag"));
    EXPECT_EQ(changes, 0);
    proxy->setPersistentProperty(QVariant(), QStringLiteral("lastETag"));
    EXPECT_EQ(changes, 1);
}

TEST_F(PersistentPropertiesTest, AValueEqualToOneReadBackFromDiskDoesNotTouchTheStore)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    proxy->setFileChange(3);
    proxy->setWasViewedByMeLocally(true);
    // The save, unload and load replace the values set above with ones parsed from the file, where
    // a number can come back in another width. Setting the same 2, 3 and true must still count as
    // equal, or a restart would make the store look changed.
    ASSERT_TRUE(dataLayer().savePersistentProperties(storePath()));
    dataLayer().persistentPropertiesStore().unload();
    dataLayer().loadPersistentProperties(storePath());

    QStringList changed;
    // Observed only after the load, because the proxy has been given the loaded dictionary by
    // then; an observer on the earlier one would hear nothing and the test would pass for the
    // wrong reason.
    proxy->persistentProperties()->addObserver(&context, [&](const QString &key) { changed << key; });
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    proxy->setFileChange(3);
    proxy->setWasViewedByMeLocally(true);
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char(' ')).toStdString();

    // Different values, and values of another kind, still count.
    proxy->setPersistentProperty(1, QStringLiteral("syncOption"));
    // The text 3 over the number 3 is a change of kind, although both read the same as text.
    proxy->setPersistentProperty(QStringLiteral("3"), QStringLiteral("fileChange"));
    proxy->setPersistentProperty(-1, QStringLiteral("initialSize"));
    // The largest unsigned 64-bit number has the same bits as the -1 set just before. A comparison
    // that cast one to the other's type would find them equal and lose this change; hence
    // initialSize is expected twice.
    proxy->setPersistentProperty(std::numeric_limits<qulonglong>::max(), QStringLiteral("initialSize"));
    EXPECT_EQ(changed, (QStringList{QStringLiteral("syncOption"), QStringLiteral("fileChange"), QStringLiteral("initialSize"),
                                    QStringLiteral("initialSize")}));
}

TEST_F(PersistentPropertiesTest, SurvivesASaveAndLoadRoundTrip)
{
    // Whole seconds in UTC, because a date in an XML property list carries no fraction of a second
    // and would not compare equal after the load.
    const QDateTime synced = QDateTime(QDate(2026, 12, 1), QTime(10, 30, 0), Qt::UTC);
    {
        const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
        proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
        proxy->setPersistentProperty(synced, QStringLiteral("syncedUpdatedDate"));
        proxy->setPersistentProperty(QVariantMap{{QStringLiteral("pdf"), synced}}, QStringLiteral("syncedUpdatedDatesForCacheFormats"));
        proxy->setPersistentProperty(true, QStringLiteral("autoSync"));
        // A value no property list can hold is left out; everything else is saved.
        proxy->setPersistentProperty(QUrl(QStringLiteral("http://127.0.0.1/")), QStringLiteral("odd"));
        ASSERT_TRUE(dataLayer().savePersistentProperties(storePath()));
    }
    dataLayer().persistentPropertiesStore().unload();
    dataLayer().loadPersistentProperties(storePath());
    // Asked for with false, so that no dictionary is made on request: one that is found must have
    // come from the file.
    const QGPropertyDictionaryPtr loaded = dataLayer().persistentPropertiesStore().dictionaryForResourceID(QStringLiteral("document:a"), false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->value(QStringLiteral("syncOption")).toInt(), 2);
    EXPECT_EQ(loaded->value(QStringLiteral("syncedUpdatedDate")).toDateTime(), synced);
    EXPECT_EQ(loaded->value(QStringLiteral("syncedUpdatedDatesForCacheFormats")).toMap().value(QStringLiteral("pdf")).toDateTime(), synced);
    EXPECT_TRUE(loaded->value(QStringLiteral("autoSync")).toBool());
    EXPECT_FALSE(loaded->contains(QStringLiteral("odd")));
    // The proxy that existed before the load now writes into the loaded dictionary.
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:a"))->persistentProperties(), loaded);
}

TEST_F(PersistentPropertiesTest, ATornFileGivesAnEmptyStoreAndIsKeptAside)
{
    // Cut off in the middle of a key name, as a write that stopped halfway would leave it.
    const QByteArray torn = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>document:a</key><dict><key>syncOp";
    writeFile(storePath(), torn);
    dataLayer().loadPersistentProperties(storePath());
    // The store counts as loaded though it is empty. That differs from a missing file in an
    // existing library, which leaves it unloaded so that an import can follow.
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().isLoaded());
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().resourceIDs().isEmpty());
    // The next save does not destroy what might be recovered.
    QFile aside(storePath() + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), torn);
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:b"));
    proxy->setPersistentProperty(1, QStringLiteral("syncOption"));
    EXPECT_TRUE(dataLayer().savePersistentProperties(storePath()));
}

TEST_F(PersistentPropertiesTest, ADeeplyNestedFileIsAnErrorAndIsKeptAside)
{
    // Set before the load, since the message checked at the end is read back from this log.
    QCLogger::sharedLogger().setLogFilePath(QDir::home().filePath(QStringLiteral("test.log")));
    // The markup is well formed, with 200000 arrays opened and as many closed, about 3 MB, so the
    // depth alone can make it an error. A parser that called itself for each level could run out
    // of stack here instead of reporting it.
    const QByteArray deep = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>document:a</key>")
                            + QByteArray("<array>").repeated(200000) + QByteArray("</array>").repeated(200000) + "</dict></plist>";
    writeFile(storePath(), deep);
    dataLayer().loadPersistentProperties(storePath());
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().isLoaded());
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().resourceIDs().isEmpty());
    QFile aside(storePath() + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), deep);
    const QString log = QCLogger::sharedLogger().logContents();
    EXPECT_TRUE(log.contains(QStringLiteral("nested too deeply"))) << log.toStdString();
}

TEST_F(PersistentPropertiesTest, WrongTypesUnderAKeyLoseNothingElse)
{
    const QVariantMap contents{
        {QStringLiteral("document:good"), QVariantMap{{QStringLiteral("syncOption"), 2}}},
        {QStringLiteral("document:string"), QStringLiteral("not a dictionary")},
        {QStringLiteral("document:list"), QVariantList{1, 2}},
        {QStringLiteral("document:odd"), QVariantMap{{QStringLiteral("preferredFormat"), 42}}},
    };
    ASSERT_TRUE(PropertyList::writeFile(storePath(), contents));
    dataLayer().loadPersistentProperties(storePath());
    // The entry with a dictionary under it stays even when a value inside has an unexpected type,
    // as with document:odd and its 42. The entry that is plain text is dropped whole.
    const QStringList ids = dataLayer().persistentPropertiesStore().resourceIDs();
    EXPECT_TRUE(ids.contains(QStringLiteral("document:good")));
    EXPECT_TRUE(ids.contains(QStringLiteral("document:odd")));
    EXPECT_FALSE(ids.contains(QStringLiteral("document:string")));

    // A proxy whose stored format has the wrong type falls back as if none were stored.
    const QGDocProxyPtr odd = makeProxy(QStringLiteral("document:odd"));
    // The stored 42 is no format name, so the proxy has to look elsewhere. It gets a file entry
    // titled report.txt, and the expected txt matches that title's extension.
    auto file = GDataEntryFileDoc::documentEntry();
    file->setResourceID(QStringLiteral("document:odd"));
    file->setTitleWithString(QStringLiteral("report.txt"));
    odd->switchRepresentedObject(file);
    EXPECT_EQ(odd->preferredFormat(), QStringLiteral("txt"));
    EXPECT_EQ(makeProxy(QStringLiteral("document:good"))->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 2);
}

TEST_F(PersistentPropertiesTest, LoadingWithoutAFile)
{
    // No library root at all: an empty store.
    dataLayer().loadPersistentProperties(storePath());
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().isLoaded());
    // A library root without the store file: nothing is loaded (per-document files are to be imported).
    dataLayer().persistentPropertiesStore().unload();
    // Made only after the first load: the store file is missing both times, and the library folder
    // alone decides between an empty loaded store and one left unloaded for the import.
    QDir().mkpath(dataLayer().syncRootPath());
    dataLayer().loadPersistentProperties(storePath());
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().isLoaded());
    EXPECT_TRUE(dataLayer().shouldConvertOldPersistentProperties());
}

TEST_F(PersistentPropertiesTest, NoAccountMeansNoDictionary)
{
    // SetUp() has set a name, so the source is taken away here, before the proxy is made.
    QGDataLayer::setAccountNameSource(nullptr);
    EXPECT_TRUE(dataLayer().syncRootPath().isEmpty());
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    EXPECT_FALSE(proxy->persistentProperties());
    // Held by the proxy alone: no store takes it, nothing is written.
    proxy->setPersistentProperty(1, QStringLiteral("syncOption"));
    EXPECT_EQ(proxy->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 1);
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().contains(QStringLiteral("document:a")));
}

TEST_F(PersistentPropertiesTest, ImportsPerDocumentFilesOfAnOlderVersion)
{
    const QString root = dataLayer().syncRootPath();
    // An older version kept one file per document, in the library folder named by the document's
    // identifier.
    ASSERT_TRUE(PropertyList::writeFile(root + QStringLiteral("/document:old/.cordwyn"),
                                        QVariantMap{{QStringLiteral("syncOption"), 2},
                                                    {QStringLiteral("persistentRevisions"), QVariantList{QStringLiteral("r1")}}}));
    writeFile(root + QStringLiteral("/document:broken/.cordwyn"), "garbage");

    // Begun before the proxies are made, so they do not get a dictionary at once as they do in the
    // other tests. The new document is still without one when its flag is set below.
    dataLayer().beginPersistentPropertiesConversion();
    ASSERT_TRUE(dataLayer().isConvertingOldPersistentProperties());
    const QGDocProxyPtr old = makeProxy(QStringLiteral("document:old"));
    const QGDocProxyPtr broken = makeProxy(QStringLiteral("document:broken"));
    const QGDocProxyPtr fresh = makeProxy(QStringLiteral("document:new"));
    for (const QGDocProxyPtr &proxy : {old, broken, fresh})
        dataLayer().convertOldPersistentPropertiesIfNeeded(proxy.data());
    EXPECT_EQ(old->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 2);
    // The import takes over the other values but leaves the revision list out of the store's
    // dictionary.
    EXPECT_FALSE(old->persistentProperties()->contains(QStringLiteral("persistentRevisions")));
    // A flag set during the refresh, before the document has a dictionary
    // (a folder found at the top level), outlives the conversion.
    ASSERT_FALSE(fresh->persistentProperties());
    fresh->setIsRootFolderProxy(true);
    EXPECT_TRUE(fresh->isRootFolderProxy());
    dataLayer().endPersistentPropertiesConversion();
    EXPECT_TRUE(fresh->isRootFolderProxy());

    // The store file is there before the test has saved anything, so the end of the conversion
    // wrote it, and no second import is called for.
    EXPECT_TRUE(dataLayer().persistentPropertiesExist());
    EXPECT_FALSE(dataLayer().shouldConvertOldPersistentProperties());
    // Documents without a file of their own get a dictionary at the end, so their writes count.
    ASSERT_TRUE(fresh->persistentProperties());
    fresh->setPersistentProperty(1, QStringLiteral("syncOption"));
    // A file that cannot be read does not leave its document without a dictionary; it ends up like
    // one that had no file.
    ASSERT_TRUE(broken->persistentProperties());
    ASSERT_TRUE(dataLayer().savePersistentProperties(storePath()));
    const QVariantMap saved = PropertyList::readFile(storePath()).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("document:old")).toMap().value(QStringLiteral("syncOption")).toInt(), 2);
    EXPECT_EQ(saved.value(QStringLiteral("document:new")).toMap().value(QStringLiteral("syncOption")).toInt(), 1);
    EXPECT_TRUE(saved.value(QStringLiteral("document:new")).toMap().value(QStringLiteral("isRootFolderProxy")).toBool());
    // The revision list stays in the per-document file.
    EXPECT_TRUE(PropertyList::readFile(root + QStringLiteral("/document:old/.cordwyn")).toMap().contains(QStringLiteral("persistentRevisions")));
}

TEST_F(PersistentPropertiesTest, AfterAnImportEveryDocumentGetsItsDictionaryAndNothingSetMeanwhileIsLost)
{
    // A first refresh of a large library: no document has a dictionary when
    // the import ends. They get them a slice of the loop's time at a time;
    // whatever happens before the last one has its dictionary, nothing set
    // meanwhile is lost.
    QDir().mkpath(dataLayer().syncRootPath());
    ASSERT_TRUE(dataLayer().shouldConvertOldPersistentProperties());
    dataLayer().beginPersistentPropertiesConversion();
    // Enough documents that the dictionaries are not all handed out by the time the conversion's
    // end returns; the search below stops the test if they were.
    constexpr int kDocuments = 30000;
    QList<QGDocProxyPtr> proxies;
    for (int i = 0; i < kDocuments; ++i)
        proxies.append(makeProxy(QStringLiteral("document:%1").arg(i)));
    const QGDocProxyPtr &last = proxies.last();
    ASSERT_FALSE(last->persistentProperties());
    // Set while the proxy has no dictionary, and preferredFormat follows after the conversion has
    // ended. Both must be in the saved file, whether or not the proxy's turn has come by then.
    last->setPersistentProperty(1, QStringLiteral("syncOption"));
    dataLayer().endPersistentPropertiesConversion();
    last->setPersistentProperty(QStringLiteral("txt"), QStringLiteral("preferredFormat"));
    // A document dropped before its turn gets no dictionary in the store.
    // The turns follow the list's hash order: the one dropped is one whose
    // turn has not come yet.
    const auto waiting = std::find_if(proxies.cbegin(), proxies.cend(),
                                      [&](const QGDocProxyPtr &proxy) { return proxy != last && !proxy->persistentProperties(); });
    ASSERT_NE(waiting, proxies.cend()) << "every document had its dictionary at once";
    // Copied before the removal, for the checks after the save. The local list keeps the proxy
    // itself alive, so the later loop has to pass over it.
    const QString dropped = (*waiting)->resourceID();
    dataLayer().removeDocProxyWithResourceID(dropped);

    // The save at quit holds what every document set, handed out or not.
    dataLayer().setIsFirstFileListRefresh(false);
    // The test has not run the event loop since the conversion ended, so the proxies still waiting
    // can get their dictionaries only from this call, which must do so before it writes.
    dataLayer().saveForTermination();
    EXPECT_EQ(dataLayer().proxiesAwaitingPersistentProperties(), 0);
    const QVariantMap saved = PropertyList::readFile(storePath()).toMap();
    const QVariantMap lastSaved = saved.value(last->resourceID()).toMap();
    EXPECT_EQ(lastSaved.value(QStringLiteral("syncOption")).toInt(), 1);
    EXPECT_EQ(lastSaved.value(QStringLiteral("preferredFormat")).toString(), QStringLiteral("txt"));
    EXPECT_FALSE(saved.contains(dropped));
    for (const QGDocProxyPtr &proxy : std::as_const(proxies)) {
        if (proxy->resourceID() != dropped) {
            ASSERT_TRUE(proxy->persistentProperties()) << proxy->resourceID().toStdString();
        }
    }
    EXPECT_EQ(last->persistentProperties(), dataLayer().persistentPropertiesForDocument(last.data()));
}

TEST_F(PersistentPropertiesTest, AfterAnImportTheRestOfTheDictionariesComeAsTheLoopTurns)
{
    QDir().mkpath(dataLayer().syncRootPath());
    dataLayer().beginPersistentPropertiesConversion();
    QList<QGDocProxyPtr> proxies;
    for (int i = 0; i < 30000; ++i)
        proxies.append(makeProxy(QStringLiteral("document:%1").arg(i)));
    dataLayer().endPersistentPropertiesConversion();
    // The rest follow as the loop turns; a value set on one still waiting
    // goes into the dictionary it gets.
    const QGDocProxyPtr &last = proxies.last();
    last->setPersistentProperty(2, QStringLiteral("syncOption"));
    QElapsedTimer waited;
    waited.start();
    // The handing out goes on only while events are processed. The limit of 60 seconds turns a
    // stalled hand-out into a failure at the next check instead of an endless loop.
    while (dataLayer().proxiesAwaitingPersistentProperties() > 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(dataLayer().proxiesAwaitingPersistentProperties(), 0);
    for (const QGDocProxyPtr &proxy : std::as_const(proxies))
        ASSERT_TRUE(proxy->persistentProperties()) << proxy->resourceID().toStdString();
    // Holds whether the last proxy was still waiting when the value was set or had its dictionary
    // already.
    EXPECT_EQ(dataLayer().persistentPropertiesStore().toVariantMap().value(last->resourceID()).toMap().value(QStringLiteral("syncOption")).toInt(), 2);
}

TEST_F(PersistentPropertiesTest, ThePeriodicSaveWritesTheStoreAndStartsOnce)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    // Gives the store something to write; without a change a background save would be refused.
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    dataLayer().setPersistentPropertiesSaveInterval(0.02);
    dataLayer().startPeristentPropertiesPeriodicallySaveTimer();
    dataLayer().startPeristentPropertiesPeriodicallySaveTimer();
    // The second start must not add another timer. The count takes in any QTimer below the data
    // layer, so a timer added there for another purpose would break this check.
    EXPECT_EQ(dataLayer().findChildren<QTimer *>().size(), 1);

    QElapsedTimer waited;
    waited.start();
    // The save is built and written on a thread of its own: waited for generously.
    while (!dataLayer().persistentPropertiesExist() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(dataLayer().persistentPropertiesExist());
    dataLayer().stopPeristentPropertiesPeriodicallySaveTimer();
    EXPECT_FALSE(dataLayer().persistentPropertiesSaveTimerRunning());
}

TEST_F(PersistentPropertiesTest, SavedAtStopOnceTheFirstRefreshIsDone)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    // The store has an unsaved value here and still no file appears. Until the first refresh is
    // done the call leaves the disk alone; the same call after the flag is cleared writes the
    // file.
    dataLayer().saveForTermination();
    EXPECT_FALSE(dataLayer().persistentPropertiesExist());
    dataLayer().setIsFirstFileListRefresh(false);
    dataLayer().saveForTermination();
    EXPECT_TRUE(dataLayer().persistentPropertiesExist());
}

TEST_F(PersistentPropertiesTest, RemovingDictionaries)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    EXPECT_TRUE(dataLayer().documentHasPersistentProperties(proxy.data()));
    // An empty identifier must remove nothing, so the dictionary of document:a is still there
    // afterwards.
    dataLayer().removePersistentPropertiesForDocumentWithID(QString());
    EXPECT_TRUE(dataLayer().documentHasPersistentProperties(proxy.data()));
    dataLayer().removePersistentPropertiesForDocumentWithID(QStringLiteral("document:a"));
    EXPECT_FALSE(dataLayer().documentHasPersistentProperties(proxy.data()));

    // Saved first so that there is a file to delete: this second half is about the store file on
    // disk, the first about a single dictionary in memory.
    ASSERT_TRUE(dataLayer().savePersistentProperties(storePath()));
    dataLayer().removePersistentProperties(storePath());
    EXPECT_FALSE(dataLayer().persistentPropertiesExist());
}

} // namespace

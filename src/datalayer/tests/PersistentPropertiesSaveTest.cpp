// Saving the persistent-properties store: only when something changed, built
// and written in the background from a snapshot, one write at a time, and
// whole at quit.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGPersistentPropertiesStore.h"
#include "platform/PropertyList.h"
#include "platform/tests/EventLoopWait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kEtag = QStringLiteral("etag");

class PersistentPropertiesSaveTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_path = m_folder.filePath(QStringLiteral("library/.cordwyn"));
        QObject::connect(&m_store, &QGPersistentPropertiesStore::saveFinished, &m_store,
                         [this](const QString &, bool ok, const QString &error) { m_ends.append({ok, error}); });
    }

    // A store with two documents, saved: nothing left to write.
    void makeSavedStore()
    {
        m_store.makeEmpty();
        m_store.setDictionary(QStringLiteral("document:a"), {{kEtag, QStringLiteral("a1")}});
        m_store.setDictionary(QStringLiteral("document:b"), {{kEtag, QStringLiteral("b1")}, {QStringLiteral("syncOption"), 2}});
        ASSERT_TRUE(m_store.saveToFile(m_path));
        ASSERT_FALSE(m_store.hasUnsavedChanges());
        m_ends.clear();
    }

    QVariantMap saved() const { return PropertyList::readFile(m_path).toMap(); }
    QString savedEtag(const QString &resourceID) const { return saved().value(resourceID).toMap().value(kEtag).toString(); }
    QGPropertyDictionaryPtr dictionary(const char *resourceID)
    {
        return m_store.dictionaryForResourceID(QString::fromLatin1(resourceID), false);
    }
    bool waitForEnds(qsizetype count)
    {
        return testwait::waitFor([&] { return m_ends.size() >= count && !m_store.isSavingInBackground(); }, 60000);
    }
    void overwriteFile(const QByteArray &bytes)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray fileBytes() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_folder;
    QString m_path;
    QGPersistentPropertiesStore m_store;
    QList<std::pair<bool, QString>> m_ends;
};

// The file holds the store as a property list of what one can hold, in
// the background as at once: identifiers and keys in order, an emptied
// dictionary kept, and a key or value (at any depth) that a property list
// cannot hold left out with nothing else lost.
TEST_F(PersistentPropertiesSaveTest, TheFileIsThePropertyListOfWhatItCanHold)
{
    const QString badKey = QStringLiteral("bad") + QChar(u'\0') + QStringLiteral("key");
    const QDateTime synced(QDate(2026, 12, 1), QTime(10, 30, 0), Qt::UTC);
    const QUrl odd(QStringLiteral("http://127.0.0.1/"));
    m_store.makeEmpty();
    m_store.setDictionary(QStringLiteral("document:z"), {{kEtag, QStringLiteral("z1")}, {QStringLiteral("fileChange"), 1}});
    m_store.setDictionary(QStringLiteral("document:a"),
                          {{kEtag, QStringLiteral("a1")},
                           {QStringLiteral("odd"), odd},
                           {badKey, 1},
                           {QStringLiteral("syncedUpdatedDatesForCacheFormats"),
                            QVariantMap{{QStringLiteral("pdf"), synced}, {QStringLiteral("odd"), odd}}},
                           {QStringLiteral("list"), QVariantList{1, odd, QStringLiteral("x")}}});
    m_store.setDictionary(QStringLiteral("document:m"), {});
    m_store.setDictionary(badKey, {{kEtag, QStringLiteral("lost")}});
    const QVariantMap expected{
        {QStringLiteral("document:a"),
         QVariantMap{{kEtag, QStringLiteral("a1")},
                     {QStringLiteral("syncedUpdatedDatesForCacheFormats"), QVariantMap{{QStringLiteral("pdf"), synced}}},
                     {QStringLiteral("list"), QVariantList{1, QStringLiteral("x")}}}},
        {QStringLiteral("document:m"), QVariantMap{}},
        {QStringLiteral("document:z"), QVariantMap{{kEtag, QStringLiteral("z1")}, {QStringLiteral("fileChange"), 1}}},
    };
    const QString expectedPath = m_folder.filePath(QStringLiteral("expected.plist"));
    ASSERT_TRUE(PropertyList::writeFile(expectedPath, expected));
    QFile expectedFile(expectedPath);
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expectedBytes = expectedFile.readAll();

    ASSERT_TRUE(m_store.saveToFile(m_path));
    EXPECT_EQ(fileBytes(), expectedBytes);
    QFile::remove(m_path);
    m_store.dictionaryForResourceID(QStringLiteral("document:z"), false)->setValue(QStringLiteral("fileChange"), 1);
    m_store.dictionaryForResourceID(QStringLiteral("document:m"), false)->setValue(kEtag, QStringLiteral("m1"));
    m_store.dictionaryForResourceID(QStringLiteral("document:m"), false)->remove(kEtag);
    ASSERT_TRUE(m_store.saveInBackground(m_path));
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_TRUE(m_ends.back().first);
    EXPECT_EQ(fileBytes(), expectedBytes);
}

// Every way the store's content can change makes it worth a save; what
// leaves it as it was does not.
TEST_F(PersistentPropertiesSaveTest, EveryChangeOfTheStoreAndOnlyAChangeCallsForASave)
{
    struct Case {
        const char *what;
        std::function<void(PersistentPropertiesSaveTest &)> apply;
        bool changes;
    };
    const QList<Case> cases = {
        {"a value changed", [](auto &t) { t.dictionary("document:a")->setValue(kEtag, QStringLiteral("a2")); }, true},
        {"a value changed quietly", [](auto &t) { t.dictionary("document:a")->setValue(kEtag, QStringLiteral("a2"), false); }, true},
        {"a key added", [](auto &t) { t.dictionary("document:a")->setValue(QStringLiteral("title"), QStringLiteral("A")); }, true},
        {"a key removed", [](auto &t) { t.dictionary("document:b")->remove(QStringLiteral("syncOption")); }, true},
        {"all values replaced", [](auto &t) { t.dictionary("document:a")->replaceAll({{kEtag, QStringLiteral("a3")}}); }, true},
        {"a dictionary made on request", [](auto &t) { t.m_store.dictionaryForResourceID(QStringLiteral("document:c"), true); }, true},
        {"a dictionary filed", [](auto &t) { t.m_store.setDictionary(QStringLiteral("document:a"), {{kEtag, QStringLiteral("a4")}}); }, true},
        {"a dictionary removed", [](auto &t) { t.m_store.removeDictionary(QStringLiteral("document:b")); }, true},
        {"the same value set again", [](auto &t) { t.dictionary("document:a")->setValue(kEtag, QStringLiteral("a1")); }, false},
        {"the same number in another width", [](auto &t) { t.dictionary("document:b")->setValue(QStringLiteral("syncOption"), qint64(2)); }, false},
        {"a missing key removed", [](auto &t) { t.dictionary("document:a")->remove(QStringLiteral("missing")); }, false},
        {"the same values replaced", [](auto &t) { t.dictionary("document:a")->replaceAll({{kEtag, QStringLiteral("a1")}}); }, false},
        {"a missing dictionary removed", [](auto &t) { t.m_store.removeDictionary(QStringLiteral("document:z")); }, false},
        {"a dictionary looked up", [](auto &t) { t.m_store.dictionaryForResourceID(QStringLiteral("document:a"), true); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeSavedStore();
        overwriteFile("untouched");
        c.apply(*this);
        EXPECT_EQ(m_store.hasUnsavedChanges(), c.changes);
        EXPECT_EQ(m_store.saveInBackground(m_path), c.changes);
        if (!c.changes) {
            EXPECT_FALSE(m_store.isSavingInBackground());
            EXPECT_EQ(fileBytes(), QByteArray("untouched"));
            continue;
        }
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_TRUE(m_ends.first().first) << m_ends.first().second.toStdString();
        EXPECT_EQ(saved(), m_store.toVariantMap());
        EXPECT_FALSE(m_store.hasUnsavedChanges());
    }
}

TEST_F(PersistentPropertiesSaveTest, AStoreJustLoadedHasNothingToSaveUnlessTheFileLeftSomethingOut)
{
    makeSavedStore();
    QGPersistentPropertiesStore loaded;
    loaded.loadFromFile(m_path);
    EXPECT_EQ(loaded.toVariantMap(), m_store.toVariantMap());
    EXPECT_FALSE(loaded.hasUnsavedChanges());
    EXPECT_FALSE(loaded.saveInBackground(m_path));

    // An entry that is not a dictionary is dropped from the store: the file is to be written anew.
    QVariantMap withOdd = saved();
    withOdd.insert(QStringLiteral("document:odd"), QStringLiteral("text"));
    ASSERT_TRUE(PropertyList::writeFile(m_path, withOdd));
    loaded.loadFromFile(m_path);
    EXPECT_TRUE(loaded.hasUnsavedChanges());

    // A missing file: the empty store is still to be written.
    loaded.loadFromFile(m_folder.filePath(QStringLiteral("missing/.cordwyn")));
    EXPECT_TRUE(loaded.isLoaded());
    EXPECT_TRUE(loaded.hasUnsavedChanges());

    // A dictionary of the store that was replaced no longer counts.
    const QGPropertyDictionaryPtr old = dictionary("document:a");
    m_store.loadFromFile(m_path);
    ASSERT_TRUE(m_store.saveToFile(m_path));
    old->setValue(kEtag, QStringLiteral("stale"));
    EXPECT_FALSE(m_store.hasUnsavedChanges());
}

// The background write saves the store as it was when the save was asked
// for; what changed meanwhile is for the next save.
TEST_F(PersistentPropertiesSaveTest, TheBackgroundSaveWritesItsSnapshotAndTheNextOneTheLaterChange)
{
    makeSavedStore();
    dictionary("document:a")->setValue(kEtag, QStringLiteral("a2"));
    ASSERT_TRUE(m_store.saveInBackground(m_path));
    dictionary("document:a")->setValue(kEtag, QStringLiteral("a3"));
    m_store.setDictionary(QStringLiteral("document:c"), {{kEtag, QStringLiteral("c1")}});
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_TRUE(m_ends.at(0).first);
    EXPECT_EQ(savedEtag(QStringLiteral("document:a")), QStringLiteral("a2"));
    EXPECT_FALSE(saved().contains(QStringLiteral("document:c")));
    EXPECT_TRUE(m_store.hasUnsavedChanges());

    ASSERT_TRUE(m_store.saveInBackground(m_path));
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_EQ(savedEtag(QStringLiteral("document:a")), QStringLiteral("a3"));
    EXPECT_EQ(savedEtag(QStringLiteral("document:c")), QStringLiteral("c1"));
    EXPECT_FALSE(m_store.hasUnsavedChanges());
}

// A save asked for while a write is in progress follows it, once, with the
// store as it is then: never two writes of the file at once.
TEST_F(PersistentPropertiesSaveTest, SavesAskedForDuringAWriteFollowItOnce)
{
    makeSavedStore();
    dictionary("document:a")->setValue(kEtag, QStringLiteral("a2"));
    ASSERT_TRUE(m_store.saveInBackground(m_path));
    dictionary("document:a")->setValue(kEtag, QStringLiteral("a3"));
    EXPECT_TRUE(m_store.saveInBackground(m_path));
    dictionary("document:a")->setValue(kEtag, QStringLiteral("a4"));
    EXPECT_TRUE(m_store.saveInBackground(m_path));
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_TRUE(testwait::waitThroughPosted());
    EXPECT_EQ(m_ends.size(), 2);
    EXPECT_FALSE(m_store.isSavingInBackground());
    EXPECT_EQ(savedEtag(QStringLiteral("document:a")), QStringLiteral("a4"));
    EXPECT_FALSE(m_store.hasUnsavedChanges());
}

// A write that fails keeps every change for the next save, and says why.
TEST_F(PersistentPropertiesSaveTest, AFailedWriteLosesNothingAndIsTold)
{
    makeSavedStore();
    // A file where the folder should be: no one, not even root, can write there.
    const QString blocked = m_folder.filePath(QStringLiteral("blocked"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString path = blocked + QStringLiteral("/library/.cordwyn");
    dictionary("document:a")->setValue(kEtag, QStringLiteral("a2"));
    ASSERT_TRUE(m_store.saveInBackground(path));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_FALSE(m_ends.at(0).first);
    EXPECT_FALSE(m_ends.at(0).second.isEmpty());
    EXPECT_TRUE(m_store.hasUnsavedChanges());
    QString error;
    EXPECT_FALSE(m_store.saveToFile(path, &error));
    EXPECT_FALSE(error.isEmpty());

    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(m_store.saveInBackground(path));
    ASSERT_TRUE(waitForEnds(3));
    EXPECT_TRUE(m_ends.at(2).first);
    EXPECT_EQ(PropertyList::readFile(path).toMap(), m_store.toVariantMap());
    EXPECT_FALSE(m_store.hasUnsavedChanges());
}

class PersistentPropertiesQuitTest : public ::testing::Test {
protected:
    void SetUp() override { QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); }); }
    QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
};

// Quitting right after a background save began waits for it, then saves
// what changed since: the file ends with the newest state.
TEST_F(PersistentPropertiesQuitTest, TheSaveAtQuitFollowsTheWriteInProgressAndLeavesTheNewestState)
{
    QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setResourceID(QStringLiteral("document:a"));
    proxy->switchRepresentedObject(makeDocument(QStringLiteral("document:a")));
    dataLayer().addDocProxy(proxy);
    dataLayer().setIsFirstFileListRefresh(false);
    const QString path = dataLayer().persistentPropertiesPath();
    QGPersistentPropertiesStore &store = dataLayer().persistentPropertiesStore();

    proxy->setPersistentProperty(1, QStringLiteral("syncOption"));
    ASSERT_TRUE(store.saveInBackground(path));
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    dataLayer().saveForTermination();
    EXPECT_FALSE(store.isSavingInBackground());
    EXPECT_FALSE(store.hasUnsavedChanges());
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("document:a")).toMap().value(QStringLiteral("syncOption")).toInt(), 2);
}

} // namespace

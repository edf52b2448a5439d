/*
 * Checks how passwords and OAuth tokens are kept, from the keychain proxy down to the store
 * beneath it. Most tests replace the proxy's store with one in memory, which lets them count how
 * often it is reached and make it refuse. Items handed out by the proxy write their changes back
 * through that store, so tests change an item and then search again to see what was really kept.
 * One test uses the private file instead, and the last passes token maps through the same
 * keychain. Failures are read from the return values and from the log.
 */
#include "auth/EMKeychainProxy.h"
#include "auth/QGKeychainOAuthTokenStore.h"
#include "foundation/QCLogger.h"
#include "platform/Places.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A store in memory that counts its calls and can be made to fail.
class MemorySecretStore : public SecretStore {
public:
    QString backendName() const override { return QStringLiteral("memory"); }
    // Returns the first match in the order of insertion. Finding nothing gives an empty result and
    // leaves error alone, while a failing store also fills in error; the proxy's logging depends
    // on telling these apart.
    std::optional<Item> findItem(const Attributes &match, QString *error) override
    {
        ++calls;
        // The comma drops the false that fail() returns, so one statement sets the error and
        // returns an empty result.
        if (failing)
            return fail(error), std::nullopt;
        for (const Item &item : items) {
            if (matches(item, match))
                return item;
        }
        return std::nullopt;
    }
    bool storeItem(const Item &item, QString *error) override
    {
        ++calls;
        if (failing)
            return fail(error);
        // Only an item with exactly the same attributes is replaced. One that differs in a single
        // attribute, such as the user name, stays beside the new one.
        items.removeIf([&](const Item &old) { return old.attributes == item.attributes; });
        items.append(item);
        return true;
    }
    // Replaces the first match as a whole, attributes included, which is how an item can change
    // its own user name. With no match it returns false and sets no error.
    bool replaceItem(const Attributes &match, const Item &item, QString *error) override
    {
        ++calls;
        if (failing)
            return fail(error);
        for (Item &old : items) {
            if (matches(old, match)) {
                old = item;
                return true;
            }
        }
        return false;
    }
    bool removeItems(const Attributes &match, QString *error) override
    {
        ++calls;
        if (failing)
            return fail(error);
        // Removing nothing still counts as success; only a failing store returns false.
        items.removeIf([&](const Item &item) { return matches(item, match); });
        return true;
    }
    bool lock(QString *) override { return true; }
    bool unlock(QString *) override { return true; }

    QList<Item> items;
    // Goes up for refused calls too, but not for lock and unlock, so 0 means that no search or
    // write got through.
    int calls = 0;
    bool failing = false;

private:
    // Each attribute asked for must be equal, while extra ones on the item are ignored. An empty
    // match fits no item, so removeItems with no attributes cannot wipe the store.
    static bool matches(const Item &item, const Attributes &match)
    {
        for (auto it = match.constBegin(); it != match.constEnd(); ++it) {
            if (item.attributes.value(it.key()) != it.value())
                return false;
        }
        return !match.isEmpty();
    }
    static bool fail(QString *error)
    {
        if (error)
            *error = QStringLiteral("the collection is locked");
        return false;
    }
};

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(Places::cordwynSupportDir());
        logPath = Places::cordwynSupportDir() + QStringLiteral("/Cordwyn.log");
        QCLogger::sharedLogger().setLogFilePath(logPath);
    }

    EMKeychainProxy &keychain() { return EMKeychainProxy::sharedProxy(); }
    std::shared_ptr<MemorySecretStore> useMemoryStore()
    {
        auto store = std::make_shared<MemorySecretStore>();
        // The proxy and the test share the same object, so a test can set failing or read calls
        // after the proxy has begun using it.
        keychain().setStore(store);
        return store;
    }
    int logLines(const QString &text) const
    {
        // Counts occurrences of the text in the whole log, and gives 0 if the file cannot be
        // opened.
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).count(text) : 0;
    }

    QString logPath;
    const QString account = QStringLiteral("alice@cordwyn.test");
};

} // namespace

TEST_F(KeychainTest, AccountPasswordLivesInAPrivateFileWithoutASecretService)
{
    // Stops here if another store is in use, as the file checks below would then mean nothing.
    ASSERT_EQ(keychain().store()->backendName(), QStringLiteral("file"));
    // The ä shows that text outside ASCII survives the trip to the file and back.
    auto added = keychain().addGenericKeychainItemForService(QGKeychainLoginServiceName, account, QStringLiteral("pässword"));
    ASSERT_NE(added, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(SecretStore::defaultFilePath()).constData(), &info), 0);
    // The mask leaves only the permission bits. 0600 lets the owner read and write and gives group
    // and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Spelled out on purpose, while the item was added through the constant: if the constant's
    // text changed, this search would find nothing.
    auto found = keychain().genericKeychainItemForService(QStringLiteral("Cordwyn Google Account"), account);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->password(), QStringLiteral("pässword"));
    EXPECT_EQ(found->serviceName(), QGKeychainLoginServiceName);
    EXPECT_EQ(keychain().genericKeychainItemForService(QGKeychainLoginServiceName, QStringLiteral("bob@cordwyn.test")), nullptr);

    EXPECT_TRUE(found->setPassword(QStringLiteral("changed")));
    // Searched afresh, so the changed password comes from the store and not from the item in hand.
    EXPECT_EQ(keychain().genericKeychainItemForService(QGKeychainLoginServiceName, account)->password(), QStringLiteral("changed"));

    // Forgetting the password removes it from the keychain.
    EXPECT_TRUE(found->setPassword(QString()));
    EXPECT_EQ(keychain().genericKeychainItemForService(QGKeychainLoginServiceName, account), nullptr);
}

TEST_F(KeychainTest, EmptyNamesNeverReachTheStore)
{
    auto store = useMemoryStore();
    EXPECT_EQ(keychain().genericKeychainItemForService(QGKeychainLoginServiceName, QString()), nullptr);
    EXPECT_EQ(keychain().addGenericKeychainItemForService(QGKeychainLoginServiceName, QString(), QStringLiteral("pw")), nullptr);
    EXPECT_EQ(keychain().addGenericKeychainItemForService(QString(), account, QStringLiteral("pw")), nullptr);
    EXPECT_EQ(keychain().internetKeychainItemForServer(QString(), account, QString(), 21, EMKeychainProtocol("ftp ")), nullptr);
    EXPECT_EQ(keychain().addInternetKeychainItemForServer(QStringLiteral("files.test"), account, QString(), QString(), 21,
                                                          EMKeychainProtocol("ftp ")),
              nullptr);
    // The count covers all five attempts above: a missing account, service or server name is
    // turned away by the proxy itself.
    EXPECT_EQ(store->calls, 0);
}

TEST_F(KeychainTest, InternetItemsMatchOnEveryAttribute)
{
    useMemoryStore();
    // Port 70000 does not fit in 16 bits and is kept as 70000 - 65536 = 4464, so the searches
    // below find the item under 4464.
    ASSERT_NE(keychain().addInternetKeychainItemForServer(QStringLiteral("files.test"), account, QStringLiteral("pw"), QString(), 70000,
                                                          EMKeychainProtocol("ftpa")),
              nullptr);
    // An FTP search also finds the password kept for an FTP account, and says so.
    auto found = keychain().internetKeychainItemForServer(QStringLiteral("files.test"), account, QStringLiteral(""), 70000 - 65536,
                                                          EMKeychainProtocol("ftp "));
    ASSERT_NE(found, nullptr);
    // The item keeps its own protocol, so a caller that searched for one kind must read it back
    // rather than assume the kind it asked for.
    EXPECT_EQ(found->protocol(), EMKeychainProtocol("ftpa"));
    EXPECT_EQ(found->password(), QStringLiteral("pw"));
    // The port is right here and only the path differs, as only the protocol does in the search
    // after it; either is enough to miss.
    EXPECT_EQ(keychain().internetKeychainItemForServer(QStringLiteral("files.test"), account, QStringLiteral("/pub"), 4464,
                                                       EMKeychainProtocol("ftp ")),
              nullptr);
    EXPECT_EQ(keychain().internetKeychainItemForServer(QStringLiteral("files.test"), account, QString(), 4464, EMKeychainProtocol("http")),
              nullptr);
}

TEST_F(KeychainTest, SettersWriteThroughAndReportFailures)
{
    auto store = useMemoryStore();
    auto item = keychain().addGenericKeychainItemForService(QGKeychainLoginServiceName, account, QStringLiteral("pw"));
    ASSERT_NE(item, nullptr);

    EXPECT_TRUE(item->setUsername(QStringLiteral("bob@cordwyn.test")));
    EXPECT_TRUE(item->setLabel(QStringLiteral("Cordwyn")));
    // The old name finds nothing because the change replaced the stored item instead of adding a
    // second one.
    EXPECT_EQ(keychain().genericKeychainItemForService(QGKeychainLoginServiceName, account), nullptr);
    auto moved = keychain().genericKeychainItemForService(QGKeychainLoginServiceName, QStringLiteral("bob@cordwyn.test"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->label(), QStringLiteral("Cordwyn"));
    EXPECT_EQ(moved->password(), QStringLiteral("pw"));

    // A null value never reaches the keychain.
    const int calls = store->calls;
    // The count taken just before shows that the null is refused by the item itself, which also
    // keeps its former service name.
    EXPECT_FALSE(item->setServiceName(QString()));
    EXPECT_EQ(item->serviceName(), QGKeychainLoginServiceName);
    EXPECT_EQ(store->calls, calls);

    // A refused write keeps the new value here, answers false and is logged.
    store->failing = true;
    EXPECT_FALSE(item->setPassword(QStringLiteral("new")));
    EXPECT_EQ(item->password(), QStringLiteral("new"));
    // A null password asks for the item's removal, and a refused removal is logged under the same
    // heading. Together with the refused change before it, that makes the 2 lines expected.
    EXPECT_FALSE(item->setPassword(QString()));
    EXPECT_EQ(logLines(QStringLiteral("Error (setPassword:) - the collection is locked")), 2);
}

TEST_F(KeychainTest, SearchesThatFindNothingAreLoggedOnlyWhenAsked)
{
    auto store = useMemoryStore();
    keychain().genericKeychainItemForService(QGKeychainLoginServiceName, account);
    EXPECT_EQ(logLines(QStringLiteral("Error (genericKeychainItemForService:withUsername:)")), 0);
    // Off at first, since a search without a match is an ordinary outcome; the same search now
    // adds one line.
    keychain().setLogsErrors(true);
    keychain().genericKeychainItemForService(QGKeychainLoginServiceName, account);
    EXPECT_EQ(logLines(QStringLiteral("Error (genericKeychainItemForService:withUsername:)")), 1);
    // A store that fails is always logged.
    keychain().setLogsErrors(false);
    store->failing = true;
    keychain().genericKeychainItemForService(QGKeychainLoginServiceName, account);
    // The reason is part of the text searched for, so the line logged earlier for an empty search
    // is not counted and the result is 1, not 2.
    EXPECT_EQ(logLines(QStringLiteral("Error (genericKeychainItemForService:withUsername:) - the collection is locked")), 1);
    EXPECT_EQ(keychain().addGenericKeychainItemForService(QGKeychainLoginServiceName, account, QStringLiteral("pw")), nullptr);
    EXPECT_EQ(logLines(QStringLiteral("Error (addGenericKeychainItemForService:withUsername:password:) - the collection is locked")), 1);
}

TEST_F(KeychainTest, OAuthTokensRoundTripAndADamagedOneReadsAsNone)
{
    QGKeychainOAuthTokenStore tokens;
    const QString name = QStringLiteral("Cordwyn :GDataServiceGoogleDocs");
    // The time carries milliseconds and is later compared for equality, so a store that kept whole
    // seconds would fail this test.
    const QDateTime expiration = QDateTime::currentDateTimeUtc().addSecs(3600);
    const QVariantMap token{{QStringLiteral("access_token"), QStringLiteral("a1")},
                            {QStringLiteral("refresh_token"), QStringLiteral("r1")},
                            {QStringLiteral("expiration"), expiration},
                            {QStringLiteral("email"), account}};
    ASSERT_TRUE(tokens.saveTokenForName(name, token));
    QVariantMap loaded = tokens.loadTokenForName(name);
    EXPECT_EQ(loaded.value(QStringLiteral("access_token")), QStringLiteral("a1"));
    EXPECT_EQ(loaded.value(QStringLiteral("refresh_token")), QStringLiteral("r1"));
    EXPECT_EQ(loaded.value(QStringLiteral("expiration")).toDateTime(), expiration);
    EXPECT_EQ(loaded.value(QStringLiteral("email")), account);

    // Saving again replaces the one item.
    ASSERT_TRUE(tokens.saveTokenForName(name, {{QStringLiteral("access_token"), QStringLiteral("a2")}}));
    // The second map held only an access token, and the search by name now returns its value.
    EXPECT_EQ(tokens.loadTokenForName(name).value(QStringLiteral("access_token")), QStringLiteral("a2"));

    // Writes broken text straight into the token's item, past the token store, so that the damage
    // is met on loading.
    keychain().genericKeychainItemForService(name, QGKeychainOAuthTokenStore::accountName())->setPassword(QStringLiteral("{not json"));
    // A damaged token reads as an empty map, the same as none at all, and it can still be removed.
    EXPECT_TRUE(tokens.loadTokenForName(name).isEmpty());
    EXPECT_TRUE(tokens.removeTokenForName(name));
    EXPECT_EQ(keychain().genericKeychainItemForService(name, QGKeychainOAuthTokenStore::accountName()), nullptr);
    // Removing a token that is already gone is reported as success.
    EXPECT_TRUE(tokens.removeTokenForName(name));
}

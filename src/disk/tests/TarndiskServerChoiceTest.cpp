// The servers the helper signs in to, end to end: two document services on
// loopback hold the same account (name and password) with different
// documents. The helper goes where Cordwyn's preferences point, whatever its
// own domain still names, and follows a change of them while it runs without
// the password or a token reaching a server they were not meant for.
#include "MountedHelperFixture.h"

#include "auth/EMGenericKeychainItem.h"
#include "auth/EMKeychainProxy.h"
#include "platform/FileSecretStore.h"

#include <QSet>

#include <utility>

namespace {

const QString kServerChoiceAllItems = QStringLiteral("All Items");
const QString kOnA = QStringLiteral("On A.pdf");
const QString kOnB = QStringLiteral("On B.pdf");

// The tokens the requests carried, from `from` on.
QSet<QByteArray> tokensSent(const QList<DocsService::RecordedRequest> &requests, qsizetype from = 0)
{
    QSet<QByteArray> tokens;
    for (qsizetype i = from; i < requests.size(); ++i) {
        if (!requests[i].authorization.isEmpty())
            tokens.insert(requests[i].authorization);
    }
    return tokens;
}

// A descriptor open on the volume, closed at the latest when the case ends.
struct HeldOpen {
    int fd = -1;
    ~HeldOpen()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Sign-ins (the password is in their body) from `from` on.
qsizetype signInsSent(const QList<DocsService::RecordedRequest> &requests, qsizetype from = 0)
{
    qsizetype count = 0;
    for (qsizetype i = from; i < requests.size(); ++i)
        count += requests[i].route == QLatin1String("clientlogin") ? 1 : 0;
    return count;
}

} // namespace

class TarndiskServerChoiceTest : public MountedHelperFixture {
public:
    // The account on both services; Cordwyn's preferences name A (`server`),
    // the helper's own domain still names B (`other`), as an earlier run left it.
    void addAccountDocuments() override
    {
        server.addFile(email, kOnA, QStringLiteral("application/pdf"), QByteArrayLiteral("%PDF-1.4 on A"));
        otherBase = other.start();
        ASSERT_FALSE(otherBase.isEmpty());
        ASSERT_EQ(other.addAccount(QStringLiteral("alice"), QStringLiteral("secret")), email);
        other.addFile(email, kOnB, QStringLiteral("application/pdf"), QByteArrayLiteral("%PDF-1.4 on B"));
        writeHelperDefaults(privateServerDefaults(otherBase));
    }

    QStringList expectedAllItems() const override { return {kOnA}; }

protected:
    // What Cordwyn keeps when the user signs in there: the account's name in
    // its defaults, the password in the keychain (the helper's file store).
    void storeCordwynCredentials()
    {
        writeMainApplicationDefaults({{QStringLiteral("QGUsername"), email}});
        FileSecretStore keychain(helperDataHome() + QStringLiteral("/Quenlo/Keychain/secrets.plist"));
        QString error;
        ASSERT_TRUE(keychain.storeItem({EMGenericKeychainItem::attributesFor(QGKeychainLoginServiceName, email), QGKeychainLoginServiceName,
                                        QByteArrayLiteral("secret")},
                                       &error))
            << qPrintable(error);
    }

    // The tokens `service` accepts (issued by it), of those given.
    static QSet<QByteArray> issuedBy(DocsService &service, const QSet<QByteArray> &authorizations)
    {
        QSet<QByteArray> issued;
        for (const QByteArray &authorization : authorizations) {
            const QByteArray token = authorization.mid(authorization.indexOf('=') + 1);
            if (service.store().token(QString::fromLatin1(token)))
                issued.insert(authorization);
        }
        return issued;
    }

    DocsService other;
    QString otherBase;
};

TEST_F(TarndiskServerChoiceTest, SignsInWhereCordwynPointsNotWhereItsOwnDomainDid)
{
    EXPECT_FALSE(listVolume(kServerChoiceAllItems).contains(kOnB));
    EXPECT_GT(signInsSent(server.requests()), 0);
    EXPECT_TRUE(other.requests().isEmpty()) << "the service the helper's stale defaults named was reached";

    // Cordwyn's preferences changed something else: the helper stays where it is.
    const qsizetype before = mark();
    broadcastPreferencesChanged();
    // A list fetched after the signal was handled (the helper takes its bus
    // messages in order).
    waitPastAListRefresh();
    EXPECT_EQ(signInsSent(server.requests(), before), 0);
    EXPECT_TRUE(mounted());
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(TarndiskServerChoiceTest, FollowsCordwynToAnotherServerWithoutCarryingCredentialsAcross)
{
    storeCordwynCredentials();
    if (HasFatalFailure())
        return;
    const QSet<QByteArray> tokensOfA = tokensSent(server.requests());
    ASSERT_FALSE(tokensOfA.isEmpty());
    // What the sign-in and the mount set off is over.
    waitPastAListRefresh();

    // A program still holds the volume when the servers move: the new one
    // is mounted once the old one is let go of.
    const QString root = volume();
    HeldOpen held {onVolume([root] {
        const int fd = ::open(volumefs::native(root).constData(), O_RDONLY | O_DIRECTORY);
        return fd >= 0 ? fd : -errno;
    })};
    ASSERT_GE(held.fd, 0) << std::strerror(-held.fd);

    const qsizetype before = mark();
    writeMainApplicationDefaults(privateServerDefaults(otherBase));
    broadcastPreferencesChanged();

    // Signed in to B while the old volume is still held.
    EXPECT_TRUE(spinUntil(
        [this] {
            const QList<DocsService::RecordedRequest> all = other.requests();
            return std::any_of(all.cbegin(), all.cend(), [](const DocsService::RecordedRequest &r) { return r.route == QLatin1String("list") && r.status == 200; });
        },
        kStartMsec))
        << "B's list was never fetched";
    EXPECT_EQ(onVolume([fd = std::exchange(held.fd, -1)] { return ::close(fd); }), 0);
    ASSERT_TRUE(waitForListing(kServerChoiceAllItems, [](const QStringList &names) { return names.contains(kOnB) && !names.contains(kOnA); },
                               kStartMsec))
        << "All Items lists " << qPrintable(lastListing().join(QStringLiteral(", ")));

    // The password went to B, which was chosen; A saw it no more.
    EXPECT_GT(signInsSent(other.requests()), 0);
    EXPECT_EQ(signInsSent(server.requests(), before), 0);
    // Each service was only ever shown tokens it issued itself.
    const QSet<QByteArray> tokensOfB = tokensSent(other.requests());
    EXPECT_FALSE(tokensOfB.isEmpty());
    EXPECT_EQ(issuedBy(other, tokensOfB), tokensOfB) << "B was sent a token it did not issue";
    EXPECT_FALSE(tokensOfB.intersects(tokensOfA)) << "B was sent A's token";
    EXPECT_FALSE(tokensSent(server.requests()).intersects(tokensOfB)) << "A was sent B's token";
    // Once the helper left, A was not sent its own token either.
    EXPECT_TRUE(tokensSent(server.requests(), before).isEmpty());
}

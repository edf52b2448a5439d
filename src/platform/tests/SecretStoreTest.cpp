// The secret stores: the private file, and the Secret Service through libsecret
// against a stand-in service on a message bus of the test process's own; and
// which of them the process uses.
#include "platform/FileSecretStore.h"
#include "platform/Places.h"
#include "platform/PropertyList.h"
#include "platform/SecretServiceStore.h"
#include "platform/SecretStore.h"
#include "platform/SingletonRegistry.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Attributes = SecretStore::Attributes;
using Item = SecretStore::Item;

// The Secret Service's secret struct, (oayays): session, parameters, value, content type.
namespace fakesecrets {
// The field order is the wire order, and both operators below walk it, so a change here has to be
// made in both. They share this namespace so that QtDBus's templates find them through the
// argument type.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
using StringMap = QMap<QString, QString>;
using SecretMap = QMap<QDBusObjectPath, Secret>;

// beginStructure and endStructure bind the four values into one D-Bus struct. Without them they
// would go out as four separate values and the signature would not match what libsecret expects.
QDBusArgument &operator<<(QDBusArgument &arg, const Secret &secret)
{
    arg.beginStructure();
    arg << secret.session << secret.parameters << secret.value << secret.contentType;
    arg.endStructure();
    return arg;
}

// The argument is const although reading moves its cursor forward, so the fields must be taken in
// exactly the order they were written.
const QDBusArgument &operator>>(const QDBusArgument &arg, Secret &secret)
{
    arg.beginStructure();
    arg >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    arg.endStructure();
    return arg;
}
} // namespace fakesecrets

// Has to stand at global scope, and ahead of the first QVariant::fromValue of a Secret in the
// class below.
Q_DECLARE_METATYPE(fakesecrets::Secret)

namespace {

using fakesecrets::SecretMap;
using fakesecrets::StringMap;

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kRootPath = QStringLiteral("/org/freedesktop/secrets");
const QString kCollectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
// A second path to the same collection: isCollection() accepts both, so a client that goes through
// the alias meets the same items and the same lock.
const QString kAliasPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");
// Ends in a slash because OpenSession appends a number to it, and answer() knows a session path by
// this prefix.
const QString kSessionPrefix = QStringLiteral("/org/freedesktop/secrets/session/");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The attribute SecretServiceStore puts on the items it writes. The tests check that it reaches
// the service, that found items come back without it, and that callers who name it are refused.
const QString kMarkerKey = QStringLiteral("xdg:schema");
const QString kMarkerValue = QStringLiteral("com.quenlo.Cordwyn.Secret");

// A stand-in Secret Service, as much of it as libsecret's calls need: plain
// sessions, one default collection that can be locked, items with attributes,
// a label and a secret. No call ever needs a prompt ("/"); a locked collection
// unlocks at once when asked, as after a prompt the user accepted.
class FakeSecretService : public QDBusVirtualObject {
public:
    // The path is the item's identity: it is given once, when the item is made, and stays the same
    // when attributes, label or secret are replaced.
    struct StoredItem {
        QString path;
        StringMap attributes;
        QString label;
        QByteArray secret;
        QString contentType;
    };

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker lock(&m_mutex);
        QDBusMessage reply = answer(message);
        if (reply.type() == QDBusMessage::InvalidMessage) {
            m_unhandled << message.path() + QLatin1Char(' ') + message.interface() + QLatin1Char('.') + message.member();
            reply = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not in the stand-in service"));
        }
        connection.send(reply);
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }

    // m_nextId is left to run on, so a path handed out in one test does not come back for a
    // different item or session in the next.
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
        m_sessions.clear();
        m_locked = false;
        m_unhandled.clear();
    }
    // Returns a copy taken under the lock, which the test can read while the service thread goes
    // on answering. It does not follow later changes, so a test has to ask again after each step.
    QList<StoredItem> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    // An item as another program would have left it in the collection.
    void addItem(const StringMap &attributes, const QString &label, const QByteArray &secret)
    {
        QMutexLocker lock(&m_mutex);
        m_items << StoredItem{newItemPath(), attributes, label, secret, QStringLiteral("text/plain")};
    }
    bool isLocked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_locked;
    }
    void setLocked(bool locked)
    {
        QMutexLocker lock(&m_mutex);
        m_locked = locked;
    }
    QStringList unhandled() const
    {
        QMutexLocker lock(&m_mutex);
        return m_unhandled;
    }

private:
    // Items and sessions draw on the same counter, so item numbers can have gaps: if the first
    // session takes 1, the first item created through it ends in /2. Call it with the mutex held.
    QString newItemPath() { return kCollectionPath + QLatin1Char('/') + QString::number(m_nextId++); }
    // Null when no item has this path. The pointer leads into m_items and goes stale as soon as
    // the list grows or shrinks, so it may be used only within the message being answered.
    StoredItem *findItem(const QString &path)
    {
        for (StoredItem &item : m_items) {
            if (item.path == path)
                return &item;
        }
        return nullptr;
    }
    static bool isCollection(const QString &path) { return path == kCollectionPath || path == kAliasPath; }
    // True when each pair in match is present with the same value; further attributes do not
    // matter, so {a: 1, b: 2} carries {a: 1}. An empty match fits any item, which propertiesOf()
    // uses to list the whole collection.
    static bool carries(const StringMap &attributes, const StringMap &match)
    {
        for (auto it = match.cbegin(); it != match.cend(); ++it) {
            if (!attributes.contains(it.key()) || attributes.value(it.key()) != it.value())
                return false;
        }
        return true;
    }
    // Takes no account of the lock. Where locked items must be told apart, as in the service's
    // SearchItems, the caller does it.
    QList<QDBusObjectPath> search(const StringMap &match) const
    {
        QList<QDBusObjectPath> found;
        for (const StoredItem &item : m_items) {
            if (carries(item.attributes, match))
                found << QDBusObjectPath(item.path);
        }
        return found;
    }
    static QDBusMessage noSuchObject(const QDBusMessage &message)
    {
        return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"), message.path());
    }
    static QDBusMessage isLockedError(const QDBusMessage &message)
    {
        return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"), message.path());
    }

    // The reply to `message`; an invalid message when the stand-in has no answer.
    QDBusMessage answer(const QDBusMessage &message)
    {
        const QString path = message.path();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // Property calls are sorted out first: they arrive on the same paths as the service,
        // collection and item calls, and the interface alone tells them apart.
        if (message.interface() == kPropertiesInterface)
            return properties(message);
        if (path == kRootPath && message.interface() == kServiceInterface)
            return service(message);
        if (isCollection(path) && message.interface() == kCollectionInterface) {
            if (member == QLatin1String("SearchItems"))
                return message.createReply(QVariant::fromValue(search(qdbus_cast<StringMap>(args.value(0)))));
            if (member == QLatin1String("CreateItem"))
                return createItem(message);
            // A known object with an unknown member: the empty message makes handleMessage() note
            // the call as unhandled.
            return {};
        }
        if (path.startsWith(kSessionPrefix) && message.interface() == kSessionInterface && member == QLatin1String("Close")) {
            // From here on a secret sent or asked for with this session path gets NoSession, as
            // the path is looked up in m_sessions each time.
            m_sessions.remove(path);
            return message.createReply();
        }
        StoredItem *item = findItem(path);
        // Below the collection this is an ordinary NoSuchObject reply, which a client may meet
        // after a delete, and it is not noted as unhandled. For a path anywhere else the invalid
        // message is returned, and the call shows up in unhandled().
        if (!item || message.interface() != kItemInterface)
            return path.startsWith(kCollectionPath + QLatin1Char('/')) ? noSuchObject(message) : QDBusMessage();
        if (member == QLatin1String("GetSecret")) {
            const QString session = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
            if (m_locked)
                return isLockedError(message);
            if (!m_sessions.contains(session))
                return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSession"), session);
            // The parameters stay empty because a plain session carries the value without
            // encryption, so there is nothing to say about a cipher.
            const fakesecrets::Secret secret{QDBusObjectPath(session), {}, item->secret, item->contentType};
            return message.createReply(QVariant::fromValue(secret));
        }
        if (member == QLatin1String("SetSecret")) {
            const auto secret = qdbus_cast<fakesecrets::Secret>(args.value(0));
            if (m_locked)
                return isLockedError(message);
            if (!m_sessions.contains(secret.session.path()))
                return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSession"), secret.session.path());
            item->secret = secret.value;
            item->contentType = secret.contentType;
            return message.createReply();
        }
        if (member == QLatin1String("Delete")) {
            // The lambda compares with the local copy of the path and not with the item's own
            // string, which would change under it as removeIf moves the elements. The item pointer
            // is stale after this line.
            m_items.removeIf([&path](const StoredItem &i) { return i.path == path; });
            return message.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))));
        }
        return {};
    }

    QDBusMessage service(const QDBusMessage &message)
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        const QDBusObjectPath noPrompt(QStringLiteral("/"));
        if (member == QLatin1String("OpenSession")) {
            // libsecret asks for an encrypted session first and falls back to a plain one when it
            // is told NotSupported. This refusal is therefore part of the normal course, and
            // another error name would stop the session from being opened.
            if (args.value(0).toString() != QLatin1String("plain"))
                return message.createErrorReply(QDBusError::NotSupported, QStringLiteral("only plain sessions"));
            const QString session = kSessionPrefix + QString::number(m_nextId++);
            m_sessions.insert(session);
            // The first value is where a service would put its half of a key exchange, which a
            // plain session does not have; the second is the path the client must send along with
            // each secret.
            return message.createReply(
                QVariantList{QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(QDBusObjectPath(session))});
        }
        if (member == QLatin1String("SearchItems")) {
            const QList<QDBusObjectPath> found = search(qdbus_cast<StringMap>(args.value(0)));
            const QList<QDBusObjectPath> none;
            // The reply is two lists, the unlocked items and then the locked ones. One flag covers
            // the whole collection, so everything found lands in one of them: with two hits and
            // m_locked set, the client gets an empty list and then both paths.
            return message.createReply(
                QVariantList{QVariant::fromValue(m_locked ? none : found), QVariant::fromValue(m_locked ? found : none)});
        }
        if (member == QLatin1String("Lock") || member == QLatin1String("Unlock")) {
            const auto objects = qdbus_cast<QList<QDBusObjectPath>>(args.value(0));
            // Naming a single item is enough to turn the flag for the whole collection. The
            // comparison gives true for Lock and false for Unlock. An unknown path leaves the flag
            // alone but is still listed in the reply.
            for (const QDBusObjectPath &object : objects) {
                if (isCollection(object.path()) || findItem(object.path()))
                    m_locked = member == QLatin1String("Lock");
            }
            return message.createReply(QVariantList{QVariant::fromValue(objects), QVariant::fromValue(noPrompt)});
        }
        if (member == QLatin1String("GetSecrets")) {
            const auto paths = qdbus_cast<QList<QDBusObjectPath>>(args.value(0));
            const QString session = qdbus_cast<QDBusObjectPath>(args.value(1)).path();
            if (!m_sessions.contains(session))
                return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSession"), session);
            SecretMap secrets;
            // Items that are not found are left out instead of failing the call. While the
            // collection is locked the map comes back empty without an error, unlike GetSecret,
            // which answers IsLocked.
            for (const QDBusObjectPath &path : paths) {
                const StoredItem *item = findItem(path.path());
                if (item && !m_locked)
                    secrets.insert(path, fakesecrets::Secret{QDBusObjectPath(session), {}, item->secret, item->contentType});
            }
            return message.createReply(QVariant::fromValue(secrets));
        }
        if (member == QLatin1String("ReadAlias")) {
            // Any alias other than "default" gets the path "/", the service's way of saying that
            // no collection has that alias.
            const QString alias = args.value(0).toString() == QLatin1String("default") ? kCollectionPath : QStringLiteral("/");
            return message.createReply(QVariant::fromValue(QDBusObjectPath(alias)));
        }
        return {};
    }

    // The session is checked before anything changes, so a refused call leaves the items and the
    // lock as they were. With replace set, an existing item is used again only when its attributes
    // equal the new ones exactly: {service} does not replace {service, v}, although a search for
    // {service} finds both.
    QDBusMessage createItem(const QDBusMessage &message)
    {
        const QVariantList args = message.arguments();
        const auto properties = qdbus_cast<QVariantMap>(args.value(0));
        const auto secret = qdbus_cast<fakesecrets::Secret>(args.value(1));
        const bool replace = args.value(2).toBool();
        if (!m_sessions.contains(secret.session.path()))
            return message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSession"), secret.session.path());
        const auto attributes = qdbus_cast<StringMap>(properties.value(kItemInterface + QStringLiteral(".Attributes")));
        const QString label = properties.value(kItemInterface + QStringLiteral(".Label")).toString();
        // Creating an item in a locked collection unlocks it, as if the user had accepted the
        // prompt, so the store's write succeeds and the flag stays off afterwards.
        m_locked = false;
        StoredItem *item = nullptr;
        if (replace) {
            for (StoredItem &existing : m_items) {
                if (existing.attributes == attributes)
                    item = &existing;
            }
        }
        if (!item) {
            m_items << StoredItem{newItemPath(), {}, {}, {}, {}};
            // Taken after the append, since appending may move the elements. The item has only its
            // path so far; the shared lines below fill in the rest for new and replaced items
            // alike.
            item = &m_items.last();
        }
        item->attributes = attributes;
        item->label = label;
        item->secret = secret.value;
        item->contentType = secret.contentType;
        return message.createReply(
            QVariantList{QVariant::fromValue(QDBusObjectPath(item->path)), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    }

    // An unknown path or interface gives an empty map. GetAll sends that as it is, while Get turns
    // it into UnknownProperty. The map is built anew on each call, so it shows the present items,
    // label and lock.
    QVariantMap propertiesOf(const QString &path, const QString &interface)
    {
        if (path == kRootPath && interface == kServiceInterface)
            return {{QStringLiteral("Collections"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollectionPath)})}};
        if (isCollection(path) && interface == kCollectionInterface) {
            return {{QStringLiteral("Items"), QVariant::fromValue(search({}))},
                    {QStringLiteral("Label"), QStringLiteral("Login")},
                    {QStringLiteral("Locked"), m_locked},
                    {QStringLiteral("Created"), QVariant::fromValue(quint64(1))},
                    {QStringLiteral("Modified"), QVariant::fromValue(quint64(1))}};
        }
        const StoredItem *item = findItem(path);
        if (item && interface == kItemInterface) {
            return {{QStringLiteral("Locked"), m_locked},
                    {QStringLiteral("Attributes"), QVariant::fromValue(item->attributes)},
                    {QStringLiteral("Label"), item->label},
                    {QStringLiteral("Created"), QVariant::fromValue(quint64(1))},
                    {QStringLiteral("Modified"), QVariant::fromValue(quint64(1))}};
        }
        return {};
    }

    QDBusMessage properties(const QDBusMessage &message)
    {
        const QVariantList args = message.arguments();
        const QString interface = args.value(0).toString();
        const QString name = args.value(1).toString();
        if (message.member() == QLatin1String("GetAll"))
            return message.createReply(QVariant::fromValue(propertiesOf(message.path(), interface)));
        if (message.member() == QLatin1String("Get")) {
            const QVariantMap all = propertiesOf(message.path(), interface);
            if (!all.contains(name))
                return message.createErrorReply(QDBusError::UnknownProperty, name);
            // Get has to return the D-Bus variant type. Without the QDBusVariant around it the
            // value would be sent under its own type, and the client would reject the signature.
            return message.createReply(QVariant::fromValue(QDBusVariant(all.value(name))));
        }
        if (message.member() == QLatin1String("Set")) {
            StoredItem *item = findItem(message.path());
            if (!item || interface != kItemInterface)
                return {};
            // The new value arrives inside a variant. A map in there is still an unread
            // QDBusArgument, which is why the attributes go through qdbus_cast while the label can
            // be converted directly.
            const QVariant value = args.value(2).value<QDBusVariant>().variant();
            if (name == QLatin1String("Attributes"))
                item->attributes = qdbus_cast<StringMap>(value);
            else if (name == QLatin1String("Label"))
                item->label = value.toString();
            else
                return message.createErrorReply(QDBusError::PropertyReadOnly, name);
            return message.createReply();
        }
        return {};
    }

    // Guards all the fields below, which the test's thread and the service thread both use. The
    // public methods lock it and the private ones rely on it being held. It is mutable so that
    // const readers can lock it too.
    mutable QMutex m_mutex;
    QList<StoredItem> m_items;
    QSet<QString> m_sessions;
    bool m_locked = false;
    int m_nextId = 1;
    QStringList m_unhandled;
};

// A message bus daemon of the test's own, with nothing on it but what a test
// puts there. `activatable` names services that the bus says it could start.
class BusDaemon {
public:
    // Each step that fails returns early and leaves m_address empty, which is what isUp() reports;
    // callers then skip their test. The service files are written before the daemon starts, so
    // that they are there when it reads its configuration.
    explicit BusDaemon(const QStringList &activatable = {})
    {
        if (!m_dir.isValid())
            return;
        const QString services = m_dir.path() + QStringLiteral("/services");
        QDir().mkpath(services);
        for (const QString &name : activatable) {
            QFile file(services + QLatin1Char('/') + name + QStringLiteral(".service"));
            if (!file.open(QIODevice::WriteOnly))
                return;
            // The file alone makes the name activatable. Its program exits at once without taking
            // the name, which is enough because the tests ask only whether the service could be
            // started.
            file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/false\n").arg(name).toUtf8());
        }
        const QString config = m_dir.path() + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:dir=%1</listen>\n"
                                  "  <servicedir>%2</servicedir>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(m_dir.path(), services)
                       .toUtf8());
        // Closed here so that the buffered text is on disk before the daemon opens the file.
        file.close();
        // With --nofork the daemon stays the direct child that the destructor's kill() reaches,
        // and --print-address=1 writes the address to standard output, where the loop below reads
        // it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(3000))
            return;
        const QDeadlineTimer deadline(5000);
        // Waits for a full line, as the address may arrive in pieces, and gives up when the daemon
        // has exited or five seconds have passed. If nothing was printed, readLine() is empty and
        // the bus counts as not up.
        while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // QtDBus keeps a named connection until it is disconnected by name, even when no
    // QDBusConnection object is left. Dropping them here, before the daemon is killed, also frees
    // the names for the next BusDaemon.
    ~BusDaemon()
    {
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    bool isUp() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // The name must not be in use in the process: QtDBus would hand back the existing connection,
    // perhaps to another daemon, instead of opening one to this address.
    QDBusConnection connect(const QString &name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    // Declared before the process and so destroyed after it: the folder holds the daemon's socket
    // and configuration.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// The process's session bus for these tests: a bus of its own, made the
// session bus (for QtDBus and for libsecret) when first used, with the
// stand-in service ready to be published on it. It lives until the last test
// of the process is done, since neither library lets go of its session bus.
class SecretServiceBus {
public:
    static SecretServiceBus *instance();
    static void shutDown() { s_instance.reset(); }

    SecretServiceBus()
    {
        if (!m_daemon.isUp())
            return;
        // Has to happen before QtDBus or libsecret first opens the session bus, since each reads
        // the address then and keeps that connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.address().toUtf8());
        // QtDBus can send and read these types only once they are registered, so this comes before
        // the service can receive its first message.
        qDBusRegisterMetaType<fakesecrets::Secret>();
        qDBusRegisterMetaType<StringMap>();
        qDBusRegisterMetaType<SecretMap>();
        m_connection = std::make_unique<QDBusConnection>(m_daemon.connect(QStringLiteral("fake-secret-service")));
        // The process id keeps the name apart from that of another test process.
        // isProcessSessionBus() looks for this name to recognise the bus.
        m_tag = QStringLiteral("com.quenlo.CordwynTest.SecretBus%1").arg(::getpid());
        m_connection->registerService(m_tag);
        // The stand-in's objects stay; it is heard only while it owns the name.
        m_connection->registerVirtualObject(kRootPath, &m_service, QDBusConnection::SubPath);
        // It answers on a thread of its own: libsecret's calls block.
        m_service.moveToThread(&m_thread);
        m_thread.start();
    }
    // Gives up the name first, then the object, and then stops the thread and waits for it. The
    // wait is needed because m_service and m_thread are destroyed next, and a QThread must not be
    // destroyed while it runs. If the daemon never came up, the connection is null and the thread
    // was not started, so these steps do nothing.
    ~SecretServiceBus()
    {
        withdraw();
        if (m_connection)
            m_connection->unregisterObject(kRootPath, QDBusConnection::UnregisterTree);
        m_thread.quit();
        m_thread.wait();
    }

    bool isUp() const { return m_connection && m_connection->isConnected(); }
    FakeSecretService &service() { return m_service; }
    // Whether QtDBus's session bus is this one. It is not when a test of
    // another kind in the same process opened the session bus first.
    bool isProcessSessionBus() const
    {
        // This opens the session bus if nobody has yet, and so fixes it for the process; the
        // constructor has set the address by then. interface() is null on a connection that
        // failed, hence the check before it is used.
        const QDBusConnection session = QDBusConnection::sessionBus();
        return session.isConnected() && session.interface()->isServiceRegistered(m_tag);
    }
    // Clears before it takes the name, so that no client can see an earlier test's items. False
    // when the name could not be taken. It uses m_connection unchecked, so call it only on what
    // instance() returned.
    bool publish()
    {
        m_service.clear();
        return m_connection->registerService(kSecretsName);
    }
    // The reverse of publish(): the name goes first, then the contents. A second call does no
    // harm, which matters because both PublishedSecretService and the destructor make one.
    void withdraw()
    {
        if (!isUp())
            return;
        m_connection->unregisterService(kSecretsName);
        m_service.clear();
    }

private:
    static std::unique_ptr<SecretServiceBus> s_instance;
    // Declared ahead of the connection, so it is destroyed after it and the daemon outlives the
    // client that talks to it.
    BusDaemon m_daemon;
    std::unique_ptr<QDBusConnection> m_connection;
    QString m_tag;
    QThread m_thread;
    FakeSecretService m_service;
};

std::unique_ptr<SecretServiceBus> SecretServiceBus::s_instance;

// Null when the bus could not be brought up. The failed object is kept, so later tests get null at
// once and do not wait for a daemon all over again.
SecretServiceBus *SecretServiceBus::instance()
{
    if (!s_instance)
        s_instance = std::make_unique<SecretServiceBus>();
    return s_instance->isUp() ? s_instance.get() : nullptr;
}

// Stops the bus once every test has run, while the application object lives.
class SecretServiceBusEnvironment : public ::testing::Environment {
public:
    void TearDown() override { SecretServiceBus::shutDown(); }
};
// Namespace-scope initialisation registers the environment before the tests are run, without a
// main() of this file's own. GoogleTest owns the object and deletes it.
const auto *const g_busEnvironment = ::testing::AddGlobalTestEnvironment(new SecretServiceBusEnvironment);

// Publishes the stand-in service for one test, and takes it down after,
// together with libsecret's connection to it.
class PublishedSecretService {
public:
    PublishedSecretService()
        : m_bus(SecretServiceBus::instance())
    {
        m_up = m_bus && m_bus->publish();
    }
    ~PublishedSecretService()
    {
        // The store's side lets go while the service still owns its name. withdraw() then forgets
        // the open sessions, so a session kept from this test would be answered with NoSession in
        // the next.
        SecretServiceStore::disconnectService();
        if (m_bus)
            m_bus->withdraw();
    }
    bool isUp() const { return m_up; }
    // Like bus(), it uses the pointer unchecked: test isUp() first, as m_bus is null when there is
    // no daemon.
    FakeSecretService &service() { return m_bus->service(); }
    SecretServiceBus &bus() { return *m_bus; }

private:
    SecretServiceBus *m_bus;
    bool m_up = false;
};

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folder first, because a test may write the file before any store has created it.
// Comparing the count turns a short write into a failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// lstat reports on a symbolic link itself and not on its target. The mask keeps the set-id and
// sticky bits along with the permissions, so a result of 0600 rules those out too, and -1 for a
// missing file equals no mode.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Both kinds of store answer to the same contract.
struct Backend {
    const char *name;
    std::function<std::shared_ptr<SecretStore>()> make;
};

// GoogleTest finds this through the argument's type and prints the name where it would otherwise
// dump the struct's bytes.
void PrintTo(const Backend &backend, std::ostream *out)
{
    *out << backend.name;
}

class SecretStoreContract : public ::testing::TestWithParam<Backend> {
protected:
    // The service is published before the store is made. GTEST_SKIP leaves with m_store null;
    // GoogleTest then passes over the test body but still calls TearDown, which is why that checks
    // isUp() again.
    void SetUp() override
    {
        if (QLatin1String(GetParam().name) == QLatin1String("secret-service")) {
            m_published = std::make_unique<PublishedSecretService>();
            if (!m_published->isUp())
                GTEST_SKIP() << "no message bus daemon for a stand-in Secret Service";
        }
        m_store = GetParam().make();
    }
    // The unhandled calls are read first, because taking the service down clears them. The store
    // goes before the service it talks to.
    void TearDown() override
    {
        if (m_published && m_published->isUp()) {
            EXPECT_EQ(m_published->service().unhandled(), QStringList());
        }
        m_store.reset();
        m_published.reset();
    }

    // Stays null for the file backend.
    std::unique_ptr<PublishedSecretService> m_published;
    std::shared_ptr<SecretStore> m_store;
};

// GoogleTest accepts only letters, digits and underscores in these names, so "secret-service"
// becomes "secret_service".
std::string backendName(const ::testing::TestParamInfo<Backend> &info)
{
    return QString::fromLatin1(info.param.name).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Backends, SecretStoreContract,
    ::testing::Values(Backend{"file", [] { return std::make_shared<FileSecretStore>(SecretStore::defaultFilePath()); }},
                      Backend{"secret-service", [] { return std::make_shared<SecretServiceStore>(); }}),
    backendName);

} // namespace

TEST_P(SecretStoreContract, StoreFindReplaceRemove)
{
    SecretStore &store = *m_store;
    EXPECT_EQ(store.backendName(), QLatin1String(GetParam().name));
    QString error;
    // Finding nothing is not a failure: the result is empty and so is the error. That is how a
    // caller tells an absent item from a search that went wrong.
    EXPECT_FALSE(store.findItem({{"service", "cordwyn"}}, &error));
    EXPECT_EQ(error, QString());

    // Secrets are bytes: a NUL, bytes that are not UTF-8, and nothing at all.
    const QByteArray password("pa\0ss\xff\xfe word", 13);
    const Item account{{{"service", "cordwyn"}, {"account", "someone@example.com"}, {"kind", "password"}}, "Cordwyn — someone", password};
    const Item token{{{"service", "cordwyn"}, {"account", "someone@example.com"}, {"kind", "token"}}, "", QByteArray()};
    ASSERT_TRUE(store.storeItem(account, &error)) << error.toStdString();
    ASSERT_TRUE(store.storeItem(token, &error)) << error.toStdString();

    // Found by any subset of its attributes, and by nothing it does not carry.
    std::optional<Item> found = store.findItem({{"kind", "password"}}, &error);
    ASSERT_TRUE(found) << error.toStdString();
    EXPECT_EQ(found->attributes, account.attributes);
    EXPECT_EQ(found->label, account.label);
    // The length 13 covers the 12 bytes written in the literal and its closing NUL, so the secret
    // has a NUL in the middle and another at its end. A store that handled it as a C string would
    // return just "pa".
    EXPECT_EQ(found->secret, password);
    found = store.findItem({{"account", "someone@example.com"}, {"kind", "token"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->secret, QByteArray());
    EXPECT_EQ(found->label, QString());
    EXPECT_FALSE(store.findItem({{"kind", "password"}, {"account", "other@example.com"}}));
    EXPECT_FALSE(store.findItem({{"kind", "password"}, {"host", "example.com"}}));

    // Storing the same attributes again replaces the item, and adds none.
    ASSERT_TRUE(store.storeItem({account.attributes, "renamed", "second"}, &error)) << error.toStdString();
    found = store.findItem({{"kind", "password"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "renamed");
    EXPECT_EQ(found->secret, "second");

    // Replacing gives the item found new attributes, label and secret.
    const Item renewed{{{"service", "cordwyn"}, {"account", "someone@example.com"}, {"kind", "password"}, {"v", "2"}}, "renewed", "third"};
    ASSERT_TRUE(store.replaceItem({{"kind", "password"}}, renewed, &error)) << error.toStdString();
    found = store.findItem({{"v", "2"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->attributes, renewed.attributes);
    EXPECT_EQ(found->label, "renewed");
    EXPECT_EQ(found->secret, "third");
    EXPECT_TRUE(store.findItem({{"kind", "token"}}));
    error.clear();
    // Unlike removing, replacing needs a match: with none it fails, and it does not store the new
    // item instead. The error was cleared above so that its text can only come from this call.
    EXPECT_FALSE(store.replaceItem({{"kind", "certificate"}}, renewed, &error));
    EXPECT_FALSE(error.isEmpty());

    // Replacing onto the attributes of another item leaves one item with them.
    ASSERT_TRUE(store.replaceItem({{"v", "2"}}, {token.attributes, "merged", "fourth"}, &error)) << error.toStdString();
    found = store.findItem({{"kind", "token"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->secret, "fourth");
    // The item found by v=2 was the one of kind password. It now carries the token's attributes,
    // so that kind is gone, and the one removal below must leave nothing of the service behind.
    EXPECT_FALSE(store.findItem({{"kind", "password"}}));
    ASSERT_TRUE(store.removeItems({{"kind", "token"}}, &error)) << error.toStdString();
    EXPECT_FALSE(store.findItem({{"service", "cordwyn"}}));

    // Removing takes every item found, and finding none is no failure.
    ASSERT_TRUE(store.storeItem(account));
    ASSERT_TRUE(store.storeItem(token));
    ASSERT_TRUE(store.removeItems({{"service", "cordwyn"}}, &error)) << error.toStdString();
    EXPECT_FALSE(store.findItem({{"service", "cordwyn"}}));
    EXPECT_TRUE(store.removeItems({{"service", "cordwyn"}}, &error)) << error.toStdString();

    EXPECT_TRUE(store.lock(&error)) << error.toStdString();
    EXPECT_TRUE(store.unlock(&error)) << error.toStdString();
}

TEST_P(SecretStoreContract, AnEmptyMatchOrAnItemWithoutAttributesIsRefused)
{
    SecretStore &store = *m_store;
    const Item kept{{{"service", "cordwyn"}}, "kept", "secret"};
    ASSERT_TRUE(store.storeItem(kept));

    // An empty match would fit every item, so a removal could empty the store and a replacement
    // could hit any item, and an item without attributes could not be found again. Each call must
    // fail with a text, and the item stored above must come through unchanged.
    const std::function<bool(QString *)> calls[] = {
        [&](QString *error) { return store.findItem({}, error).has_value(); },
        [&](QString *error) { return store.removeItems({}, error); },
        [&](QString *error) { return store.replaceItem({}, {{{"a", "b"}}, "x", "y"}, error); },
        [&](QString *error) { return store.storeItem({{}, "no attributes", "y"}, error); },
        [&](QString *error) { return store.replaceItem({{"service", "cordwyn"}}, {{}, "no attributes", "y"}, error); },
    };
    for (const auto &call : calls) {
        QString error;
        EXPECT_FALSE(call(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    const std::optional<Item> found = store.findItem({{"service", "cordwyn"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->secret, "secret");
    EXPECT_EQ(found->label, "kept");
}

TEST(FileSecretStore, TheFileIsPrivateAndItsFolderToo)
{
    const QString path = SecretStore::defaultFilePath();
    EXPECT_EQ(path, qEnvironmentVariable("XDG_DATA_HOME") + "/Quenlo/Keychain/secrets.plist");
    const QString folder = QFileInfo(path).absolutePath();
    FileSecretStore store(path);
    ASSERT_TRUE(store.storeItem({{{"service", "cordwyn"}}, "label", "secret"}));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    // The lock file stays beside the data after the write, and is held to the same mode.
    EXPECT_EQ(modeOf(path + ".lock"), 0600);

    // A file and folder left open to others are made private at the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // Reading accepts the loosened modes; it is the write that tightens them. That write adds a
    // different item, so the last check shows that the first one survives it.
    ASSERT_TRUE(store.findItem({{"service", "cordwyn"}}));
    ASSERT_TRUE(store.storeItem({{{"service", "other"}}, "label", "secret"}));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_TRUE(store.findItem({{"service", "cordwyn"}}));
}

TEST(FileSecretStore, WritesAPropertyListOfItems)
{
    // Another Cordwyn build reads the same file: its form is fixed.
    const QString path = SecretStore::defaultFilePath();
    FileSecretStore store(path);
    ASSERT_TRUE(store.storeItem({{{"service", "cordwyn"}, {"kind", "token"}}, "label", QByteArray("\x01\x02", 2)}));
    // Read back with PropertyList and not with the store, since a change made to the store's
    // writer and reader alike would go unnoticed there.
    const QVariantMap written = PropertyList::readFile(path).toMap();
    EXPECT_EQ(written.value("Version").toLongLong(), 1);
    const QVariantList items = written.value("Items").toList();
    ASSERT_EQ(items.size(), 1);
    const QVariantMap item = items.first().toMap();
    EXPECT_EQ(item.value("Attributes").toMap(), (QVariantMap{{"service", "cordwyn"}, {"kind", "token"}}));
    EXPECT_EQ(item.value("Label").toString(), "label");
    // The type is checked as well, because toByteArray() also converts a string: a secret written
    // as text could pass the next line.
    EXPECT_EQ(item.value("Secret").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(item.value("Secret").toByteArray(), QByteArray("\x01\x02", 2));
}

TEST(FileSecretStore, AFileItCannotUseIsLeftAsItIsWithAnErrorNamingIt)
{
    // The base for several cases, each of which makes one change to it. Version 1 appears in the
    // XML as an integer element, which the "later format" case turns into 2.
    const QByteArray valid =
        PropertyList::toXml(QVariantMap{{"Version", 1},
                                        {"Items", QVariantList{QVariantMap{{"Attributes", QVariantMap{{"service", "cordwyn"}}},
                                                                           {"Label", "l"},
                                                                           {"Secret", QByteArray("s")}}}}});
    // Were this empty, the cases cut or edited from it would all be the empty file again and prove
    // nothing.
    ASSERT_FALSE(valid.isEmpty());
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a property list", "user=someone password=hunter2\n"},
        {"cut short", valid.left(valid.size() / 2)},
        {"an array at the top", PropertyList::toXml(QVariantList{1, 2})},
        {"a later format", QByteArray(valid).replace("<integer>1</integer>", "<integer>2</integer>")},
        {"no format version", PropertyList::toXml(QVariantMap{{"Items", QVariantList{}}})},
        {"a key of another program", PropertyList::toXml(QVariantMap{{"Version", 1}, {"Items", QVariantList{}}, {"Other", "x"}})},
        {"a secret as text", QByteArray(valid).replace("<data>", "<string>").replace("</data>", "</string>")},
        {"an attribute that is no string",
         PropertyList::toXml(QVariantMap{{"Version", 1},
                                         {"Items", QVariantList{QVariantMap{{"Attributes", QVariantMap{{"n", 1}}},
                                                                            {"Label", "l"},
                                                                            {"Secret", QByteArray("s")}}}}})},
    };
    // The valid form is read, so each case fails for what it changes.
    const QString path = SecretStore::defaultFilePath();
    ASSERT_TRUE(writeBytes(path, valid));
    ASSERT_TRUE(FileSecretStore(path).findItem({{"service", "cordwyn"}}));

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path, c.bytes));
        FileSecretStore store(path);
        // Storing must be refused like the rest: writing a new file over one that cannot be read
        // would lose whatever it holds.
        const std::function<bool(QString *)> calls[] = {
            [&](QString *error) { return store.findItem({{"service", "cordwyn"}}, error).has_value(); },
            [&](QString *error) { return store.storeItem({{{"service", "new"}}, "l", "s"}, error); },
            [&](QString *error) { return store.replaceItem({{"service", "cordwyn"}}, {{{"service", "new"}}, "l", "s"}, error); },
            [&](QString *error) { return store.removeItems({{"service", "cordwyn"}}, error); },
        };
        for (const auto &call : calls) {
            QString error;
            EXPECT_FALSE(call(&error));
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            // What the file held is nobody's business in a log line.
            EXPECT_FALSE(error.contains("hunter2"));
        }
        // Compared after all four calls, so a write by any one of them shows.
        EXPECT_EQ(readBytes(path), c.bytes);
    }
}

TEST(FileSecretStore, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each store object stands for a process: its own descriptors, its own reads.
    const QString path = SecretStore::defaultFilePath();
    constexpr int kItems = 30;
    // Each thread makes its store and then waits for the other, so that the writes overlap and one
    // does not finish before the other starts.
    std::latch start(2);
    const auto writer = [&](const QString &owner, bool *ok) {
        FileSecretStore store(path);
        start.arrive_and_wait();
        // In the loop bodies the store call stands before "&& *ok", so it is made even after an
        // earlier failure, and a single failure still leaves the flag false.
        for (int i = 0; i < kItems; ++i)
            *ok = store.storeItem({{{"owner", owner}, {"n", QString::number(i)}}, owner, QByteArray::number(i)}) && *ok;
        for (int i = 0; i < kItems; i += 2)
            *ok = store.removeItems({{"owner", owner}, {"n", QString::number(i)}}) && *ok;
        *ok = store.replaceItem({{"owner", owner}, {"n", "1"}}, {{{"owner", owner}, {"n", "1"}}, owner, "replaced"}) && *ok;
    };
    bool firstOk = true;
    bool secondOk = true;
    std::thread first(writer, QStringLiteral("first"), &firstOk);
    std::thread second(writer, QStringLiteral("second"), &secondOk);
    // The flags are plain bools that the threads write through pointers, so they may be read only
    // after both joins.
    first.join();
    second.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);

    FileSecretStore reader(path);
    for (const QString &owner : {QStringLiteral("first"), QStringLiteral("second")}) {
        for (int i = 0; i < kItems; ++i) {
            const std::optional<Item> found = reader.findItem({{"owner", owner}, {"n", QString::number(i)}});
            EXPECT_EQ(found.has_value(), i % 2 == 1) << owner.toStdString() << " " << i;
            if (found) {
                // Only n = 1 was replaced; the other odd numbers keep the secret they were stored
                // with, their own number as text.
                EXPECT_EQ(found->secret, i == 1 ? QByteArray("replaced") : QByteArray::number(i));
            }
        }
    }
    // Each writer stores 30 items and removes the 15 with an even n, which leaves 15 + 15 = 30.
    // The total equals kItems only because there are two writers and kItems is even.
    EXPECT_EQ(PropertyList::readFile(path).toMap().value("Items").toList().size(), kItems);
}

TEST(FileSecretStore, EachCallSeesWhatAnotherProcessWrote)
{
    const QString path = SecretStore::defaultFilePath();
    FileSecretStore mine(path);
    FileSecretStore theirs(path);
    ASSERT_TRUE(mine.storeItem({{{"service", "cordwyn"}}, "l", "one"}));
    ASSERT_TRUE(theirs.storeItem({{{"service", "cordwyn"}}, "l", "two"}));
    // This store has already written "one" itself, so finding "two" shows that it reads the file
    // again and keeps no copy between calls.
    std::optional<Item> found = mine.findItem({{"service", "cordwyn"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->secret, "two");
    ASSERT_TRUE(theirs.removeItems({{"service", "cordwyn"}}));
    EXPECT_FALSE(mine.findItem({{"service", "cordwyn"}}));
    // Nothing to remove writes nothing.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(mine.removeItems({{"service", "cordwyn"}}));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SecretServiceStore, KeepsToCordwynsOwnItems)
{
    PublishedSecretService published;
    if (!published.isUp())
        GTEST_SKIP() << "no message bus daemon for a stand-in Secret Service";
    FakeSecretService &service = published.service();
    // Another program's item with the same attributes, but not Cordwyn's mark.
    service.addItem({{"service", "cordwyn"}}, "theirs", "their secret");

    SecretServiceStore store;
    QString error;
    // The service does hold an item with these attributes, but without the mark the store does not
    // count it as a match, and reports no error either.
    EXPECT_FALSE(store.findItem({{"service", "cordwyn"}}, &error));
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(store.storeItem({{{"service", "cordwyn"}}, "mine", "my secret"}, &error)) << error.toStdString();
    QList<FakeSecretService::StoredItem> items = service.items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].attributes, (StringMap{{"service", "cordwyn"}, {kMarkerKey, kMarkerValue}}));
    EXPECT_EQ(items[1].secret, "my secret");

    // Found without the mark; the other program's item is never touched.
    const std::optional<Item> found = store.findItem({{"service", "cordwyn"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->attributes, (Attributes{{"service", "cordwyn"}}));
    EXPECT_EQ(found->secret, "my secret");
    ASSERT_TRUE(store.replaceItem({{"service", "cordwyn"}}, {{{"service", "cordwyn"}, {"v", "2"}}, "mine", "new"}, &error))
        << error.toStdString();
    ASSERT_TRUE(store.removeItems({{"service", "cordwyn"}}, &error)) << error.toStdString();
    items = service.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].label, "theirs");
    EXPECT_EQ(items[0].secret, "their secret");
    EXPECT_EQ(items[0].attributes, (StringMap{{"service", "cordwyn"}}));

    // The mark is the store's own: callers may not name it.
    EXPECT_FALSE(store.findItem({{kMarkerKey, kMarkerValue}}, &error));
    EXPECT_TRUE(error.contains(kMarkerKey));
    // Refused with any value, not just the store's own. The count below shows that nothing reached
    // the service.
    EXPECT_FALSE(store.storeItem({{{"service", "cordwyn"}, {kMarkerKey, "other"}}, "l", "s"}));
    EXPECT_EQ(service.items().size(), 1);
    EXPECT_EQ(service.unhandled(), QStringList());
}

TEST(SecretServiceStore, LocksAndUnlocksTheDefaultCollection)
{
    PublishedSecretService published;
    if (!published.isUp())
        GTEST_SKIP() << "no message bus daemon for a stand-in Secret Service";
    FakeSecretService &service = published.service();
    SecretServiceStore store;
    QString error;
    ASSERT_TRUE(store.storeItem({{{"service", "cordwyn"}}, "l", "secret"}, &error)) << error.toStdString();

    ASSERT_TRUE(store.lock(&error)) << error.toStdString();
    EXPECT_TRUE(service.isLocked());
    ASSERT_TRUE(store.unlock(&error)) << error.toStdString();
    EXPECT_FALSE(service.isLocked());

    // A search asks the service to unlock what it finds locked.
    service.setLocked(true);
    // The service's SearchItems lists a locked item separately and hands out no secret for it
    // until Unlock has cleared the flag. A secret in the result therefore means the store asked
    // for that, and the collection stays unlocked afterwards.
    const std::optional<Item> found = store.findItem({{"service", "cordwyn"}}, &error);
    ASSERT_TRUE(found) << error.toStdString();
    EXPECT_EQ(found->secret, "secret");
    EXPECT_FALSE(service.isLocked());
    EXPECT_EQ(service.unhandled(), QStringList());
}

TEST(SecretServiceStore, AServiceThatIsGoneIsAnErrorForEveryCall)
{
    SecretServiceBus *bus = SecretServiceBus::instance();
    if (!bus)
        GTEST_SKIP() << "no message bus daemon";
    // The bus runs, but no PublishedSecretService lives here, so nobody owns the service's name.
    // Disconnecting first makes the store start anew and not on a connection left by an earlier
    // test; doing it again at the end keeps this failed state from the next one.
    SecretServiceStore::disconnectService();
    SecretServiceStore store;
    const std::function<bool(QString *)> calls[] = {
        [&](QString *error) { return store.findItem({{"service", "cordwyn"}}, error).has_value(); },
        [&](QString *error) { return store.storeItem({{{"service", "cordwyn"}}, "l", "s"}, error); },
        [&](QString *error) { return store.replaceItem({{"service", "cordwyn"}}, {{{"service", "cordwyn"}}, "l", "s"}, error); },
        [&](QString *error) { return store.removeItems({{"service", "cordwyn"}}, error); },
        [&](QString *error) { return store.lock(error); },
        [&](QString *error) { return store.unlock(error); },
    };
    for (const auto &call : calls) {
        QString error;
        EXPECT_FALSE(call(&error));
        EXPECT_TRUE(error.contains("Secret Service")) << error.toStdString();
    }
    SecretServiceStore::disconnectService();
}

TEST(SecretServiceStore, IsAvailableWhenItsNameIsOwnedOrCanBeStarted)
{
    const struct {
        const char *name;
        bool activatable;
        bool owned;
        bool available;
    } cases[] = {
        {"neither", false, false, false},
        {"activatable", true, false, true},
        {"owned", false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A daemon for each case, so that no name carries over. Its destructor at the end of the
        // round disconnects "asker", which lets the next round open that name on a different
        // daemon.
        BusDaemon daemon(c.activatable ? QStringList{kSecretsName} : QStringList{});
        if (!daemon.isUp())
            GTEST_SKIP() << "no message bus daemon";
        if (c.owned) {
            // The connection outlives this statement although the object is a temporary: QtDBus
            // keeps it under its name until the daemon's destructor drops it, so the service name
            // is still owned when the check below runs.
            ASSERT_TRUE(daemon.connect(QStringLiteral("owner")).registerService(kSecretsName));
        }
        EXPECT_EQ(SecretServiceStore::isAvailableOn(daemon.connect(QStringLiteral("asker"))), c.available);
    }
    // An object for a name that was never opened is a disconnected one, and the answer for it must
    // be a plain false.
    EXPECT_FALSE(SecretServiceStore::isAvailableOn(QDBusConnection(QStringLiteral("never connected"))));
}

TEST(DefaultSecretStore, IsTheFileStoreWhenNoSecretServiceIsOnTheBus)
{
    // The test's own bus, or else whatever session bus the process opened
    // first, as long as no Secret Service is on that one.
    SecretServiceBus *bus = SecretServiceBus::instance();
    // A foreign session bus is asked only if QtDBus is not on the test's own. There the name is
    // known to be free, because PublishedSecretService gives it up when its test ends.
    if ((!bus || !bus->isProcessSessionBus()) && SecretServiceStore::isAvailableOn(QDBusConnection::sessionBus()))
        GTEST_SKIP() << "a Secret Service is on the session bus (run this case alone)";
    EXPECT_FALSE(SecretStore::secretServiceAvailable());

    const std::shared_ptr<SecretStore> store = SecretStore::defaultStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->backendName(), "file");
    // The choice is kept: a second call returns the very same object.
    EXPECT_EQ(SecretStore::defaultStore(), store);
    ASSERT_TRUE(store->storeItem({{{"service", "cordwyn"}}, "l", "s"}));
    EXPECT_TRUE(QFileInfo::exists(SecretStore::defaultFilePath()));

    // One that is set answers until the singletons are reset; then the
    // choice is made again.
    const auto set = std::make_shared<FileSecretStore>(Places::homeDir() + "/elsewhere.plist");
    SecretStore::setDefaultStore(set);
    EXPECT_EQ(SecretStore::defaultStore(), set);
    SingletonRegistry::resetAll();
    const std::shared_ptr<SecretStore> chosen = SecretStore::defaultStore();
    // Both older stores are still held here, so a new object cannot have been given one of their
    // addresses and the comparisons mean something. The reset dropped the set store and the first
    // choice alike.
    EXPECT_NE(chosen, set);
    EXPECT_NE(chosen, store);
    EXPECT_EQ(chosen->backendName(), "file");
    // A new object on the same default file, so it finds what the first one stored there.
    EXPECT_TRUE(chosen->findItem({{"service", "cordwyn"}}));
}

TEST(DefaultSecretStore, IsTheSecretServiceWhenItIsOnTheBus)
{
    PublishedSecretService published;
    if (!published.isUp())
        GTEST_SKIP() << "no message bus daemon for a stand-in Secret Service";
    if (!published.bus().isProcessSessionBus())
        GTEST_SKIP() << "the process opened another session bus first (run this case alone)";
    EXPECT_TRUE(SecretStore::secretServiceAvailable());
    const std::shared_ptr<SecretStore> store = SecretStore::defaultStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->backendName(), "secret-service");
    QString error;
    ASSERT_TRUE(store->storeItem({{{"service", "cordwyn"}}, "l", "s"}, &error)) << error.toStdString();
    EXPECT_EQ(published.service().items().size(), 1);
    // The secret went to the service alone; nothing may be written to the file as well.
    EXPECT_FALSE(QFileInfo::exists(SecretStore::defaultFilePath()));
}

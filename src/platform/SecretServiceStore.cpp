/*
 * Keeps secrets as items of the Secret Service through libsecret's blocking calls. Each operation
 * checks its arguments first, then gets the service, turns the attributes into a hash table with
 * the marker added, and makes its calls; a failure puts its text in `error` by way of
 * SecretStore::fail. Reading, replacing and removing all go through search(), so the marker limits
 * them in one place. The small deleters and ErrorSlot tie each GLib reference to a scope, which is
 * what lets the methods return early at any step.
 */
#include "platform/SecretServiceStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <memory>

// glib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// The bus name that isAvailableOn() asks the daemon about.
const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
// The attribute that sets Cordwyn's items apart from other programs' in the
// same collection.
constexpr char kMarkerKey[] = "xdg:schema";
// Stored items carry this value and search() asks for it, so changing it would hide every item
// kept under the old one.
constexpr char kMarkerValue[] = "com.quenlo.Cordwyn.Secret";
// Secrets are bytes, not necessarily text.
constexpr char kContentType[] = "application/octet-stream";

// The smart pointers below each take over one reference that a GLib or libsecret call hands to its
// caller. A pointer that is only borrowed must not go into one, or its reference would be released
// twice.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct TableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct CharFree {
    void operator()(gchar *text) const { g_free(text); }
};
using CharPtr = std::unique_ptr<gchar, CharFree>;

// A list of SecretItem (or other GObject) references, each released with the list.
struct ObjectListFree {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectList = std::unique_ptr<GList, ObjectListFree>;

// The GError of one call, freed with the slot.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot &) = delete;
    ErrorSlot &operator=(const ErrorSlot &) = delete;
    ~ErrorSlot()
    {
        if (m_error)
            g_error_free(m_error);
    }
    GError **out() { return &m_error; }
    bool isSet() const { return m_error != nullptr; }
    // Also answers when the call failed without setting an error, so a message built from it is
    // never left with an empty end.
    QString message() const
    {
        return m_error ? QString::fromUtf8(m_error->message) : QStringLiteral("no reason given");
    }

private:
    GError *m_error = nullptr;
};

// True means refuse, with `error` already set, which is the opposite sense of checkMatch() and
// checkItem(). Callers chain them as `!checkMatch(...) || isReserved(...)`, so the first check
// that refuses is the one whose message stays.
bool isReserved(const SecretStore::Attributes &attributes, QString *error)
{
    if (!attributes.contains(QLatin1String(kMarkerKey)))
        return false;
    SecretStore::fail(error, QStringLiteral("the attribute %1 is kept for the store's own use").arg(QLatin1String(kMarkerKey)));
    return true;
}

// The attributes as libsecret takes them, with Cordwyn's marker added.
TablePtr toTable(const SecretStore::Attributes &attributes)
{
    // The table frees its keys and values with g_free, so everything put into it has to be a
    // g_strdup copy, the marker's constants included. The toUtf8() buffers last only until the end
    // of their statement. Given {"account": "ann"}, the table ends up with two entries: that one
    // and the marker.
    TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_hash_table_insert(table.get(), g_strdup(it.key().toUtf8().constData()), g_strdup(it.value().toUtf8().constData()));
    g_hash_table_insert(table.get(), g_strdup(kMarkerKey), g_strdup(kMarkerValue));
    return table;
}

// An item's attributes without Cordwyn's marker.
SecretStore::Attributes attributesOf(SecretItem *item)
{
    SecretStore::Attributes attributes;
    TablePtr table(secret_item_get_attributes(item));
    // An item whose attributes can't be had counts as having none. In replaceItem() that differs
    // from the new attributes, which are never empty there, so such an item is not deleted as a
    // duplicate.
    if (!table)
        return attributes;
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table.get());
    // The iterator lends pointers into the table; fromUtf8() copies the text, so the map outlives
    // it.
    while (g_hash_table_iter_next(&it, &key, &value)) {
        const QString name = QString::fromUtf8(static_cast<const char *>(key));
        if (name != QLatin1String(kMarkerKey))
            attributes.insert(name, QString::fromUtf8(static_cast<const char *>(value)));
    }
    return attributes;
}

// The length goes along explicitly, so a secret with zero bytes inside is kept whole.
ValuePtr toValue(const QByteArray &secret)
{
    return ValuePtr(secret_value_new(secret.constData(), secret.size(), kContentType));
}

// The process's connection to the service (libsecret shares one).
ObjectPtr<SecretService> connectToService(QString *error)
{
    ErrorSlot gerror;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, gerror.out()));
    if (!service)
        SecretStore::fail(error, QStringLiteral("cannot reach the Secret Service: %1").arg(gerror.message()));
    return service;
}

// Cordwyn's items that carry every attribute of `match`; the service is asked
// to unlock those that are locked. False when the search failed.
bool search(SecretService *service, const SecretStore::Attributes &match, int flags, ObjectList *found, QString *error)
{
    const TablePtr table = toTable(match);
    ErrorSlot gerror;
    found->reset(secret_service_search_sync(service, nullptr, table.get(),
                                            static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK), nullptr,
                                            gerror.out()));
    // The list is null both after a failure and when nothing matches, so only the error tells the
    // two apart.
    if (gerror.isSet())
        return SecretStore::fail(error, QStringLiteral("cannot search the Secret Service: %1").arg(gerror.message()));
    return true;
}

// The D-Bus path identifies an item in the service, so it can compare results of two separate
// searches, where pointers need not be equal.
QString objectPath(SecretItem *item)
{
    return QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
}

// Locks or unlocks the default collection; true when there is none.
bool setDefaultCollectionLocked(bool locked, QString *error)
{
    const ObjectPtr<SecretService> service = connectToService(error);
    if (!service)
        return false;
    ErrorSlot lookupError;
    const ObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                         lookupError.out()));
    // A null collection has two meanings, so the error is looked at before the pointer.
    if (lookupError.isSet())
        return SecretStore::fail(error, QStringLiteral("cannot find the Secret Service's default collection: %1").arg(lookupError.message()));
    if (!collection)
        return true; // nothing has been stored yet, so there is nothing to lock or unlock
    // A list of one on the stack, as the calls take a list of objects. It only borrows
    // `collection` and must not be freed as a list.
    GList objects{collection.get(), nullptr, nullptr};
    GList *changed = nullptr;
    ErrorSlot gerror;
    const int count = locked ? secret_service_lock_sync(service.get(), &objects, nullptr, &changed, gerror.out())
                             : secret_service_unlock_sync(service.get(), &objects, nullptr, &changed, gerror.out());
    // The list of changed objects belongs to the caller, so it is taken over before the returns
    // below.
    const ObjectList changedList(changed);
    const QString verb = locked ? QStringLiteral("lock") : QStringLiteral("unlock");
    if (gerror.isSet())
        return SecretStore::fail(error, QStringLiteral("cannot %1 the Secret Service's default collection: %2").arg(verb, gerror.message()));
    // The count says how many objects changed state. A dismissed prompt is not a GError, so zero
    // has to be caught here.
    if (count <= 0)
        return SecretStore::fail(error, QStringLiteral("the Secret Service did not %1 its default collection (was its prompt dismissed?)").arg(verb));
    return true;
}

} // namespace

QString SecretServiceStore::backendName() const
{
    return QStringLiteral("secret-service");
}

std::optional<SecretStore::Item> SecretServiceStore::findItem(const Attributes &match, QString *error)
{
    if (!checkMatch(match, error) || isReserved(match, error))
        return std::nullopt;
    const ObjectPtr<SecretService> service = connectToService(error);
    if (!service)
        return std::nullopt;
    ObjectList found;
    // Two cases share this return: a failed search has already set `error`, while an empty result
    // leaves it as it was. That is how a caller can tell "not there" from "could not look".
    if (!search(service.get(), match, SECRET_SEARCH_LOAD_SECRETS, &found, error) || !found)
        return std::nullopt;
    auto *first = static_cast<SecretItem *>(found->data);
    const ValuePtr value(secret_item_get_secret(first));
    // The search asked for unlocking, but the user can refuse, and then the item is found without
    // its secret. This is reported as a failure and not as "no such item".
    if (!value) {
        SecretStore::fail(error, QStringLiteral("the Secret Service did not give the secret (its item is still locked)"));
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    Item item;
    item.attributes = attributesOf(first);
    const CharPtr label(secret_item_get_label(first));
    item.label = QString::fromUtf8(label ? label.get() : "");
    // The bytes belong to `value` and go with it at the end of the method, so they are copied,
    // with their length, into the item.
    item.secret = QByteArray(bytes, static_cast<qsizetype>(length));
    return item;
}

bool SecretServiceStore::storeItem(const Item &item, QString *error)
{
    // The arguments are checked before connecting, so a refused item never reaches the service or
    // prompts the user.
    if (!checkItem(item, error) || isReserved(item.attributes, error))
        return false;
    const ObjectPtr<SecretService> service = connectToService(error);
    if (!service)
        return false;
    // No schema is passed to the store call below; the marker in this table is what lets search()
    // find the item again.
    const TablePtr table = toTable(item.attributes);
    const ValuePtr value = toValue(item.secret);
    ErrorSlot gerror;
    // The service replaces an item with exactly these attributes.
    if (!secret_service_store_sync(service.get(), nullptr, table.get(), SECRET_COLLECTION_DEFAULT,
                                   item.label.toUtf8().constData(), value.get(), nullptr, gerror.out()))
        return SecretStore::fail(error, QStringLiteral("cannot store the secret in the Secret Service: %1").arg(gerror.message()));
    return true;
}

bool SecretServiceStore::replaceItem(const Attributes &match, const Item &item, QString *error)
{
    // Both attribute sets are checked before anything is written, as the steps below change the
    // item one part at a time.
    if (!checkMatch(match, error) || isReserved(match, error) || !checkItem(item, error) || isReserved(item.attributes, error))
        return false;
    const ObjectPtr<SecretService> service = connectToService(error);
    if (!service)
        return false;
    ObjectList found;
    // One match is enough here: only the first item found is rewritten.
    if (!search(service.get(), match, SECRET_SEARCH_NONE, &found, error))
        return false;
    if (!found)
        return SecretStore::fail(error, QStringLiteral("no secret in the Secret Service matches the attributes to replace"));
    auto *target = static_cast<SecretItem *>(found->data);
    {
        // The attributes change last: should a step fail, the item is still
        // found where it was.
        const ValuePtr value = toValue(item.secret);
        ErrorSlot gerror;
        if (!secret_item_set_secret_sync(target, value.get(), nullptr, gerror.out()))
            return SecretStore::fail(error, QStringLiteral("cannot replace the secret in the Secret Service: %1").arg(gerror.message()));
    }
    {
        ErrorSlot gerror;
        if (!secret_item_set_label_sync(target, item.label.toUtf8().constData(), nullptr, gerror.out()))
            return SecretStore::fail(error, QStringLiteral("cannot relabel the secret in the Secret Service: %1").arg(gerror.message()));
    }
    {
        // This replaces the item's whole attribute set, so the marker has to be in the table
        // again. Without it the item would drop out of every later search.
        const TablePtr table = toTable(item.attributes);
        ErrorSlot gerror;
        if (!secret_item_set_attributes_sync(target, nullptr, table.get(), nullptr, gerror.out()))
            return SecretStore::fail(error, QStringLiteral("cannot change the secret's attributes in the Secret Service: %1").arg(gerror.message()));
    }
    // Attributes name one item: another that already had the new ones goes,
    // as it would when storing.
    ObjectList same;
    // Runs after the attributes changed, so the target itself is normally among the results.
    // SECRET_SEARCH_ALL is needed, since a single result could be just the target.
    if (!search(service.get(), item.attributes, SECRET_SEARCH_ALL, &same, error))
        return false;
    const QString targetPath = objectPath(target);
    for (GList *l = same.get(); l; l = l->next) {
        auto *other = static_cast<SecretItem *>(l->data);
        // The search also returns items with further attributes, so equality is checked here. With
        // new attributes {a: 1}, another item {a: 1} is deleted, while {a: 1, b: 2} stays. The
        // path test keeps the item just written from being deleted as its own duplicate.
        if (objectPath(other) == targetPath || attributesOf(other) != item.attributes)
            continue;
        ErrorSlot gerror;
        if (!secret_item_delete_sync(other, nullptr, gerror.out()))
            return SecretStore::fail(error, QStringLiteral("cannot remove an older copy of the secret from the Secret Service: %1").arg(gerror.message()));
    }
    return true;
}

bool SecretServiceStore::removeItems(const Attributes &match, QString *error)
{
    if (!checkMatch(match, error) || isReserved(match, error))
        return false;
    const ObjectPtr<SecretService> service = connectToService(error);
    if (!service)
        return false;
    ObjectList found;
    if (!search(service.get(), match, SECRET_SEARCH_ALL, &found, error))
        return false;
    // Every item is tried; the first failure is the one reported.
    bool removedAll = true;
    for (GList *l = found.get(); l; l = l->next) {
        ErrorSlot gerror;
        // The delete stands before `removedAll` in the condition so that it runs for every item;
        // the other way round, the first failure would end all further deletes. If the second and
        // third of three items fail, `error` keeps the second's message.
        if (!secret_item_delete_sync(static_cast<SecretItem *>(l->data), nullptr, gerror.out()) && removedAll) {
            removedAll = false;
            SecretStore::fail(error, QStringLiteral("cannot remove a secret from the Secret Service: %1").arg(gerror.message()));
        }
    }
    // Also true when the search found nothing, as the loop then never ran.
    return removedAll;
}

bool SecretServiceStore::lock(QString *error)
{
    return setDefaultCollectionLocked(true, error);
}

bool SecretServiceStore::unlock(QString *error)
{
    return setDefaultCollectionLocked(false, error);
}

bool SecretServiceStore::isAvailableOn(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    // An owner means that the service is running. Otherwise the daemon's list of names it can
    // start decides, and asking for that list starts nothing.
    if (daemon->isServiceRegistered(kServiceName))
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    // A failed reply counts as not available.
    return activatable.isValid() && activatable.value().contains(kServiceName);
}

void SecretServiceStore::disconnectService()
{
    secret_service_disconnect();
}

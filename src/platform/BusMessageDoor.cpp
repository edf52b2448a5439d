#include "platform/BusMessageDoor.h"

#include <QByteArray>
#include <QDBusConnection>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

// QtDBus hands every message it receives to a filter of its own, which turns
// all the arguments into Qt values before it looks at where the message goes.
// The bus library runs a connection's filters in the order they were added,
// so the only way in before that conversion is to be added first: every time
// a filter is added to a connection (QtDBus adds its one when it opens the
// connection), the door's filter is added just before it. The bus library's
// own function is reached past ours, and the rest of its calls are found at
// run time, so that no development files of it are needed to build.

namespace {

// The bus library's handler results and the one message type looked at.
constexpr int kHandled = 0;
constexpr int kNotYetHandled = 1;
constexpr int kMethodCallType = 1;
constexpr int kStringType = 's';
constexpr int kArrayType = 'a';

using Filter = int (*)(void *connection, void *message, void *data);
using FreeFunction = void (*)(void *data);

// Room for the bus library's message iterator, which callers keep on their
// own stack (it needs far less).
struct alignas(16) Iterator {
    unsigned char room[256] = {};
};

struct Library {
    unsigned (*addFilter)(void *, Filter, void *, FreeFunction) = nullptr;
    int (*type)(void *) = nullptr;
    const char *(*path)(void *) = nullptr;
    const char *(*interface)(void *) = nullptr;
    const char *(*member)(void *) = nullptr;
    const char *(*signature)(void *) = nullptr;
    unsigned (*noReply)(void *) = nullptr;
    unsigned (*iterInit)(void *, Iterator *) = nullptr;
    int (*iterArgType)(Iterator *) = nullptr;
    unsigned (*iterNext)(Iterator *) = nullptr;
    void (*iterBasic)(Iterator *, void *) = nullptr;
    void (*iterRecurse)(Iterator *, Iterator *) = nullptr;
    int (*iterElementCount)(Iterator *) = nullptr;
    int (*elementType)(Iterator *) = nullptr;
    void *(*newError)(void *, const char *, const char *) = nullptr;
    unsigned (*send)(void *, void *, unsigned *) = nullptr;
    void (*unref)(void *) = nullptr;

    bool complete() const
    {
        return addFilter && type && path && interface && member && signature && noReply && iterInit && iterArgType && iterNext
            && iterBasic && iterRecurse && iterElementCount && elementType && newError && send && unref;
    }
};

template <typename Function>
void find(Function &function, const char *name, void *where = RTLD_DEFAULT)
{
    function = reinterpret_cast<Function>(::dlsym(where, name));
}

const Library &library()
{
    static const Library found = [] {
        Library l;
        find(l.addFilter, "dbus_connection_add_filter", RTLD_NEXT);
        find(l.type, "dbus_message_get_type");
        find(l.path, "dbus_message_get_path");
        find(l.interface, "dbus_message_get_interface");
        find(l.member, "dbus_message_get_member");
        find(l.signature, "dbus_message_get_signature");
        find(l.noReply, "dbus_message_get_no_reply");
        find(l.iterInit, "dbus_message_iter_init");
        find(l.iterArgType, "dbus_message_iter_get_arg_type");
        find(l.iterNext, "dbus_message_iter_next");
        find(l.iterBasic, "dbus_message_iter_get_basic");
        find(l.iterRecurse, "dbus_message_iter_recurse");
        find(l.iterElementCount, "dbus_message_iter_get_element_count");
        find(l.elementType, "dbus_message_iter_get_element_type");
        find(l.newError, "dbus_message_new_error");
        find(l.send, "dbus_connection_send");
        find(l.unref, "dbus_message_unref");
        return l;
    }();
    return found;
}

struct Entry {
    void *connection;
    QByteArray path;
    BusMessageDoor::Door door;
};

struct Registry {
    std::shared_mutex mutex;
    std::vector<Entry> doors;
    // The connections whose filters begin with the door's.
    std::unordered_set<void *> guarded;
};

Registry &registry()
{
    static Registry shared;
    return shared;
}

// The UTF-16 length of valid UTF-8 text (the bus library checked it): one
// unit per character, two for a character past the basic plane.
qsizetype utf16Length(const char *text)
{
    qsizetype units = 0;
    for (auto *byte = reinterpret_cast<const unsigned char *>(text); *byte; ++byte) {
        if ((*byte & 0xC0) != 0x80)
            ++units;
        if (*byte >= 0xF0)
            ++units;
    }
    return units;
}

// The iterator at argument `index`; false when there is none.
bool argumentAt(void *message, int index, Iterator &iterator)
{
    const Library &l = library();
    if (index < 0 || !l.iterInit(message, &iterator))
        return false;
    for (int i = 0; i < index; ++i) {
        if (!l.iterNext(&iterator))
            return false;
    }
    return true;
}

bool isStringList(Iterator &iterator)
{
    const Library &l = library();
    return l.iterArgType(&iterator) == kArrayType && l.elementType(&iterator) == kStringType;
}

int doorFilter(void *connection, void *message, void *)
{
    const Library &l = library();
    if (l.type(message) != kMethodCallType)
        return kNotYetHandled;
    const char *path = l.path(message);
    if (!path)
        return kNotYetHandled;
    BusMessageDoor::Verdict verdict;
    {
        // Held while the door runs: a door taken away never runs after.
        Registry &r = registry();
        std::shared_lock lock(r.mutex);
        for (const Entry &entry : r.doors) {
            if (entry.connection == connection && entry.path == path) {
                verdict = entry.door(BusIncomingCall(message));
                break;
            }
        }
    }
    if (verdict.errorName.isEmpty())
        return kNotYetHandled;
    if (!l.noReply(message)) {
        if (void *error = l.newError(message, verdict.errorName.toUtf8().constData(), verdict.text.toUtf8().constData())) {
            l.send(connection, error, nullptr);
            l.unref(error);
        }
    }
    return kHandled;
}

} // namespace

// Every filter added to a connection in this program comes after the door's.
extern "C" __attribute__((visibility("default"))) unsigned dbus_connection_add_filter(void *connection, Filter function, void *data,
                                                                                      FreeFunction freeData)
{
    const Library &l = library();
    if (!l.addFilter)
        return 0;
    if (l.complete() && function != &doorFilter && l.addFilter(connection, &doorFilter, nullptr, nullptr)) {
        Registry &r = registry();
        std::unique_lock lock(r.mutex);
        r.guarded.insert(connection);
    }
    return l.addFilter(connection, function, data, freeData);
}

QString BusIncomingCall::interface() const
{
    return QString::fromUtf8(library().interface(m_message));
}

QString BusIncomingCall::member() const
{
    return QString::fromUtf8(library().member(m_message));
}

QString BusIncomingCall::signature() const
{
    return QString::fromUtf8(library().signature(m_message));
}

bool BusIncomingCall::wantsReply() const
{
    return !library().noReply(m_message);
}

qsizetype BusIncomingCall::textLength(int index) const
{
    const Library &l = library();
    Iterator iterator;
    if (!argumentAt(m_message, index, iterator) || l.iterArgType(&iterator) != kStringType)
        return -1;
    const char *text = nullptr;
    l.iterBasic(&iterator, &text);
    return text ? utf16Length(text) : 0;
}

qsizetype BusIncomingCall::listLength(int index) const
{
    Iterator iterator;
    if (!argumentAt(m_message, index, iterator) || !isStringList(iterator))
        return -1;
    return library().iterElementCount(&iterator);
}

qsizetype BusIncomingCall::longestListEntry(int index) const
{
    const Library &l = library();
    Iterator iterator;
    if (!argumentAt(m_message, index, iterator) || !isStringList(iterator))
        return -1;
    Iterator entry;
    l.iterRecurse(&iterator, &entry);
    qsizetype longest = 0;
    while (l.iterArgType(&entry) == kStringType) {
        const char *text = nullptr;
        l.iterBasic(&entry, &text);
        // Text has no more UTF-16 units than bytes: only an entry of more
        // bytes than the longest so far may be longer, and is counted.
        if (text && qsizetype(std::strlen(text)) > longest)
            longest = std::max(longest, utf16Length(text));
        if (!l.iterNext(&entry))
            break;
    }
    return longest;
}

bool BusMessageDoor::install(const QDBusConnection &connection, const QString &objectPath, Door door)
{
    void *raw = connection.internalPointer();
    if (!raw || !door || !library().complete())
        return false;
    Registry &r = registry();
    std::unique_lock lock(r.mutex);
    if (!r.guarded.count(raw))
        return false;
    const QByteArray path = objectPath.toUtf8();
    std::erase_if(r.doors, [&](const Entry &entry) { return entry.connection == raw && entry.path == path; });
    r.doors.push_back(Entry {raw, path, std::move(door)});
    return true;
}

void BusMessageDoor::remove(const QDBusConnection &connection, const QString &objectPath)
{
    void *raw = connection.internalPointer();
    const QByteArray path = objectPath.toUtf8();
    Registry &r = registry();
    std::unique_lock lock(r.mutex);
    std::erase_if(r.doors, [&](const Entry &entry) { return entry.connection == raw && entry.path == path; });
}

/*
 * Lists, adds, deletes and prints autostart entries by position, on top of the QCLoginItems
 * helpers. Nothing is cached: each lookup builds the list again through entriesOf, so an index
 * holds only until the folders change; removing entry 0 makes the old entry 1 the new 0. Property
 * reads hand their result out through one shared static buffer, and printing goes through it too.
 */
#include "interfacekit/LoginItemsPreferences.h"

#include "interfacekit/QCLoginItems.h"

#include <QFile>
#include <QMap>

#include <cstdio>
#include <cstring>

#include <unistd.h>

struct LoginItemsUser {
    int tag;
};

namespace {

const LoginItemsUser currentUser {0};
const LoginItemsUser anyUser {1};

constexpr int MaximumPathLength = 1024;
char ReturnCharacterArray[MaximumPathLength + 1];

bool knownUser(LoginItemsUserRef user)
{
    return user == kLoginItemsCurrentUser || user == kLoginItemsAnyUser;
}

// The entries of `user` in index order. For any user a file name found in a
// more important folder hides the same name further down.
QList<QCLoginItems::Entry> entriesOf(LoginItemsUserRef user)
{
    QList<QCLoginItems::Entry> entries;
    if (user == kLoginItemsCurrentUser) {
        entries = QCLoginItems::entriesInFolder(QCLoginItems::autostartFolder());
    } else if (user == kLoginItemsAnyUser) {
        QMap<QString, QCLoginItems::Entry> byName;
        for (const QString &folder : QCLoginItems::systemAutostartFolders()) {
            for (const QCLoginItems::Entry &entry : QCLoginItems::entriesInFolder(folder)) {
                if (!byName.contains(entry.fileName))
                    byName.insert(entry.fileName, entry);
            }
        }
        // QMap gives its values in the order of their sorted keys, which puts the merged list in
        // file name order.
        entries = byName.values();
    }
    // Hidden entries go only after the merge: a hidden a.desktop in the first folder still masks a
    // visible a.desktop in the second, so neither is listed. Filtering earlier would bring the
    // second one back.
    entries.removeIf([](const QCLoginItems::Entry &entry) { return entry.hidden; });
    return entries;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// The last non-empty piece of `path` between "/"; empty when there is none.
QString executableName(const QString &path)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

} // namespace

const LoginItemsUserRef kLoginItemsCurrentUser = &currentUser;
const LoginItemsUserRef kLoginItemsAnyUser = &anyUser;

int GetCountOfLoginItems(LoginItemsUserRef user)
{
    if (!knownUser(user))
        return 0;
    return static_cast<int>(entriesOf(user).size());
}

bool AddLoginItemWithPropertiesToUser(LoginItemsUserRef user, const char *fullPath, int hideFlag)
{
    // The system folders are the administrator's: read only here.
    if (user != kLoginItemsCurrentUser || !fullPath)
        return false;
    // The scan stops after 1,025 bytes, so a longer string is refused without being read to its
    // end.
    const size_t length = ::strnlen(fullPath, MaximumPathLength + 1);
    if (length > MaximumPathLength)
        return false;
    // Latin-1 turns each byte into one character, so bytes above 0x7f stay recognisable and
    // isAscii can refuse them.
    const QString path = QString::fromLatin1(fullPath, static_cast<qsizetype>(length));
    if (!isAscii(path) || !QCLoginItems::refusalReason(path, QStringLiteral("path")).isEmpty())
        return false;
    QString name = executableName(path);
    if (name.isEmpty())
        name = QStringLiteral("LoginItem");
    const QString folder = QCLoginItems::autostartFolder();
    QString base = QCLoginItems::entryFileName(name);
    // Drops the last 8 characters, counting on entryFileName to end in the suffix, so that a
    // number can go before it.
    base.chop(static_cast<qsizetype>(std::strlen(".desktop")));
    // A new entry each time: the first free "<name>.desktop", "<name>-2.desktop", ...
    QString filePath = folder + QLatin1Char('/') + base + QStringLiteral(".desktop");
    // With app.desktop taken, app-2.desktop is tried next, and so on up to app-1000.desktop; if
    // that exists too, the call gives up after 1,000 names.
    for (int n = 2; QFile::exists(filePath); ++n) {
        if (n > 1000)
            return false;
        filePath = folder + QStringLiteral("/%1-%2.desktop").arg(base).arg(n);
    }
    // Exactly 1 asks for hiding; 2 or -1 is stored as false.
    const QString hide = hideFlag == 1 ? QStringLiteral("true") : QStringLiteral("false");
    return QCLoginItems::writeEntry(filePath, name, path, {{QStringLiteral("X-Cordwyn-Hide"), hide}}, nullptr);
}

bool RemoveLoginItemAtIndex(LoginItemsUserRef user, int index)
{
    if (user != kLoginItemsCurrentUser || index < 0)
        return false;
    const QList<QCLoginItems::Entry> entries = entriesOf(user);
    if (index >= entries.size())
        return false;
    return ::unlink(QFile::encodeName(entries.at(index).filePath).constData()) == 0;
}

char *ReturnLoginItemPropertyAtIndex(LoginItemsUserRef user, int property, int index)
{
    if (!knownUser(user) || property < kLoginItemFullPath || property > kLoginItemHide || index < 0)
        return nullptr;
    const QList<QCLoginItems::Entry> entries = entriesOf(user);
    if (index >= entries.size())
        return nullptr;
    const QCLoginItems::Entry &entry = entries.at(index);
    QString result;
    if (property == kLoginItemHide) {
        const QString hide = entry.values.value(QStringLiteral("X-Cordwyn-Hide"), QStringLiteral("false"));
        // Other text under the key, such as "yes" or "True", gives null rather than counting as
        // false.
        if (hide != QLatin1String("true") && hide != QLatin1String("false"))
            return nullptr;
        result = hide;
    } else {
        // Tested on the whole path even when only its last piece is wanted. Exactly 1,024
        // characters still fit, with the closing zero at index 1,024.
        if (!isAscii(entry.path) || entry.path.size() > MaximumPathLength)
            return nullptr;
        // A path of slashes only has no last piece: its full path is returned, but its executable
        // name is null.
        result = property == kLoginItemFullPath ? entry.path : executableName(entry.path);
        if (result.isEmpty())
            return nullptr;
    }
    const QByteArray bytes = result.toLatin1();
    std::memcpy(ReturnCharacterArray, bytes.constData(), static_cast<size_t>(bytes.size()));
    ReturnCharacterArray[bytes.size()] = '\0';
    return ReturnCharacterArray;
}

bool PrintNumberOfLoginItems(LoginItemsUserRef user)
{
    if (!knownUser(user))
        return false;
    std::printf("The number of LoginItems is: %d", GetCountOfLoginItems(user));
    return true;
}

bool PrintOutLoginItemAtIndex(LoginItemsUserRef user, int index)
{
    // Each property is printed before the next read overwrites the buffer.
    static const struct {
        int property;
        const char *format;
    } lines[] = {
        {kLoginItemFullPath, "\tFull path to App: %s\n"},
        {kLoginItemHide, "\tHide Info:        %s\n"},
        {kLoginItemExecutableName, "\tExecutable Name:  %s\n"},
    };
    // Stops at the first property that cannot be read; lines printed before it stay on the output.
    for (const auto &line : lines) {
        const char *value = ReturnLoginItemPropertyAtIndex(user, line.property, index);
        if (!value)
            return false;
        std::printf(line.format, value);
    }
    return true;
}

bool PrintOutAllLoginItems(LoginItemsUserRef user)
{
    if (!knownUser(user))
        return false;
    // The count is taken once, while each item is looked up anew; if entries vanish meanwhile, a
    // lookup past the end fails and the listing ends with false.
    const int count = GetCountOfLoginItems(user);
    if (count == 0) {
        std::printf("LoginItems are Empty (i.e. there are no LoginItems)\n");
        return true;
    }
    for (int index = 0; index < count; ++index) {
        std::printf("LoginItem Index %d:\n", index);
        if (!PrintOutLoginItemAtIndex(user, index))
            return false;
    }
    return true;
}

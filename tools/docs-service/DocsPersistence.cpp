/*
 * Fills a store with accounts, items, access rules, revisions and contacts from one JSON file in
 * its data directory. load() checks the document's form and version before it touches the store,
 * then works from the outside in: account, its items with their rules and revisions, then its
 * contacts. Entries that cannot be used or are already there are skipped without an error, so a
 * second run adds to what the first one left. Serials are not restored one by one; the saved
 * counter is taken in first and each object draws a new number.
 */
#include "docs-service/DocsPersistence.h"

#include "docs-service/DocsContext.h"
#include "docs-service/DocsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
// Content is either a file named relative to the data directory or bytes held in the JSON as
// Base64. A path that is refused leaves `filePath` empty while size and type are still set.
DocsContent contentFromJson(const DocsStore &store, const QJsonObject &object)
{
    DocsContent content;
    content.size = object.value(QStringLiteral("size")).toInteger();
    content.mimeType = object.value(QStringLiteral("mime")).toString();
    if (object.contains(QStringLiteral("file"))) {
        // Only files inside the data directory are ever used.
        const QString path = QDir::cleanPath(QDir(store.dataDir()).absoluteFilePath(object.value(QStringLiteral("file")).toString()));
        // cleanPath() has already resolved any "..", so "../x" fails this test. The added slash
        // keeps a neighbour such as "/data2/x" from passing for a file in "/data".
        if (path.startsWith(QDir::cleanPath(store.dataDir()) + QLatin1Char('/')))
            content.filePath = path;
    } else {
        content.inlineBytes = QByteArray::fromBase64(object.value(QStringLiteral("bytes")).toString().toLatin1());
    }
    return content;
}

// Missing or malformed text gives an invalid QDateTime, which stands for "no such time".
QDateTime dateFrom(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}
} // namespace

QString DocsPersistence::filePath(const DocsStore &store)
{
    return store.dataDir() + QStringLiteral("/accounts.json");
}

bool DocsPersistence::load(DocsStore &store, QString *error)
{
    QFile file(filePath(store));
    if (!file.exists())
        return true;
    QJsonParseError parseError;
    // A file that cannot be opened gives a null document and so ends in the same branch below as
    // malformed JSON.
    const QJsonDocument document = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &parseError) : QJsonDocument();
    // Closed before the rename below, because Windows may refuse to rename an open file.
    file.close();
    const QJsonArray accounts = document.object().value(QStringLiteral("accounts")).toArray();
    // A missing version reads as 0, so it is turned away like an unknown one. Nothing has been
    // added to the store by this point.
    if (!document.isObject() || document.object().value(QStringLiteral("version")).toInt() != 1) {
        // The time in milliseconds gives each file set aside its own name, as QFile::rename() does
        // not replace an existing file.
        const QString aside = filePath(store) + QStringLiteral(".broken-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(filePath(store), aside);
        *error = QStringLiteral("Unreadable accounts file moved to %1").arg(aside);
        return false;
    }
    // Must come before the loops, which draw new serials. The count is saved as a string because a
    // JSON number read as a double is exact only up to 2^53.
    store.raiseSerial(document.object().value(QStringLiteral("serial")).toString().toULongLong());
    for (const QJsonValue &accountValue : accounts) {
        const QJsonObject a = accountValue.toObject();
        // An entry without a usable account is skipped together with its items and contacts.
        DocsAccount *account = store.addAccount(a.value(QStringLiteral("email")).toString(), a.value(QStringLiteral("password")).toString());
        if (!account || account->email.isEmpty())
            continue;
        // The account's present value is the fallback, so a file without this field leaves the
        // quota as it was.
        account->quotaBytesTotal = a.value(QStringLiteral("quotaBytesTotal")).toInteger(account->quotaBytesTotal);
        account->uploadAny = a.value(QStringLiteral("uploadAny")).toBool(true);
        const QJsonObject limits = a.value(QStringLiteral("maxUploadSizes")).toObject();
        for (auto it = limits.constBegin(); it != limits.constEnd(); ++it)
            account->maxUploadSizes.insert(it.key(), it.value().toInteger());
        for (const QJsonValue &itemValue : a.value(QStringLiteral("items")).toArray()) {
            const QJsonObject o = itemValue.toObject();
            auto item = std::make_unique<DocsItem>();
            item->kind = o.value(QStringLiteral("kind")).toString();
            item->key = o.value(QStringLiteral("key")).toString();
            // The ID is put together from both fields, "pdf" and "abc" giving "pdf:abc", and
            // passes through the same parser as IDs in request paths.
            item->resourceId = DocsContext::resourceIdFrom(item->kind + QLatin1Char(':') + item->key);
            // Checked before the other fields are read: an item the account already holds stays as
            // it is and is not overwritten by the file.
            if (item->resourceId.isEmpty() || account->item(item->resourceId))
                continue;
            item->title = o.value(QStringLiteral("title")).toString();
            item->ownerName = o.value(QStringLiteral("ownerName")).toString();
            item->ownerEmail = o.value(QStringLiteral("ownerEmail")).toString();
            item->modifiedByName = o.value(QStringLiteral("modifiedByName")).toString();
            item->modifiedByEmail = o.value(QStringLiteral("modifiedByEmail")).toString();
            item->published = dateFrom(o.value(QStringLiteral("published")));
            item->updated = dateFrom(o.value(QStringLiteral("updated")));
            item->edited = dateFrom(o.value(QStringLiteral("edited")));
            item->lastViewed = dateFrom(o.value(QStringLiteral("lastViewed")));
            item->contentChanged = dateFrom(o.value(QStringLiteral("contentChanged")));
            item->starred = o.value(QStringLiteral("starred")).toBool();
            item->hidden = o.value(QStringLiteral("hidden")).toBool();
            item->trashed = o.value(QStringLiteral("trashed")).toBool();
            item->viewed = o.value(QStringLiteral("viewed")).toBool();
            item->writersCanInvite = o.value(QStringLiteral("writersCanInvite")).toBool(true);
            for (const QJsonValue &parent : o.value(QStringLiteral("parents")).toArray())
                item->parents.append(parent.toString());
            // Without a saved value an item counts as top level when it has no parents. A saved
            // value wins, so an item can be in a folder and at the top level at once.
            item->inRoot = o.value(QStringLiteral("inRoot")).toBool(item->parents.isEmpty());
            item->filename = o.value(QStringLiteral("filename")).toString();
            item->md5Hex = o.value(QStringLiteral("md5")).toString().toLatin1();
            item->content = contentFromJson(store, o.value(QStringLiteral("content")).toObject());
            for (const QJsonValue &ruleValue : o.value(QStringLiteral("acl")).toArray()) {
                const QJsonObject r = ruleValue.toObject();
                // Rules keep their order from the file, and each one draws its own serial.
                item->acl.append(DocsAclRule{r.value(QStringLiteral("type")).toString(), r.value(QStringLiteral("value")).toString(),
                                             r.value(QStringLiteral("role")).toString(), store.nextSerial()});
            }
            for (const QJsonValue &revisionValue : o.value(QStringLiteral("revisions")).toArray()) {
                const QJsonObject r = revisionValue.toObject();
                DocsRevision revision;
                revision.number = r.value(QStringLiteral("number")).toInt();
                revision.edited = dateFrom(r.value(QStringLiteral("edited")));
                revision.authorName = r.value(QStringLiteral("authorName")).toString();
                revision.authorEmail = r.value(QStringLiteral("authorEmail")).toString();
                revision.content = contentFromJson(store, r.value(QStringLiteral("content")).toObject());
                item->revisions.append(revision);
            }
            // Must be set before insert(), which takes over the item and leaves this pointer
            // empty.
            item->etagSerial = store.nextSerial();
            account->insert(std::move(item));
        }
        for (const QJsonValue &contactValue : a.value(QStringLiteral("contacts")).toArray()) {
            const QJsonObject c = contactValue.toObject();
            // Taken in once, also when a first import was cut short.
            const QString id = c.value(QStringLiteral("id")).toString();
            // Finds contacts from an earlier run as well as an ID repeated within this file; the
            // first one stays.
            if (std::any_of(account->contacts.cbegin(), account->contacts.cend(), [&id](const DocsContact &known) { return known.id == id; }))
                continue;
            DocsContact contact;
            contact.id = id;
            contact.fullName = c.value(QStringLiteral("fullName")).toString();
            contact.email = c.value(QStringLiteral("email")).toString();
            contact.organization = c.value(QStringLiteral("organization")).toString();
            contact.phone = c.value(QStringLiteral("phone")).toString();
            contact.address = c.value(QStringLiteral("address")).toString();
            contact.website = c.value(QStringLiteral("website")).toString();
            contact.birthday = QDate::fromString(c.value(QStringLiteral("birthday")).toString(), Qt::ISODate);
            contact.updated = dateFrom(c.value(QStringLiteral("updated")));
            contact.photo = QByteArray::fromBase64(c.value(QStringLiteral("photo")).toString().toLatin1());
            contact.photoMimeType = c.value(QStringLiteral("photoType")).toString().toLatin1();
            contact.photoEtagSerial = store.nextSerial();
            account->contacts.append(contact);
        }
    }
    // Also true when entries were skipped. load() calls no commit() itself, so saving what was
    // taken in is left to the caller.
    return true;
}

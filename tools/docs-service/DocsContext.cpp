/*
 * Provides what the request handlers share: checking a token, comparing etags and resource IDs,
 * and creating, changing, trashing and erasing items. The methods work on a DocsAccount and take
 * times, keys and serials from the store. Content and trash changes end in touch(), which gives
 * the item a new etag and reports it to the account so that listings follow. Items stay owned by
 * the account, so a pointer to one is no longer valid after erase() has removed it.
 */
#include "docs-service/DocsContext.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

DocsContext::DocsContext(DocsStore &store, FaultInjector &faults) : store(store), faults(faults)
{
}

// The writer is made from urls, so both are replaced together and in this order.
void DocsContext::setBase(const QString &base)
{
    urls = DocsUrls(base);
    writer = AtomWriter(urls);
}

// Returns the account, or null with *failure filled with a 401 reply that gives the reason. A
// token must be known, not revoked, and issued for one of the given services; oauth tokens pass
// for any service.
DocsAccount *DocsContext::authorize(const DocsRequest &request, const QStringList &services, HttpReply *failure) const
{
    const QByteArray header = request.header("authorization").trimmed();
    // The scheme is matched without case, as HTTP has it.
    const qsizetype blank = header.indexOf(' ');
    const QByteArray scheme = header.left(blank).toLower();
    const QByteArray rest = blank < 0 ? QByteArray() : header.mid(blank + 1).trimmed();
    QByteArray token;
    if (scheme == "googlelogin") {
        // GoogleLogin auth=abc gives the token abc. A header without a blank, or with another
        // scheme, leaves the token empty, and it is refused below without a lookup.
        if (rest.startsWith("auth="))
            token = rest.mid(5).trimmed();
    } else if (scheme == "bearer") {
        token = rest;
    }
    const DocsStore::Token *found = token.isEmpty() ? nullptr : store.token(QString::fromLatin1(token));
    if (!found) {
        *failure = HttpReply::error(401, QStringLiteral("Token invalid"));
        return nullptr;
    }
    if (found->revoked) {
        *failure = HttpReply::error(401, QStringLiteral("Token revoked"));
        return nullptr;
    }
    if (found->service != QLatin1String("oauth") && !services.contains(found->service)) {
        *failure = HttpReply::error(401, QStringLiteral("Token invalid: not valid for this service"));
        return nullptr;
    }
    DocsAccount *account = store.account(found->email);
    if (!account)
        *failure = HttpReply::error(401, QStringLiteral("Token invalid: no such account"));
    return account;
}

// Strips the weak mark and the outer quotes, so W/"abc", "abc" and abc all compare equal.
QByteArray DocsContext::normalizedEtag(const QByteArray &etag)
{
    QByteArray value = etag.trimmed();
    if (value.startsWith("W/"))
        value = value.mid(2);
    // The length test keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

bool DocsContext::etagMatches(const QByteArray &ifMatch, quint64 serial)
{
    const QByteArray wanted = ifMatch.trimmed();
    // A request without a condition matches any version, just as * does.
    if (wanted.isEmpty() || wanted == "*")
        return true;
    return normalizedEtag(wanted) == normalizedEtag(AtomWriter::etag(serial));
}

// Accepts a known kind, a colon and a key of 1 to 128 letters, digits, underscores or hyphens.
// pdf:a_1 passes; pdf: fails on its empty key, and pdf:a:b on the second colon, which is not a key
// character.
bool DocsContext::isResourceId(const QString &id)
{
    static const QStringList kinds = {QStringLiteral("document"), QStringLiteral("spreadsheet"), QStringLiteral("presentation"),
                                      QStringLiteral("folder"), QStringLiteral("pdf"), QStringLiteral("file")};
    const qsizetype colon = id.indexOf(QLatin1Char(':'));
    const qsizetype keyLength = id.size() - colon - 1;
    if (colon < 0 || keyLength < 1 || keyLength > 128 || !kinds.contains(QStringView(id).left(colon)))
        return false;
    return std::all_of(id.cbegin() + colon + 1, id.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

// Clients may send the colon escaped: folder%3Aabc becomes folder:abc. Text that is still no
// resource ID gives an empty string.
QString DocsContext::resourceIdFrom(const QString &text)
{
    QString id = text;
    id.replace(QLatin1String("%3A"), QLatin1String(":"), Qt::CaseInsensitive);
    return isResourceId(id) ? id : QString();
}

// The fields are filled before insert(), which links the item to its parents and tells listeners.
// An item without parents goes in the root so that it can be reached.
DocsItem *DocsContext::newItem(DocsAccount &account, const QString &kind, const QString &title, const QStringList &parents)
{
    auto item = std::make_unique<DocsItem>();
    item->kind = kind;
    item->key = store.newKey();
    item->resourceId = kind + QLatin1Char(':') + item->key;
    item->title = title;
    item->ownerName = account.name;
    item->ownerEmail = account.email;
    item->modifiedByName = account.name;
    item->modifiedByEmail = account.email;
    const QDateTime now = store.now();
    item->published = item->updated = item->edited = item->contentChanged = now;
    item->parents = parents;
    item->inRoot = parents.isEmpty();
    item->etagSerial = store.nextSerial();
    item->acl.append(DocsAclRule{QStringLiteral("user"), account.email, QStringLiteral("owner"), store.nextSerial()});
    return account.insert(std::move(item));
}

// The edited time moves on every call; the updated time and the last modifier only when updatedToo
// is set, so trashing an item does not name a new modifier. changed() comes last, when listeners
// can see the final fields.
void DocsContext::touch(DocsAccount &account, DocsItem &item, bool updatedToo)
{
    const QDateTime now = store.now();
    item.edited = now;
    if (updatedToo) {
        item.updated = now;
        item.modifiedByName = account.name;
        item.modifiedByEmail = account.email;
    }
    item.etagSerial = store.nextSerial();
    item.searchTextReady = false;
    account.changed(&item);
}

void DocsContext::setContent(DocsAccount &account, DocsItem &item, const DocsContent &content)
{
    item.content = content;
    if (item.isBinaryKind()) {
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (content.filePath.isEmpty()) {
            hash.addData(store.read(content));
        } else {
            // Content in a file is hashed from the device in pieces rather than loaded whole.
            QFile file(content.filePath);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
        }
        item.md5Hex = hash.result().toHex();
    }
    item.contentChanged = store.now();
    DocsRevision revision;
    // Counts on from the last revision's number rather than from the list's length, so a number is
    // not reused when earlier revisions have been dropped.
    revision.number = item.revisions.isEmpty() ? 1 : item.revisions.last().number + 1;
    revision.edited = item.contentChanged;
    revision.authorName = account.name;
    revision.authorEmail = account.email;
    revision.content = content;
    item.revisions.append(revision);
    touch(account, item, true);
}

// A folder takes along what lives only inside it. Items already in the wanted state are left alone
// and keep their edited time and etag. Contained items owned by others are left out, though the
// named item itself is changed whoever owns it.
void DocsContext::setTrashed(DocsAccount &account, DocsItem &item, bool trashed)
{
    QStringList ids{item.resourceId};
    if (item.isFolder())
        ids += account.containedIn(item.resourceId);
    for (const QString &id : ids) {
        DocsItem *target = account.item(id);
        if (!target || target->trashed == trashed || (id != item.resourceId && !account.owns(*target)))
            continue;
        target->trashed = trashed;
        touch(account, *target, false);
    }
}

void DocsContext::erase(DocsAccount &account, const QString &resourceId)
{
    QStringList ids;
    // The contents are worked out before anything is removed, because removing the folder cuts the
    // parent links this depends on.
    if (resourceId.startsWith(QLatin1String("folder:")))
        ids = account.containedIn(resourceId);
    ids.prepend(resourceId);
    for (const QString &id : ids) {
        if (DocsItem *target = account.item(id)) {
            // A file of ours is removed with the last revision that uses it.
            QSet<QString> files;
            if (!target->content.filePath.isEmpty())
                files.insert(target->content.filePath);
            // Paths are gathered before account.remove() destroys the item. The set matters
            // because setContent() puts the same content in the item and in its newest revision,
            // so a path can turn up twice.
            for (const DocsRevision &revision : target->revisions)
                if (!revision.content.filePath.isEmpty())
                    files.insert(revision.content.filePath);
            account.remove(id);
            for (const QString &file : files)
                store.removeAfterCommit(file);
        }
    }
}

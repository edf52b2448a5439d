/*
 * Serves the document list: feeds, single entries, folder contents and batches. handle picks the
 * operation from the path segments and the method. The operations that change items (insert,
 * update, remove, unfile) return an Outcome of status, reason and optional item, which lets single
 * requests and batch entries share them: replyFor turns an Outcome into a whole reply, batch into
 * one entry of its feed. An empty folder id means the account-wide list, which is distinct from
 * the top level, "folder:root".
 */
#include "docs-service/DocumentListHandler.h"

#include "docs-service/DocsText.h"

namespace {
// The top level is not an item of the account: membership is the inRoot flag of an item, not an id
// in its parents. Code that takes a folder id therefore has to treat this value apart.
const QString root = QStringLiteral("folder:root");

// The key names the last item of a page by edit time and id, so items edited in the same
// millisecond still have different keys. An item edited at 1000 ms with id "document:a" gives
// "1000|document:a" before encoding. The URL-safe alphabet without padding lets the key stand in a
// query unescaped.
QByteArray startKey(const DocsItem &item)
{
    return (QByteArray::number(item.edited.toMSecsSinceEpoch()) + '|' + item.resourceId.toUtf8())
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Reverses startKey. The outputs may already be written when the result is false, so they count
// only on true.
bool parseStartKey(const QString &text, qint64 *edited, QString *id)
{
    // Without the abort flag, characters outside the alphabet would be skipped and a damaged key
    // could pass as another one.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray value = *decoded;
    // The first bar ends the number, so a bar inside the id would survive. A bar at index 0 means
    // there is no number, and -1 that there is no bar; both are refused.
    const int bar = value.indexOf('|');
    if (bar <= 0)
        return false;
    bool ok = false;
    *edited = value.left(bar).toLongLong(&ok);
    *id = QString::fromUtf8(value.mid(bar + 1));
    return ok && !id->isEmpty();
}

// The request's query with the start key replaced, every other parameter kept as sent.
QByteArray withStartKey(const QString &rawQuery, const QByteArray &key)
{
    // With key K, "q=x&start-key=A&max-results=5" becomes "q=x&max-results=5&start-key=K". The
    // parts are never decoded, so their escapes stay as the client sent them.
    QByteArrayList kept;
    for (const QString &part : rawQuery.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        if (!part.startsWith(QLatin1String("start-key=")) && part != QLatin1String("start-key"))
            kept.append(part.toUtf8());
    kept.append("start-key=" + key);
    return kept.join('&');
}

} // namespace

// Tells whether a folder can be listed or filled. The account-wide list and the top level have no
// item to look up and yield a default Outcome, whose status insert compares with 200. An id that
// exists but is not a folder gets the same answer as a missing one.
DocumentListHandler::Outcome DocumentListHandler::checkFolder(DocsAccount &account, const QString &folderId) const
{
    if (folderId.isEmpty() || folderId == root)
        return {};
    DocsItem *folder = account.item(folderId);
    if (!folder || !folder->isFolder())
        return {404, QStringLiteral("Not found: %1").arg(folderId), nullptr};
    if (folder->trashed)
        return {404, QStringLiteral("Not found: %1 is in the trash").arg(folderId), nullptr};
    return {200, QString(), folder};
}

// `rest` holds the path segments below the feed. Fixed words ("-", "batch") are matched before a
// segment is read as a resource id, and client text echoed in a reason is cut to 200 characters.
HttpReply DocumentListHandler::handle(const DocsRequest &request, DocsAccount &account, const QStringList &rest)
{
    const QByteArray &method = request.method;
    if (rest.isEmpty()) {
        if (method == "GET")
            return list(request, account, QString(), {});
        if (method == "POST")
            return postToFolder(request, account, QString());
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    }
    if (rest.first() == QLatin1String("-")) {
        if (method != "GET")
            return HttpReply::error(405, QStringLiteral("Method not allowed"));
        return list(request, account, QString(), rest.mid(1));
    }
    if (rest.first() == QLatin1String("batch") && rest.size() == 1) {
        if (method != "POST")
            return HttpReply::error(405, QStringLiteral("Method not allowed"));
        return batch(request, account, QString());
    }
    // An empty result means that the segment cannot be read as a resource id.
    const QString id = DocsContext::resourceIdFrom(rest.first());
    if (id.isEmpty())
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(rest.first().left(200)));
    if (rest.size() == 1) {
        if (method == "GET")
            return getEntry(request, account, id, QString());
        if (method == "PUT")
            return putEntry(request, account, id);
        if (method == "DELETE")
            return deleteEntry(request, account, id);
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    }
    // Only folders have something below their entry, and "contents" is the only name accepted
    // there.
    if (rest.at(1) != QLatin1String("contents") || (!id.startsWith(QLatin1String("folder:"))))
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    // Checked once for everything below, so list can rely on the folder existing and not being in
    // the trash.
    if (id != root) {
        const Outcome folder = checkFolder(account, id);
        if (folder.status != 200)
            return HttpReply::error(folder.status, folder.reason);
    }
    if (rest.size() == 2) {
        if (method == "GET")
            return list(request, account, id, {});
        if (method == "POST")
            return postToFolder(request, account, id);
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    }
    if (rest.at(2) == QLatin1String("-") && method == "GET")
        return list(request, account, id, rest.mid(3));
    if (rest.at(2) == QLatin1String("batch") && rest.size() == 3 && method == "POST")
        return batch(request, account, id);
    const QString child = DocsContext::resourceIdFrom(rest.at(2));
    if (child.isEmpty() || rest.size() != 3)
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    if (method == "GET")
        return getEntry(request, account, child, id);
    // DELETE below a folder only takes the child out of that folder; trashing or erasing it goes
    // through the entry's own link.
    if (method == "DELETE")
        return removeFromFolder(account, id, child);
    return HttpReply::error(405, QStringLiteral("Method not allowed"));
}

// Answers one page of a feed. The query, page size and start key are all validated before the
// account is asked for items. The caller has already checked `folder`.
HttpReply DocumentListHandler::list(const DocsRequest &request, DocsAccount &account, const QString &folder,
                                    const QStringList &categories)
{
    DocsListQuery query;
    query.store = &m_context.store;
    query.folder = folder;
    for (const QString &category : categories) {
        if (!DocsListQuery::isKnownCategory(category))
            return HttpReply::error(400, QStringLiteral("Unknown category: %1").arg(category.left(100)));
        query.categories.append(category);
    }
    query.showFolders = request.paramIsTrue(QStringLiteral("showfolders"));
    query.showHidden = request.paramIsTrue(QStringLiteral("showhidden"));
    if (!folder.isEmpty())
        query.showFolders = true;  // a folder's contents include its subfolders
    query.setFullText(request.param(QStringLiteral("q")));

    // A negative result marks a value that could not be accepted.
    const int maxResults = request.maxResults(100);
    if (maxResults < 0)
        return HttpReply::error(400, QStringLiteral("Invalid value for max-results"));
    // Zero and an empty id stand for the first page and stay so when the request has no start key.
    qint64 afterEdited = 0;
    QString afterId;
    if (request.hasParam(QStringLiteral("start-key"))
        && !parseStartKey(request.param(QStringLiteral("start-key")), &afterEdited, &afterId))
        return HttpReply::error(400, QStringLiteral("Invalid value for start-key"));

    const DocsAccount::Page page = account.page(query, afterEdited, afterId, maxResults);
    const DocsUrls &urls = m_context.urls;
    // The top level shares the post, batch and upload links of the account-wide feed, although its
    // feed id below is still that of its own contents.
    const QString folderForLinks = (folder.isEmpty() || folder == root) ? QString() : folder;
    AtomWriter::FeedHead head;
    head.id = folder.isEmpty() ? urls.feed() : urls.contents(folder);
    head.title = folder.isEmpty() ? QStringLiteral("Available Documents - %1").arg(account.email)
                                  : QStringLiteral("Folder contents");
    head.updated = m_context.store.now();
    head.selfUrl = urls.base() + request.path.toUtf8();
    if (!request.rawQuery.isEmpty())
        head.selfUrl += '?' + request.rawQuery.toUtf8();
    // The key comes from the last item shown, so the next page continues after it. The check for
    // an empty page protects back(), which must not be called on an empty list.
    if (page.more && !page.items.empty())
        head.nextUrl = urls.base() + request.path.toUtf8() + '?' + withStartKey(request.rawQuery, startKey(*page.items.back()));
    head.postUrl = folderForLinks.isEmpty() ? urls.feed() : urls.contents(folderForLinks);
    head.batchUrl = urls.batch(folderForLinks);
    head.resumableUrl = urls.resumableCreate(folderForLinks);
    head.authorName = account.name;
    head.authorEmail = account.email;
    head.totalResults = page.total;
    head.itemsPerPage = maxResults;

    QByteArray out;
    // An estimate that saves regrowing the buffer, not a limit: 100 items reserve 262,048 bytes.
    out.reserve(int(page.items.size()) * 2600 + 2048);
    m_context.writer.appendFeedStart(out, head);
    for (const DocsItem *item : page.items)
        m_context.writer.appendEntry(out, account, *item, false);
    AtomWriter::appendFeedEnd(out);
    return HttpReply::atom(out);
}

// Errors carry their reason, a success without an item (after a removal) has an empty body, and a
// success with an item sends its entry together with the current ETag.
HttpReply DocumentListHandler::replyFor(const DocsAccount &account, const Outcome &outcome)
{
    if (outcome.status >= 400)
        return HttpReply::error(outcome.status, outcome.reason);
    if (!outcome.item)
        return HttpReply::text(QByteArray(), outcome.status);
    HttpReply reply = HttpReply::atom(m_context.writer.entryDocument(account, *outcome.item), outcome.status);
    reply.header("ETag", AtomWriter::etag(outcome.item->etagSerial));
    return reply;
}

HttpReply DocumentListHandler::getEntry(const DocsRequest &request, DocsAccount &account, const QString &id,
                                        const QString &folder)
{
    // With a folder given, the item must really be filed there: by inRoot for the top level, by
    // its parents for other folders. An existing item asked for through the wrong folder is
    // answered 404.
    DocsItem *item = account.item(id);
    if (!item || (!folder.isEmpty() && folder != root && !item->parents.contains(folder))
        || (folder == root && !item->inRoot))
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(id));
    const QByteArray ifNoneMatch = request.header("if-none-match");
    // Both sides are normalized the same way, so differences in how a tag is written do not defeat
    // the match. On a match the client's copy is current and no entry is sent.
    if (!ifNoneMatch.isEmpty()
        && DocsContext::normalizedEtag(ifNoneMatch) == DocsContext::normalizedEtag(AtomWriter::etag(item->etagSerial))) {
        HttpReply reply;
        reply.status = 304;
        return reply;
    }
    return replyFor(account, {200, QString(), item});
}

// Every check comes before the first assignment, so a refused update leaves the item as it was.
// Used by PUT and by batch updates, which differ only in where `ifMatch` comes from.
DocumentListHandler::Outcome DocumentListHandler::update(DocsAccount &account, const QString &id,
                                                         const AtomEntryParser::Entry &entry, const QByteArray &ifMatch)
{
    DocsItem *item = account.item(id);
    if (!item)
        return {404, QStringLiteral("Not found: %1").arg(id), nullptr};
    if (!DocsContext::etagMatches(ifMatch, item->etagSerial))
        return {412, QStringLiteral("Precondition failed: etag mismatch"), nullptr};
    const bool writer = account.canWrite(*item);
    // Sending the current title back is no change, so an account that may only read the item can
    // still star, hide or mark it as viewed.
    const bool titleChange = entry.hasTitle && entry.title != item->title;
    if (titleChange && !writer)
        return {403, QStringLiteral("insufficientPermissions"), nullptr};
    if (titleChange && entry.title.isEmpty())
        return {400, QStringLiteral("Title must not be empty"), nullptr};
    if (titleChange) {
        if (const QString problem = DocsText::problem(entry.title, QStringLiteral("Title")); !problem.isEmpty())
            return {400, problem, nullptr};
    }
    // Labels describe the full wanted state: an entry for a trashed item that lacks the "trashed"
    // label asks to restore it, which only the owner may do. A client that wants the item to stay
    // in the trash has to send the label back.
    const bool untrash = item->trashed && !entry.labels.contains(QStringLiteral("trashed"));
    if (untrash && !account.owns(*item))
        return {403, QStringLiteral("insufficientPermissions"), nullptr};
    // Only a different value needs ownership; repeating the stored one is accepted from others
    // too.
    if (entry.hasWritersCanInvite && entry.writersCanInvite != item->writersCanInvite && !account.owns(*item))
        return {403, QStringLiteral("insufficientPermissions"), nullptr};

    if (titleChange)
        item->title = entry.title;
    // A label missing from the entry clears its flag: an update that only sends a new title also
    // removes the star.
    item->starred = entry.labels.contains(QStringLiteral("starred"));
    item->hidden = entry.labels.contains(QStringLiteral("hidden"));
    const bool viewed = entry.labels.contains(QStringLiteral("viewed"));
    // The time is set only when the flag goes from off to on, so this has to run before the flag
    // is overwritten below.
    if (viewed && !item->viewed)
        item->lastViewed = m_context.store.now();
    item->viewed = viewed;
    if (entry.hasWritersCanInvite)
        item->writersCanInvite = entry.writersCanInvite;
    if (untrash)
        m_context.setTrashed(account, *item, false);
    m_context.touch(account, *item, titleChange);
    return {200, QString(), item};
}

HttpReply DocumentListHandler::putEntry(const DocsRequest &request, DocsAccount &account, const QString &id)
{
    AtomEntryParser::Entry entry;
    QString error;
    if (!AtomEntryParser::parseEntry(request.body, &entry, &error))
        return HttpReply::error(400, error);
    // The header wins over the etag attribute of the entry, which is only used when the header is
    // absent or empty.
    QByteArray ifMatch = request.header("if-match");
    if (ifMatch.isEmpty())
        ifMatch = entry.etag.toUtf8();
    return replyFor(account, update(account, id, entry, ifMatch));
}

// Moves an item the account owns to the trash, or erases it when `forGood` is set. The outcome
// carries no item in either case, so a single delete is answered with an empty body.
DocumentListHandler::Outcome DocumentListHandler::remove(DocsAccount &account, const QString &id,
                                                         const QByteArray &ifMatch, bool forGood)
{
    DocsItem *item = account.item(id);
    if (!item)
        return {404, QStringLiteral("Not found: %1").arg(id), nullptr};
    if (!DocsContext::etagMatches(ifMatch, item->etagSerial))
        return {412, QStringLiteral("Precondition failed: etag mismatch"), nullptr};
    if (forGood || !account.owns(*item))
        m_context.erase(account, id);  // an item shared with the account just leaves its list
    else
        m_context.setTrashed(account, *item, true);
    return {200, QString(), nullptr};
}

HttpReply DocumentListHandler::deleteEntry(const DocsRequest &request, DocsAccount &account, const QString &id)
{
    const bool forGood = request.paramIsTrue(QStringLiteral("delete"));
    return replyFor(account, remove(account, id, request.header("if-match"), forGood));
}

// Does one of two things: an entry that names an existing item files that item into `folder`, and
// an entry without an id creates a new item there. Both report 201. Filing an item where it
// already is changes nothing and still succeeds, so a client can repeat the request.
DocumentListHandler::Outcome DocumentListHandler::insert(DocsAccount &account, const QString &folder,
                                                         const AtomEntryParser::Entry &entry)
{
    const Outcome target = checkFolder(account, folder);
    if (target.status != 200)
        return target;
    const QString existingId = AtomEntryParser::targetId(entry);
    if (!existingId.isEmpty()) {
        const QString id = DocsContext::resourceIdFrom(existingId);
        // An unreadable id and an unknown one end in the same 404.
        DocsItem *item = id.isEmpty() ? nullptr : account.item(id);
        if (!item)
            return {404, QStringLiteral("Not found: %1").arg(existingId.left(200)), nullptr};
        // The account-wide list is no place to file an item into, so naming an existing one there
        // can only be a conflict.
        if (folder.isEmpty())
            return {409, QStringLiteral("Conflict: %1 already exists").arg(id), nullptr};
        if (folder == root) {
            // Joins the top level; its folders stay until the client removes it from them.
            if (!item->inRoot) {
                item->inRoot = true;
                m_context.touch(account, *item, false);
            }
            return {201, QString(), item};
        }
        // Filing a folder below itself would close a loop in the folder tree.
        if (item->isFolder() && account.isInSubtree(item->resourceId, folder))
            return {400, QStringLiteral("Cannot move a folder into itself"), nullptr};
        if (!item->parents.contains(folder)) {
            // The folder is added to the parents, not put in their place: an item in A that is
            // posted to B is then in both.
            account.setParents(item, item->parents + QStringList{folder});
            m_context.touch(account, *item, false);
        }
        return {201, QString(), item};
    }
    static const QStringList creatable = {QStringLiteral("folder"), QStringLiteral("document"),
                                          QStringLiteral("spreadsheet"), QStringLiteral("presentation")};
    if (entry.kind.isEmpty())
        return {400, QStringLiteral("Missing kind category"), nullptr};
    // Kinds outside the list have no empty form to start from here, so they are refused with 400.
    if (!creatable.contains(entry.kind))
        return {400, QStringLiteral("Cannot create a %1 without content").arg(entry.kind.left(50)), nullptr};
    // A title is kept as given, blanks at either end included.
    QString title = entry.title;
    // An empty title passes this check and gets its default just below.
    if (const QString problem = DocsText::problem(title, QStringLiteral("Title")); !problem.isEmpty())
        return {400, problem, nullptr};
    if (title.isEmpty())
        title = entry.kind == QLatin1String("folder") ? QStringLiteral("New Folder") : QStringLiteral("Untitled");
    // New items for the account-wide list and for the top level both start without parents.
    const QStringList parents = (folder.isEmpty() || folder == root) ? QStringList() : QStringList{folder};
    DocsItem *item = m_context.newItem(account, entry.kind, title, parents);
    item->starred = entry.labels.contains(QStringLiteral("starred"));
    item->hidden = entry.labels.contains(QStringLiteral("hidden"));
    // Each kind starts with stored content of a matching type; a folder gets none.
    if (entry.kind == QLatin1String("document"))
        item->content = m_context.store.storeBytes("<html><body></body></html>", QStringLiteral("text/html"));
    else if (entry.kind == QLatin1String("spreadsheet"))
        item->content = m_context.store.storeBytes("", QStringLiteral("text/csv"));
    else if (entry.kind == QLatin1String("presentation"))
        item->content = m_context.store.storeBytes("", QStringLiteral("text/plain"));
    return {201, QString(), item};
}

HttpReply DocumentListHandler::postToFolder(const DocsRequest &request, DocsAccount &account, const QString &folder)
{
    AtomEntryParser::Entry entry;
    QString error;
    if (!AtomEntryParser::parseEntry(request.body, &entry, &error))
        return HttpReply::error(400, error);
    return replyFor(account, insert(account, folder, entry));
}

// Takes an item out of one folder without trashing it; its other folders stay as they are. An item
// that exists but is not in `folder` is answered like a missing one.
DocumentListHandler::Outcome DocumentListHandler::unfile(DocsAccount &account, const QString &folder, const QString &id)
{
    DocsItem *item = account.item(id);
    if (folder == root) {
        if (!item || !item->inRoot)
            return {404, QStringLiteral("Not found: %1 in %2").arg(id, folder), nullptr};
        item->inRoot = false;
        m_context.touch(account, *item, false);
        return {200, QString(), nullptr};
    }
    if (!item || !item->parents.contains(folder))
        return {404, QStringLiteral("Not found: %1 in %2").arg(id, folder), nullptr};
    // A changed copy goes through setParents, as in insert, instead of the item's list being
    // edited in place.
    QStringList parents = item->parents;
    parents.removeAll(folder);
    account.setParents(item, parents);
    m_context.touch(account, *item, false);
    return {200, QString(), nullptr};
}

HttpReply DocumentListHandler::removeFromFolder(DocsAccount &account, const QString &folder, const QString &id)
{
    return replyFor(account, unfile(account, folder, id));
}

// Runs the entries in order, each with its own status. A failing entry neither stops the later
// ones nor undoes the earlier ones. The result entries are gathered in `body` first, because the
// feed head that precedes them may need the final counts.
HttpReply DocumentListHandler::batch(const DocsRequest &request, DocsAccount &account, const QString &folder)
{
    QList<AtomEntryParser::Entry> entries;
    QString error;
    if (!AtomEntryParser::parseBatch(request.body, &entries, &error))
        return HttpReply::error(400, error);
    // Refused as a whole before any entry has run.
    if (entries.size() > 100)
        return HttpReply::error(413, QStringLiteral("Request entity too large: at most 100 entries a batch"));
    // Taken from the batch request itself, so it holds for all delete entries that go through
    // remove.
    const bool forGood = request.paramIsTrue(QStringLiteral("delete"));
    // Taken only after the body was accepted, so a malformed or oversized batch does not use it
    // up. A negative value means no interruption.
    const int interruptAfter = m_context.faults.takeBatchInterrupt();

    QByteArray body;
    int successes = 0;
    int failures = 0;
    bool interrupted = false;
    for (int i = 0; i < entries.size(); ++i) {
        // With a value of 2 and five entries, entries 0 and 1 run and the rest do not; the head
        // then reports parsed 5 while successes and failures add up to 2. A value of 5 or more
        // would never be reached.
        if (interruptAfter >= 0 && i >= interruptAfter) {
            interrupted = true;
            break;
        }
        const AtomEntryParser::Entry &entry = entries.at(i);
        const QString requested = AtomEntryParser::targetId(entry);
        const QString id = DocsContext::resourceIdFrom(requested);
        const QString operation = entry.batchOperation;
        Outcome outcome;
        // Comes before the id check because a new item has no id yet.
        if (operation == QLatin1String("insert")) {
            outcome = insert(account, folder, entry);
        } else if (id.isEmpty()) {
            // No id at all is a bad request, while an id that cannot be read is reported as not
            // found.
            outcome = {requested.isEmpty() ? 400 : 404,
                       requested.isEmpty() ? QStringLiteral("Missing id") : QStringLiteral("Not found: %1").arg(requested.left(200)),
                       nullptr};
        } else if (operation == QLatin1String("query")) {
            DocsItem *item = account.item(id);
            outcome = item ? Outcome{200, QString(), item} : Outcome{404, QStringLiteral("Not found: %1").arg(id), nullptr};
        } else if (operation == QLatin1String("update")) {
            // Batch entries have no header of their own, so the etag inside the entry serves as
            // the precondition.
            outcome = update(account, id, entry, entry.etag.toUtf8());
        } else if (operation == QLatin1String("delete")) {
            // In a folder's batch, delete means the same as DELETE below that folder: the item
            // only leaves it, and `forGood` plays no part.
            outcome = folder.isEmpty() ? remove(account, id, entry.etag.toUtf8(), forGood) : unfile(account, folder, id);
        } else {
            outcome = {400, QStringLiteral("Unknown batch operation: %1").arg(operation.left(50)), nullptr};
        }
        // The operations leave the reason empty on success, but the status element written below
        // always has a reason attribute.
        if (outcome.status < 300 && outcome.reason.isEmpty())
            outcome.reason = QString::fromLatin1(HttpReply::statusText(outcome.status));
        (outcome.status < 300 ? successes : failures)++;

        // The batch elements that go inside the result entry, whether the writer builds that entry
        // or it is written by hand. The id the client chose is sent back so it can match results
        // to its requests.
        QByteArray part;
        if (!entry.batchId.isEmpty()) {
            part += "<batch:id>";
            AtomWriter::escape(part, entry.batchId);
            part += "</batch:id>";
        }
        part += "<batch:operation type=\"";
        AtomWriter::escape(part, operation);
        part += "\"/><batch:status code=\"" + QByteArray::number(outcome.status) + "\" reason=\"";
        AtomWriter::escape(part, outcome.reason);
        part += "\"/>";
        // The item is written out at once, so the entry shows it as this operation left it, even
        // if a later entry changes or erases it.
        if (outcome.item) {
            m_context.writer.appendEntry(body, account, *outcome.item, false, part);
        } else {
            body += "<entry>" + part + "<id>";
            // Without an item the client gets back the id it sent, or the target id when the entry
            // has no id element.
            AtomWriter::escape(body, entry.id.isEmpty() ? requested : entry.id);
            body += "</id></entry>\n";
        }
    }

    AtomWriter::FeedHead head;
    head.id = m_context.urls.batch(folder);
    head.title = QStringLiteral("Batch Feed");
    head.updated = m_context.store.now();
    // Only a batch that was cut short carries this element; its absence means that every entry was
    // run.
    if (interrupted) {
        head.extra = "<batch:interrupted reason=\"interrupted by the service\" success=\"" + QByteArray::number(successes)
            + "\" failures=\"" + QByteArray::number(failures) + "\" parsed=\"" + QByteArray::number(entries.size()) + "\"/>";
    }
    QByteArray out;
    m_context.writer.appendFeedStart(out, head);
    out += body;
    AtomWriter::appendFeedEnd(out);
    return HttpReply::atom(out);
}

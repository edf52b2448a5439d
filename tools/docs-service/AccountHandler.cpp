/*
 * Answers the requests around the document list with Atom XML, small HTML pages or plain text, and
 * changes an item's sharing rules. The feed methods check method and path first, then build a feed
 * head, let the writer open the feed, append entries by hand and close it. Sharing and revision
 * calls get an account and item already looked up, while the item page authorizes the request
 * itself and the maker endpoints use no account. Shared state is reached through m_context: URLs,
 * the store with its clock and serials, and the log of maker requests. Failures return early as
 * error replies, before anything in the account is changed.
 */
#include "docs-service/AccountHandler.h"

#include "docs-service/AtomEntryParser.h"
#include "docs-service/AuthHandler.h"
#include "docs-service/DocsText.h"

#include <QUrl>

namespace {
// Role names accepted from clients, compared exactly. "owner" is listed, so it passes the
// membership test and has to be refused by a test of its own wherever a role is set.
const QStringList roles = {QStringLiteral("owner"), QStringLiteral("writer"), QStringLiteral("commenter"),
                           QStringLiteral("reader"), QStringLiteral("peeker"), QStringLiteral("none")};
// Scope types accepted when a rule is created. "default" is the one type that may come without a
// value.
const QStringList scopeTypes = {QStringLiteral("user"), QStringLiteral("group"), QStringLiteral("domain"),
                                QStringLiteral("default")};

HttpReply methodNotAllowed()
{
    return HttpReply::error(405, QStringLiteral("Method not allowed"));
}
} // namespace

QByteArray AccountHandler::aclEntryUrl(const DocsItem &item, const DocsAclRule &rule) const
{
    QByteArray url = m_context.urls.acl(item.resourceId) + '/' + rule.scopeType.toUtf8();
    if (!rule.scopeValue.isEmpty())
        url += "%3A" + QUrl::toPercentEncoding(rule.scopeValue);
    return url;
}

// Writes one rule as an entry. With rootElement set, the entry is a document of its own and must
// declare the namespaces; inside a feed the feed element has declared them already.
QByteArray AccountHandler::aclEntry(const DocsItem &item, const DocsAclRule &rule, bool rootElement) const
{
    const QByteArray url = aclEntryUrl(item, rule);
    QByteArray out = "<entry";
    if (rootElement)
        out += AtomWriter::namespaces();
    out += " gd:etag=\"";
    // The etag carries its own double quotes, so it must be escaped to fit in the attribute:
    // serial 36 becomes &quot;E10&quot;.
    AtomWriter::escape(out, AtomWriter::etag(rule.etagSerial));
    out += "\"><id>";
    AtomWriter::escape(out, url);
    out += "</id><category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/acl/2007#accessRule\"/>"
           "<link rel=\"self\" type=\"application/atom+xml\" href=\"";
    AtomWriter::escape(out, url);
    out += "\"/><link rel=\"edit\" type=\"application/atom+xml\" href=\"";
    AtomWriter::escape(out, url);
    out += "\"/><gAcl:role value=\"";
    AtomWriter::escape(out, rule.role);
    out += "\"/><gAcl:scope type=\"";
    AtomWriter::escape(out, rule.scopeType);
    out += '"';
    // A rule without a value gets no value attribute at all, rather than an empty one.
    if (!rule.scopeValue.isEmpty()) {
        out += " value=\"";
        AtomWriter::escape(out, rule.scopeValue);
        out += '"';
    }
    out += "/></entry>\n";
    return out;
}

// Serves the whole rule list when rest is empty and a single rule when rest holds one segment.
// Besides the rights check, it keeps two rules: no owner rule is created, altered or removed here,
// and a new rule may not repeat the scope of an existing one.
HttpReply AccountHandler::acl(const DocsRequest &request, DocsAccount &account, DocsItem &item, const QStringList &rest)
{
    // Owners may change sharing; writers may do so only while the item's writersCanInvite flag is
    // set. It is tested after the body has been parsed, so a malformed body gets 400 even from
    // someone without the right.
    const auto mayChange = [&] {
        const QString role = account.roleOf(item);
        return role == QLatin1String("owner") || (role == QLatin1String("writer") && item.writersCanInvite);
    };
    // Wraps one rule as a complete document: 201 after creation, 200 for reading or changing.
    const auto entryReply = [&](const DocsAclRule &rule, int status) {
        QByteArray out = "<?xml version='1.0' encoding='UTF-8'?>\n" + aclEntry(item, rule, true);
        return HttpReply::atom(out, status);
    };
    if (rest.isEmpty()) {
        if (request.method == "GET") {
            AtomWriter::FeedHead head;
            head.id = m_context.urls.acl(item.resourceId);
            head.title = QStringLiteral("Document Permissions");
            // The writer derives the feed's etag from this time, so the etag moves when the item's
            // edit time does.
            head.updated = item.edited;
            head.selfUrl = head.id;
            head.postUrl = head.id;
            head.batchUrl = head.id + "/batch";
            QByteArray out;
            m_context.writer.appendFeedStart(out, head);
            // Rules are appended in stored order, without namespaces, because appendFeedStart()
            // has put them on the feed element.
            for (const DocsAclRule &rule : item.acl)
                out += aclEntry(item, rule, false);
            AtomWriter::appendFeedEnd(out);
            return HttpReply::atom(out);
        }
        if (request.method != "POST")
            return methodNotAllowed();
        AtomEntryParser::Entry entry;
        QString error;
        if (!AtomEntryParser::parseEntry(request.body, &entry, &error))
            return HttpReply::error(400, error);
        // Roles and scope types come from fixed lists (checked below); the scope value is kept as sent.
        if (const QString problem = DocsText::problem(entry.aclScopeValue, QStringLiteral("Scope value")); !problem.isEmpty())
            return HttpReply::error(400, problem);
        if (!mayChange())
            return HttpReply::error(403, QStringLiteral("insufficientPermissions"));
        // A "user" scope with an empty value is refused here, while "default" with an empty value
        // passes.
        if (!scopeTypes.contains(entry.aclScopeType) || !roles.contains(entry.aclRole)
            || (entry.aclScopeType != QLatin1String("default") && entry.aclScopeValue.isEmpty()))
            return HttpReply::error(400, QStringLiteral("Missing or invalid gAcl:scope or gAcl:role"));
        // The role is a known one, so this is answered as a missing permission and not as an
        // invalid value.
        if (entry.aclRole == QLatin1String("owner"))
            return HttpReply::error(403, QStringLiteral("insufficientPermissions"));
        for (const DocsAclRule &rule : item.acl)
            if (rule.scopeType == entry.aclScopeType && rule.scopeValue.compare(entry.aclScopeValue, Qt::CaseInsensitive) == 0)
                return HttpReply::error(409, QStringLiteral("Conflict: the scope already has a role"));
        // The serial becomes the new rule's etag, which later PUT and DELETE requests are checked
        // against.
        item.acl.append(DocsAclRule{entry.aclScopeType, entry.aclScopeValue, entry.aclRole, m_context.store.nextSerial()});
        // touch() follows each change to the rule list, before the reply is built; a new kind of
        // change has to do the same.
        m_context.touch(account, item, false);
        return entryReply(item.acl.last(), 201);
    }
    // Rules have nothing below them, so a longer path is unknown. The echoed path is cut to 200
    // characters to keep the reply short.
    if (rest.size() != 1)
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    const QString scope = rest.first();
    // Only the first colon separates type from value: "domain:x:y" gives "domain" and "x:y", and
    // "default" gives an empty value, which matches a rule stored without one.
    const QString type = scope.section(QLatin1Char(':'), 0, 0);
    const QString value = scope.section(QLatin1Char(':'), 1);
    int index = -1;
    // Uses the same comparison as the conflict test for POST. The loop does not stop at a match,
    // so if several rules matched, the last would be used.
    for (int i = 0; i < item.acl.size(); ++i)
        if (item.acl.at(i).scopeType == type && item.acl.at(i).scopeValue.compare(value, Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0)
        return HttpReply::error(404, QStringLiteral("Not found: rule %1").arg(scope.left(200)));
    if (request.method == "GET")
        return entryReply(item.acl.at(index), 200);
    // Other methods are turned away before the body is parsed or any right is checked.
    if (request.method != "PUT" && request.method != "DELETE")
        return methodNotAllowed();
    // Stays at its defaults for DELETE, whose body is not read; the etag fallback below then
    // yields an empty string.
    AtomEntryParser::Entry entry;
    QString error;
    if (request.method == "PUT" && !AtomEntryParser::parseEntry(request.body, &entry, &error))
        return HttpReply::error(400, error);
    // The owner's rule is fixed even for the owner, so an item cannot lose its owner through this
    // feed.
    if (!mayChange() || item.acl.at(index).role == QLatin1String("owner"))
        return HttpReply::error(403, QStringLiteral("insufficientPermissions"));
    // The If-Match header takes precedence; the gd:etag attribute of the sent entry counts only
    // when the header is missing or empty.
    QByteArray ifMatch = request.header("if-match");
    if (ifMatch.isEmpty())
        ifMatch = entry.etag.toUtf8();
    // The comparison uses the serial of this rule, not that of the item, so a change to another
    // rule does not by itself make the client's etag stale.
    if (!DocsContext::etagMatches(ifMatch, item.acl.at(index).etagSerial))
        return HttpReply::error(412, QStringLiteral("Precondition failed: etag mismatch"));
    // Needs no role check, so it is handled before the test that only PUT has to pass. The reply
    // has an empty body.
    if (request.method == "DELETE") {
        item.acl.removeAt(index);
        m_context.touch(account, item, false);
        return HttpReply::text(QByteArray());
    }
    // Only the role is taken from the sent entry. A scope in the body is ignored, because the URL
    // has already chosen the rule.
    if (!roles.contains(entry.aclRole) || entry.aclRole == QLatin1String("owner"))
        return HttpReply::error(400, QStringLiteral("Missing or invalid gAcl:role"));
    item.acl[index].role = entry.aclRole;
    // The etag is built from this serial, so it must be renewed along with the role; otherwise
    // clients could not tell the changed rule from the one they read.
    item.acl[index].etagSerial = m_context.store.nextSerial();
    m_context.touch(account, item, false);
    return entryReply(item.acl.at(index), 200);
}

// Read-only list of an item's revisions: the feed when rest is empty, one revision when rest holds
// its number. The entry builder is shared, so both forms show the same fields.
HttpReply AccountHandler::revisions(const DocsRequest &request, DocsAccount &account, DocsItem &item, const QStringList &rest)
{
    Q_UNUSED(account);
    if (request.method != "GET")
        return methodNotAllowed();
    const QByteArray feedUrl = m_context.urls.revisions(item.resourceId);
    const auto entry = [&](const DocsRevision &revision, bool rootElement) {
        const QByteArray url = feedUrl + '/' + QByteArray::number(revision.number);
        QByteArray out = "<entry";
        if (rootElement)
            out += AtomWriter::namespaces();
        out += "><id>" + url + "</id><updated>" + AtomWriter::date(revision.edited) + "</updated><app:edited>"
            + AtomWriter::date(revision.edited) + "</app:edited><title>Revision " + QByteArray::number(revision.number)
            + "</title><content type=\"";
        // The type comes from the item as it is now, so each revision reports the same one.
        AtomWriter::escape(out, AtomWriter::mimeTypeOf(item));
        out += "\" src=\"";
        // The revision number is joined with "&", which counts on exportUrl() giving an address
        // that already has a query. Escaping comes after the join, so that this "&" is written as
        // &amp; too.
        AtomWriter::escape(out, m_context.urls.exportUrl(item) + "&revision=" + QByteArray::number(revision.number));
        out += "\"/><link rel=\"self\" type=\"application/atom+xml\" href=\"" + url + "\"/><author><name>";
        AtomWriter::escape(out, revision.authorName);
        out += "</name><email>";
        AtomWriter::escape(out, revision.authorEmail);
        out += "</email></author></entry>\n";
        return out;
    };
    if (rest.size() == 1) {
        // Numbers are compared as text, so "7" finds revision 7 while "07" ends in 404.
        for (const DocsRevision &revision : item.revisions)
            if (QString::number(revision.number) == rest.first())
                return HttpReply::atom("<?xml version='1.0' encoding='UTF-8'?>\n" + entry(revision, true));
        return HttpReply::error(404, QStringLiteral("Not found: revision %1").arg(rest.first().left(20)));
    }
    if (!rest.isEmpty())
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    AtomWriter::FeedHead head;
    head.id = feedUrl;
    head.title = QStringLiteral("Revisions");
    // Takes contentChanged where the sharing feed takes edited, so this feed's etag follows that
    // time instead.
    head.updated = item.contentChanged;
    head.selfUrl = feedUrl;
    QByteArray out;
    m_context.writer.appendFeedStart(out, head);
    for (const DocsRevision &revision : item.revisions)
        out += entry(revision, false);
    AtomWriter::appendFeedEnd(out);
    return HttpReply::atom(out);
}

// Describes the account as a single entry, not a feed: owner, quota, conversion formats, features
// and upload limits. It changes nothing.
HttpReply AccountHandler::metadata(const DocsRequest &request, DocsAccount &account)
{
    if (request.method != "GET")
        return methodNotAllowed();
    // The path must have exactly three segments, the last being "default"; the account itself
    // comes from the caller.
    if (request.segments.size() != 3 || request.segments.at(2) != QLatin1String("default"))
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    QByteArray out = "<?xml version='1.0' encoding='UTF-8'?>\n<entry";
    out += AtomWriter::namespaces();
    // The time is the store's clock at the moment of the request, not a stored change time.
    out += "><id>" + m_context.urls.metadata() + "</id><updated>" + AtomWriter::date(m_context.store.now())
        + "</updated><category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#metadata\"/>"
          "<title>Metadata</title><link rel=\"self\" type=\"application/atom+xml\" href=\"" + m_context.urls.metadata()
        + "\"/><author><name>";
    AtomWriter::escape(out, account.name);
    out += "</name><email>";
    AtomWriter::escape(out, account.email);
    out += "</email></author><gd:quotaBytesTotal>" + QByteArray::number(account.quotaBytesTotal)
        + "</gd:quotaBytesTotal><gd:quotaBytesUsed>" + QByteArray::number(account.quotaBytesUsed(false))
        + "</gd:quotaBytesUsed><docs:quotaBytesUsedInTrash>" + QByteArray::number(account.quotaBytesUsed(true))
        + "</docs:quotaBytesUsedInTrash>";
    // Pairs of source MIME type and target kind, built on the first call and then reused. Several
    // types may lead to one kind.
    static const QList<QPair<QByteArray, QByteArray>> imports = {
        {"text/html", "document"}, {"text/plain", "document"}, {"application/msword", "document"},
        {"application/rtf", "document"}, {"text/csv", "spreadsheet"}, {"application/vnd.ms-excel", "spreadsheet"},
        {"application/vnd.ms-powerpoint", "presentation"}, {"application/pdf", "pdf"}};
    for (const auto &format : imports)
        out += "<docs:importFormat source=\"" + format.first + "\" target=\"" + format.second + "\"/>";
    // Here the order is reversed: kind first, then MIME type. Pairs are used instead of a map
    // because a kind repeats, "document" six times.
    static const QList<QPair<QByteArray, QByteArray>> exports = {
        {"document", "application/pdf"}, {"document", "text/html"}, {"document", "application/zip"},
        {"document", "application/msword"}, {"document", "text/plain"}, {"document", "application/rtf"},
        {"spreadsheet", "application/pdf"}, {"spreadsheet", "text/html"}, {"spreadsheet", "application/vnd.ms-excel"},
        {"spreadsheet", "text/csv"}, {"presentation", "application/pdf"}, {"presentation", "text/html"},
        {"presentation", "application/vnd.ms-powerpoint"}, {"presentation", "application/vnd.ms-pps"}};
    for (const auto &format : exports)
        out += "<docs:exportFormat source=\"" + format.first + "\" target=\"" + format.second + "\"/>";
    // Announced only for accounts with the flag set, whereas "ocr" below is announced for each
    // account.
    if (account.uploadAny)
        out += "<docs:feature><docs:featureName>upload_any</docs:featureName></docs:feature>";
    out += "<docs:feature><docs:featureName>ocr</docs:featureName></docs:feature>";
    // One element per entry of the map; an empty map writes none.
    for (auto it = account.maxUploadSizes.constBegin(); it != account.maxUploadSizes.constEnd(); ++it)
        out += "<docs:maxUploadSize kind=\"" + it.key().toUtf8() + "\">" + QByteArray::number(it.value()) + "</docs:maxUploadSize>";
    out += "</entry>\n";
    return HttpReply::atom(out);
}

// Describes a spreadsheet as a feed with exactly one sheet, whose size is worked out from the
// stored CSV content.
HttpReply AccountHandler::worksheets(const DocsRequest &request, DocsAccount &account)
{
    const QStringList &s = request.segments;
    if (request.method != "GET")
        return methodNotAllowed();
    if (s.size() != 5 || s.at(3) != QLatin1String("private") || s.at(4) != QLatin1String("full"))
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    // The path carries the bare key, so the kind is put in front before the lookup. A key that
    // gives no resource ID and one the account does not have end in the same 404.
    const QString id = DocsContext::resourceIdFrom(QStringLiteral("spreadsheet:") + s.at(2));
    DocsItem *item = id.isEmpty() ? nullptr : account.item(id);
    if (!item)
        return HttpReply::error(404, QStringLiteral("Not found: spreadsheet %1").arg(s.at(2).left(200)));
    const QByteArray csv = m_context.store.read(item->content);
    // Splitting at newlines gives at least one row, even for empty content, and a final newline
    // adds an empty row. The width is the largest number of commas in a row plus one: "a,b,c\nd"
    // gives 2 rows and 3 columns.
    const QList<QByteArray> rows = csv.split('\n');
    int columns = 0;
    for (const QByteArray &row : rows)
        columns = std::max(columns, int(row.count(',')) + 1);
    const QByteArray feedUrl = m_context.urls.worksheets(item->key);
    AtomWriter::FeedHead head;
    head.id = feedUrl;
    head.title = item->title;
    head.updated = item->contentChanged;
    head.selfUrl = feedUrl;
    head.authorName = item->ownerName;
    head.authorEmail = item->ownerEmail;
    QByteArray out;
    m_context.writer.appendFeedStart(out, head);
    // The reported grid never falls below 100 rows by 20 columns. Content of 150 rows with at most
    // 25 commas is reported as 150 by 26, while a small sheet shows the minimum.
    out += "<entry><id>" + feedUrl + "/od6</id><updated>" + AtomWriter::date(item->contentChanged)
        + "</updated><title>Sheet1</title><gs:rowCount>" + QByteArray::number(std::max(100, int(rows.size())))
        + "</gs:rowCount><gs:colCount>" + QByteArray::number(std::max(20, columns)) + "</gs:colCount></entry>\n";
    AtomWriter::appendFeedEnd(out);
    return HttpReply::atom(out);
}

// Serves two path shapes: six segments for one contact's photo, five for the paged contact feed.
// The contacts are those of the given account, whatever account the path may name.
HttpReply AccountHandler::contacts(const DocsRequest &request, DocsAccount &account)
{
    const QStringList &s = request.segments;
    if (request.method != "GET")
        return methodNotAllowed();
    if (s.size() == 6 && s.at(2) == QLatin1String("photos") && s.at(3) == QLatin1String("media")) {
        // A contact without a photo is treated like an unknown ID, so both give 404.
        for (const DocsContact &contact : account.contacts)
            if (contact.id == s.at(5) && !contact.photo.isEmpty())
                return HttpReply::text(contact.photo, 200, contact.photoMimeType);
        return HttpReply::error(404, QStringLiteral("Not found: photo"));
    }
    if (s.size() != 5 || s.at(2) != QLatin1String("contacts") || s.at(4) != QLatin1String("full"))
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    const int maxResults = request.maxResults(25);
    // A negative count is how a bad parameter is signalled; it must be caught before it enters the
    // page arithmetic.
    if (maxResults < 0)
        return HttpReply::error(400, QStringLiteral("Invalid value for max-results"));
    int start = 0;
    // The key is a zero-based index into the contact list and defaults to the first contact. Text
    // that is no number, or a negative one, is refused.
    if (request.hasParam(QStringLiteral("start-key"))) {
        bool ok = false;
        start = request.param(QStringLiteral("start-key")).toInt(&ok);
        if (!ok || start < 0)
            return HttpReply::error(400, QStringLiteral("Invalid value for start-key"));
    }
    const QByteArray feedUrl = m_context.urls.contacts();
    AtomWriter::FeedHead head;
    head.id = feedUrl;
    head.title = account.name + QStringLiteral("'s Contacts");
    head.updated = m_context.store.now();
    // Repeats the request's own path and raw query, so the self link names this very page; the "?"
    // is left out when there was no query.
    head.selfUrl = m_context.urls.base() + request.path.toUtf8() + (request.rawQuery.isEmpty() ? QByteArray() : '?' + request.rawQuery.toUtf8());
    head.authorName = account.name;
    head.authorEmail = account.email;
    // Counts the whole list, not just this page.
    head.totalResults = account.contacts.size();
    head.itemsPerPage = maxResults;
    // With 60 contacts and a page size of 25 the pages are 0-24, 25-49 and 50-59; the third ends
    // at 60 and so gets no next link. A start of 70 leaves the loop nothing to do and gives an
    // empty feed.
    const int end = std::min<int>(account.contacts.size(), start + maxResults);
    if (end < account.contacts.size()) {
        // Copying the query keeps the client's other parameters on the next page. The old
        // start-key must go first, since addQueryItem() adds a second one rather than replacing
        // it.
        QUrlQuery query(request.query);
        query.removeAllQueryItems(QStringLiteral("start-key"));
        query.addQueryItem(QStringLiteral("start-key"), QString::number(end));
        head.nextUrl = m_context.urls.base() + request.path.toUtf8() + '?' + query.toString(QUrl::FullyEncoded).toUtf8();
    }
    QByteArray out;
    m_context.writer.appendFeedStart(out, head);
    for (int i = start; i < end; ++i) {
        const DocsContact &contact = account.contacts.at(i);
        out += "<entry><id>" + feedUrl + '/' + contact.id.toUtf8() + "</id><updated>" + AtomWriter::date(contact.updated)
            + "</updated><category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/contact/2008#contact\"/><title>";
        AtomWriter::escape(out, contact.fullName);
        out += "</title><gd:name><gd:fullName>";
        AtomWriter::escape(out, contact.fullName);
        out += "</gd:fullName></gd:name>";
        // From here on a field is written only when the contact has it, so clients see a missing
        // element instead of an empty one.
        if (!contact.email.isEmpty()) {
            out += "<gd:email rel=\"http://schemas.google.com/g/2005#home\" address=\"";
            AtomWriter::escape(out, contact.email);
            out += "\" primary=\"true\"/>";
        }
        if (!contact.organization.isEmpty()) {
            out += "<gd:organization rel=\"http://schemas.google.com/g/2005#work\"><gd:orgName>";
            AtomWriter::escape(out, contact.organization);
            out += "</gd:orgName></gd:organization>";
        }
        if (!contact.phone.isEmpty()) {
            out += "<gd:phoneNumber rel=\"http://schemas.google.com/g/2005#work\">";
            AtomWriter::escape(out, contact.phone);
            out += "</gd:phoneNumber>";
        }
        if (!contact.address.isEmpty()) {
            out += "<gd:structuredPostalAddress rel=\"http://schemas.google.com/g/2005#home\"><gd:formattedAddress>";
            AtomWriter::escape(out, contact.address);
            out += "</gd:formattedAddress></gd:structuredPostalAddress>";
        }
        if (!contact.website.isEmpty()) {
            out += "<gContact:website rel=\"home\" href=\"";
            AtomWriter::escape(out, contact.website);
            out += "\"/>";
        }
        if (contact.birthday.isValid())
            out += "<gContact:birthday when=\"" + contact.birthday.toString(Qt::ISODate).toLatin1() + "\"/>";
        // The same condition as in the photo lookup above, so a link is offered only where that
        // lookup can find bytes. The photo has an etag serial of its own.
        if (!contact.photo.isEmpty()) {
            out += "<link rel=\"http://schemas.google.com/contacts/2008/rel#photo\" type=\"image/*\" href=\"";
            AtomWriter::escape(out, m_context.urls.contactPhoto(contact.id));
            out += "\" gd:etag=\"";
            AtomWriter::escape(out, AtomWriter::etag(contact.photoEtagSerial));
            out += "\"/>";
        }
        out += "</entry>\n";
    }
    AtomWriter::appendFeedEnd(out);
    return HttpReply::atom(out);
}

// Builds a minimal HTML page showing an item's title. Unlike the feed methods it is given no
// account and has to get one from authorize().
HttpReply AccountHandler::alternatePage(const DocsRequest &request)
{
    // Shown only to the owner, signed in as for the feeds; anyone else's item is not found.
    HttpReply failure;
    // A null account means that the failure reply has been filled in; it is returned unchanged.
    DocsAccount *account = m_context.authorize(request, {QStringLiteral("writely")}, &failure);
    if (!account)
        return failure;
    const QString key = request.param(QStringLiteral("id"));
    // The address holds only the key, not the kind, so the kinds are tried in this order and the
    // first item that the account owns is shown.
    for (const char *kind : {"document", "spreadsheet", "presentation", "pdf", "file", "folder"}) {
        const QString id = DocsContext::resourceIdFrom(QLatin1String(kind) + QLatin1Char(':') + key);
        DocsItem *item = id.isEmpty() ? nullptr : account->item(id);
        // An item that is present but not owned does not end the search; if no other kind fits, it
        // gets the same 404 as a missing one.
        if (item && account->owns(*item)) {
            QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
            AtomWriter::escape(page, item->title);
            page += "</title></head><body><h1>";
            AtomWriter::escape(page, item->title);
            page += "</h1></body></html>";
            return HttpReply::text(page, 200, "text/html; charset=UTF-8");
        }
    }
    return HttpReply::error(404, QStringLiteral("Not found: %1").arg(key.left(200)));
}

// Records the request and then answers with a fixed reply. The submit path takes only POST and
// answers in XML; other paths answer "OK" to any method.
HttpReply AccountHandler::maker(const DocsRequest &request)
{
    DocsContext::MakerRequest record;
    record.method = QString::fromLatin1(request.method);
    record.path = request.path;
    record.query = request.query.queryItems(QUrl::FullyDecoded);
    // Only a POST body is read as a form; for other methods the recorded form stays empty.
    if (request.method == "POST")
        record.form = AuthHandler::formOf(request.body).queryItems(QUrl::FullyDecoded);
    // Recording comes before the checks, so a request that is then refused with 405 is in the log
    // as well.
    m_context.makerRequests.append(record);
    if (request.path == QLatin1String("/scoutSubmit.php")) {
        if (request.method != "POST")
            return methodNotAllowed();
        QByteArray reply = "<?xml version=\"1.0\"?>\n<response>";
        // A configured error is reported inside the XML while the status stays 200, so a client
        // has to read the body to learn the outcome.
        const QString error = m_context.faults.scoutError();
        if (error.isEmpty()) {
            reply += "<Success>Message received</Success>";
        } else {
            reply += "<error>";
            AtomWriter::escape(reply, error);
            reply += "</error>";
        }
        return HttpReply::text(reply + "</response>\n", 200, "text/xml; charset=UTF-8");
    }
    return HttpReply::text("OK\n");
}

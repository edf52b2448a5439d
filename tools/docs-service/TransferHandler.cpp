/*
 * Serves the content of items: exports, uploads in one request, replacement of an item's media and
 * resumable uploads. New content passes the permission, size and quota checks that apply to it
 * before an item is created or changed, then is converted to the form its kind is stored in. A
 * resumable upload first opens a session with an empty file, gathers chunks there in order and
 * touches the item only when the last byte is in. Sessions live in m_sessions while open and are
 * then remembered for a while, so that a client that missed the last answer can ask again.
 */
#include "docs-service/TransferHandler.h"

#include "docs-service/ContentExporter.h"
#include "docs-service/ContentImporter.h"
#include "docs-service/DocsText.h"
#include "docs-service/DocumentListHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace {
// The media type of a Content-Type header without its parameters; empty when
// it is not a type/subtype pair of token characters (nothing else is kept).
QString plainMime(const QByteArray &contentType)
{
    static const QRegularExpression mediaType(QStringLiteral("^[a-z0-9!#$&^_.+-]{1,127}/[a-z0-9!#$&^_.+-]{1,127}$"));
    // "Text/HTML; charset=utf-8" becomes "text/html", while "text" alone becomes empty and leaves
    // the caller to choose a fallback.
    const QString type = QString::fromLatin1(contentType.split(';').first().trimmed().toLower());
    return mediaType.match(type).hasMatch() ? type : QString();
}

// A 400 answer when `title` may not be kept, else one of status 0.
HttpReply checkTitle(const QString &title, const QString &what)
{
    const QString problem = DocsText::problem(title, what);
    // Status 0 means no objection. The callers test for it and go on, so such a reply must not be
    // returned to the client.
    return problem.isEmpty() ? HttpReply{0, {}, {}, false} : HttpReply::error(400, problem);
}

// On status 0 `title` holds the decoded Slug. It may be empty, which the callers turn into
// "Untitled" unless an entry names the item.
HttpReply titleFromSlug(const DocsRequest &request, QString *title)
{
    QString reason;
    if (!DocsText::decodeSlug(request.header("slug"), title, &reason))
        return HttpReply::error(400, reason);
    return checkTitle(*title, QStringLiteral("Slug"));
}

// The last position is inclusive: 1024 bytes received read "bytes=0-1023". Zero bytes cannot be
// written this way, which is why withRange leaves the header out then.
QString rangeValue(qint64 received)
{
    return QStringLiteral("bytes=0-%1").arg(received - 1);
}

// Put on refusals as well as on 308 answers, so that a client learns from either where to resume.
HttpReply withRange(HttpReply reply, qint64 received)
{
    if (received > 0)
        reply.header("Range", rangeValue(received).toLatin1());
    return reply;
}

// Content as it is stored: sent from its file when it has one, never read
// into memory whole.
HttpReply storedContentReply(const DocsStore &store, const DocsContent &content, const QByteArray &type)
{
    if (content.filePath.isEmpty())
        return HttpReply::text(store.read(content), 200, type);
    const QFileInfo file(content.filePath);
    // Checked here because the file is opened only once the answer is being sent, when the status
    // can no longer change.
    if (!file.isFile())
        return HttpReply::error(500, QStringLiteral("Could not read the content"));
    return HttpReply::file(content.filePath, 0, file.size(), type);
}

// What a converting export reads of the stored content: all of it, or for a
// pdf, the beginning that holds the lines it shows.
QByteArray exportSource(const DocsStore &store, const DocsItem &item, const DocsContent &content, const QString &format)
{
    // The limit grows fourfold, from 64 KB to 256 KB to 1 MB, until the beginning suffices. A read
    // that comes back shorter than the limit is the whole content: 200 KB is cut in the first
    // round and complete in the second.
    qint64 limit = 64 * 1024;
    while (!content.filePath.isEmpty() && format == QLatin1String("pdf")) {
        const QByteArray beginning = store.read(content, limit);
        if (beginning.size() < limit || ContentExporter::beginningSuffices(item, beginning, format))
            return beginning;
        limit *= 4;
    }
    return store.read(content);
}

// Content-Range of a status query ("bytes */<total>") and of a chunk ("bytes <first>-<last>/<total>").
const QRegularExpression statusRangePattern(QStringLiteral("^bytes \\*/(\\d+)$"));
// Checks the form only; how first, last and total relate is checked in putChunk.
const QRegularExpression chunkRangePattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
} // namespace

// Picks the kind of a new item. A pdf stays a pdf whether or not conversion is wanted, so that
// test comes first. "text/csv" becomes a spreadsheet when converting and a file otherwise, and a
// type in none of the lists is a file too.
QString TransferHandler::kindFor(const QString &mimeType, bool convert)
{
    static const QStringList documents = {
        QStringLiteral("text/html"), QStringLiteral("text/plain"), QStringLiteral("application/msword"),
        QStringLiteral("application/rtf"), QStringLiteral("text/rtf"), QStringLiteral("application/vnd.oasis.opendocument.text"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")};
    static const QStringList spreadsheets = {
        QStringLiteral("text/csv"), QStringLiteral("text/tab-separated-values"), QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")};
    static const QStringList presentations = {
        QStringLiteral("application/vnd.ms-powerpoint"), QStringLiteral("application/vnd.ms-pps"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")};
    if (mimeType == QLatin1String("application/pdf"))
        return QStringLiteral("pdf");
    if (!convert)
        return QStringLiteral("file");
    if (documents.contains(mimeType))
        return QStringLiteral("document");
    if (spreadsheets.contains(mimeType))
        return QStringLiteral("spreadsheet");
    if (presentations.contains(mimeType))
        return QStringLiteral("presentation");
    return QStringLiteral("file");
}

HttpReply TransferHandler::entryReply(const DocsAccount &account, const DocsItem &item, int status) const
{
    HttpReply reply = HttpReply::atom(m_context.writer.entryDocument(account, item), status);
    // The tag comes from the serial that checkReplacement compares with If-Match, so a client can
    // send it back with its next change.
    reply.header("ETag", AtomWriter::etag(item.etagSerial));
    return reply;
}

HttpReply TransferHandler::exportItem(const DocsRequest &request, DocsAccount &account)
{
    const QStringList &s = request.segments;
    if (request.method != "GET")
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    if (s.size() != 4 || s.at(3) != QLatin1String("Export"))
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    const QString group = s.at(2);
    const QString key = request.param(QStringLiteral("id"));
    // An unknown group leaves the list empty, so the search finds nothing and answers 404. The
    // "file" group covers two kinds because the address does not tell them apart; pdf is tried
    // first.
    QStringList kinds;
    if (group == QLatin1String("documents"))
        kinds = {QStringLiteral("document")};
    else if (group == QLatin1String("spreadsheets"))
        kinds = {QStringLiteral("spreadsheet")};
    else if (group == QLatin1String("presentations"))
        kinds = {QStringLiteral("presentation")};
    else if (group == QLatin1String("file"))
        kinds = {QStringLiteral("pdf"), QStringLiteral("file")};
    DocsItem *item = nullptr;
    for (const QString &kind : kinds) {
        const QString id = DocsContext::resourceIdFrom(kind + QLatin1Char(':') + key);
        if (!id.isEmpty() && (item = account.item(id)))
            break;
    }
    if (!item)
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(key.left(200)));

    // Starts from the current content; a revision parameter swaps in that revision's content,
    // while title and kind remain those of the item today.
    DocsContent content = item->content;
    if (request.hasParam(QStringLiteral("revision"))) {
        bool ok = false;
        const int number = request.param(QStringLiteral("revision")).toInt(&ok);
        bool found = false;
        for (const DocsRevision &revision : item->revisions) {
            // A revision that is not a number matches nothing and gets the same 404 as an unknown
            // one.
            if (ok && revision.number == number) {
                content = revision.content;
                found = true;
            }
        }
        if (!found)
            return HttpReply::error(404, QStringLiteral("Not found: revision %1").arg(request.param(QStringLiteral("revision")).left(20)));
    }
    HttpReply reply;
    QString filename = item->title;
    // Binary kinds go out as stored and exportFormat is not looked at; the other kinds cannot be
    // exported without it.
    if (item->isBinaryKind()) {
        reply = storedContentReply(m_context.store, content,
                                   content.mimeType.isEmpty() ? QByteArray("application/octet-stream")
                                                              : content.mimeType.toLatin1());
        filename = item->filename.isEmpty() ? item->title : item->filename;
    } else {
        const QString format = request.param(QStringLiteral("exportFormat"));
        if (format.isEmpty())
            return HttpReply::error(400, QStringLiteral("Missing exportFormat"));
        if (!ContentExporter::supports(item->kind, format))
            return HttpReply::error(400, QStringLiteral("Unsupported export format: %1").arg(format.left(50)));
        QByteArray storedType;
        // When the format asked for is the stored one, conversion is skipped and the file can be
        // sent without loading it.
        if (ContentExporter::isStoredForm(item->kind, format, &storedType)) {
            reply = storedContentReply(m_context.store, content, storedType);
        } else {
            const QByteArray source = exportSource(m_context.store, *item, content, format);
            const ContentExporter::Result result = ContentExporter::exportAs(*item, source, format);
            reply = HttpReply::text(result.bytes, 200, result.mimeType);
        }
        filename += QLatin1Char('.') + format;
    }
    // Errors leave here, so they carry neither an attachment name nor chunked encoding.
    if (reply.status != 200)
        return reply;
    // A double quote would end the quoted file name early, and a line break would end the header.
    // A document titled Plan "A" exported as html is named Plan 'A'.html.
    filename.replace(QLatin1Char('"'), QLatin1Char('\''));
    filename.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    reply.header("Content-Disposition", "attachment; filename=\"" + filename.toUtf8() + '"');
    reply.chunked = m_context.faults.chunkedExports();
    return reply;
}

// Returns -1 when the header is missing, not a number or negative. Zero is a valid length, for an
// empty upload.
qint64 TransferHandler::announcedLength(const DocsRequest &request)
{
    bool ok = false;
    const qint64 total = request.header("x-upload-content-length").trimmed().toLongLong(&ok);
    return ok && total >= 0 ? total : -1;
}

// Common checks before an item's content is replaced, by a plain PUT or a session. A null item is
// allowed and answers 404, so callers can pass on the result of a lookup; `what` names it in that
// answer. `size` is the body's length or, for a session, the announced one. Status 0 lets the
// caller go on.
HttpReply TransferHandler::checkReplacement(const DocsRequest &request, DocsAccount &account, const DocsItem *item,
                                            const QString &what, qint64 size) const
{
    if (!item)
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(what));
    if (item->isFolder())
        return HttpReply::error(400, QStringLiteral("A folder has no content"));
    if (!account.canWrite(*item))
        return HttpReply::error(403, QStringLiteral("insufficientPermissions"));
    if (!DocsContext::etagMatches(request.header("if-match"), item->etagSerial))
        return HttpReply::error(412, QStringLiteral("Precondition failed: etag mismatch"));
    // Without an entry for the kind the limit is -1, meaning none. A size equal to the limit still
    // passes.
    const qint64 limit = account.maxUploadSizes.value(item->kind, -1);
    if (limit >= 0 && size > limit)
        return HttpReply::error(413, QStringLiteral("Request entity too large: %1 limit %2").arg(item->kind).arg(limit));
    return HttpReply{0, {}, {}, false};
}

HttpReply TransferHandler::checkNewUpload(DocsAccount &account, const QString &kind, qint64 size) const
{
    if (kind == QLatin1String("file") && !account.uploadAny)
        return HttpReply::error(403, QStringLiteral("invalidMediaType"));
    const qint64 limit = account.maxUploadSizes.value(kind, -1);
    if (limit >= 0 && size > limit)
        return HttpReply::error(413, QStringLiteral("Request entity too large: %1 limit %2").arg(kind).arg(limit));
    // The quota is checked only for kinds kept as uploaded. With 900 of 1000 bytes used, 100 more
    // fit and 101 are refused.
    if ((kind == QLatin1String("pdf") || kind == QLatin1String("file"))
        && account.quotaBytesUsed(false) + account.quotaBytesUsed(true) + size > account.quotaBytesTotal)
        return HttpReply::error(403, QStringLiteral("quotaExceeded"));
    return HttpReply{0, {}, {}, false};
}

// Binary kinds keep their bytes and type. Other kinds are reduced to one stored type each, so a
// Word upload that becomes a document is kept as text/html, and exports can rely on the kind
// alone.
DocsContent TransferHandler::convertedContent(const QString &kind, const QString &mimeType, const QByteArray &bytes) const
{
    if (kind == QLatin1String("pdf") || kind == QLatin1String("file"))
        return m_context.store.storeBytes(bytes, mimeType);
    static const QHash<QString, QString> storedTypes = {{QStringLiteral("document"), QStringLiteral("text/html")},
                                                        {QStringLiteral("spreadsheet"), QStringLiteral("text/csv")},
                                                        {QStringLiteral("presentation"), QStringLiteral("text/plain")}};
    return m_context.store.storeBytes(ContentImporter::storedForm(kind, mimeType, bytes),
                                      storedTypes.value(kind, QStringLiteral("text/plain")));
}

DocsItem *TransferHandler::createItem(DocsAccount &account, const QString &kind, const QString &title, const QString &folder)
{
    // The top level, given as an empty folder or as "folder:root", is stored as having no parent.
    const QStringList parents = (folder.isEmpty() || folder == QLatin1String("folder:root")) ? QStringList() : QStringList{folder};
    DocsItem *item = m_context.newItem(account, kind, title, parents);
    if (item->isBinaryKind())
        item->filename = title;
    return item;
}

// Handles an upload in one request, either a multipart body with an Atom entry and the media, or
// bare media titled by the Slug header. Whatever can be refused is refused before createItem, so a
// failed upload leaves no item behind.
HttpReply TransferHandler::upload(const DocsRequest &request, DocsAccount &account, const QString &folder)
{
    const DocumentListHandler::Outcome target = m_list.checkFolder(account, folder);
    if (target.status != 200)
        return HttpReply::error(target.status, target.reason);
    // Conversion is the default: only a convert parameter that is present and not true turns it
    // off.
    const bool convert = !request.hasParam(QStringLiteral("convert")) || request.paramIsTrue(QStringLiteral("convert"));
    const QByteArray contentType = request.header("content-type");
    QString title;
    QString mimeType;
    QByteArray media;
    if (plainMime(contentType) == QLatin1String("multipart/related")) {
        static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
        // Matches against the header as sent rather than the lowercased type, because boundaries
        // are case-sensitive.
        const auto match = boundaryPattern.match(QString::fromLatin1(contentType));
        if (!match.hasMatch())
            return HttpReply::error(400, QStringLiteral("Malformed multipart body: no boundary"));
        const QByteArray delimiter = "--" + match.captured(1).toLatin1();
        QList<QPair<QByteArray, QByteArray>> parts;  // (content type, body)
        qsizetype position = request.body.indexOf(delimiter);
        while (position >= 0) {
            // Here position is just past a delimiter. Two more dashes mark the closing one;
            // anything else starts a part.
            position += delimiter.size();
            if (request.body.mid(position, 2) == "--")
                break;
            const qsizetype headerEnd = request.body.indexOf("\r\n\r\n", position);
            const qsizetype next = request.body.indexOf("\r\n" + delimiter, position);
            // A part needs a blank line after its headers and another delimiter after its body. If
            // the blank line lies beyond that delimiter, it belongs to a later part.
            if (headerEnd < 0 || next < 0 || headerEnd > next)
                return HttpReply::error(400, QStringLiteral("Malformed multipart body"));
            QByteArray partType;
            for (const QByteArray &line : request.body.mid(position, headerEnd - position).split('\n'))
                if (line.trimmed().toLower().startsWith("content-type:"))
                    partType = line.mid(line.indexOf(':') + 1).trimmed();
            // Skips the four bytes of the blank line and stops before the line break ahead of the
            // delimiter, which is not part of the media. With headerEnd at 100 and next at 150,
            // the body is the 46 bytes from 104.
            parts.append({partType, request.body.mid(headerEnd + 4, next - headerEnd - 4)});
            // Steps over the line break onto the delimiter itself, where the loop expects to
            // start.
            position = next + 2;
        }
        if (parts.size() != 2)
            return HttpReply::error(400, QStringLiteral("Malformed multipart body: expected an entry and the media"));
        AtomEntryParser::Entry entry;
        QString error;
        if (!AtomEntryParser::parseEntry(parts.at(0).second, &entry, &error))
            return HttpReply::error(400, error);
        title = entry.title;
        if (const HttpReply bad = checkTitle(title, QStringLiteral("Title")); bad.status)
            return bad;
        mimeType = plainMime(parts.at(1).first);
        media = parts.at(1).second;
    } else {
        const HttpReply slug = titleFromSlug(request, &title);
        if (slug.status)
            return slug;
        mimeType = plainMime(contentType);
        media = request.body;
    }
    if (mimeType.isEmpty())
        mimeType = QStringLiteral("application/octet-stream");
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    // The kind must be known first, since size limits, the quota and permission for any file
    // depend on it.
    const QString kind = kindFor(mimeType, convert);
    const HttpReply refusal = checkNewUpload(account, kind, media.size());
    if (refusal.status)
        return refusal;
    DocsItem *item = createItem(account, kind, title, folder);
    m_context.setContent(account, *item, convertedContent(kind, mimeType, media));
    return entryReply(account, *item, 201);
}

HttpReply TransferHandler::replaceMedia(const DocsRequest &request, DocsAccount &account)
{
    if (request.method != "PUT")
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    const QString id = request.segments.size() == 4 ? DocsContext::resourceIdFrom(request.segments.at(3)) : QString();
    DocsItem *item = id.isEmpty() ? nullptr : account.item(id);
    // Also deals with a malformed path or unknown ID, both of which leave the item null.
    const HttpReply refusal = checkReplacement(request, account, item, request.path.left(200), request.body.size());
    if (refusal.status)
        return refusal;
    QString mimeType = plainMime(request.header("content-type"));
    // Without a usable type the new bytes are taken to be of the type already stored. The kind
    // never changes on replacement.
    if (mimeType.isEmpty())
        mimeType = item->content.mimeType;
    m_context.setContent(account, *item, convertedContent(item->kind, mimeType, request.body));
    return entryReply(account, *item, 200);
}

// Sorts session requests: PUT to a session sends a chunk, POST to the feed or to a folder's
// contents opens a session for a new item, and PUT to an item opens one that replaces its content.
HttpReply TransferHandler::resumable(const DocsRequest &request, DocsAccount &account)
{
    const QStringList &s = request.segments;
    if (s.size() == 4 && s.at(2) == QLatin1String("session")) {
        if (request.method != "PUT")
            return HttpReply::error(405, QStringLiteral("Method not allowed"));
        return putChunk(request, account, s.at(3));
    }
    const bool createPath = s.size() >= 6 && s.at(2) == QLatin1String("create-session") && s.at(3) == QLatin1String("default")
        && s.at(4) == QLatin1String("private") && s.at(5) == QLatin1String("full");
    if (!createPath)
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    const QStringList rest = s.mid(6);
    if (rest.isEmpty() && request.method == "POST")
        return createSession(request, account, QString());
    if (rest.size() == 2 && rest.at(1) == QLatin1String("contents") && request.method == "POST") {
        const QString folder = DocsContext::resourceIdFrom(rest.first());
        // The ID of some other kind of item is well formed but cannot hold contents, so it is not
        // found either.
        if (folder.isEmpty() || !folder.startsWith(QLatin1String("folder:")))
            return HttpReply::error(404, QStringLiteral("Not found: %1").arg(rest.first().left(200)));
        return createSession(request, account, folder);
    }
    if (rest.size() == 1 && request.method == "PUT") {
        const QString id = DocsContext::resourceIdFrom(rest.first());
        if (id.isEmpty())
            return HttpReply::error(404, QStringLiteral("Not found: %1").arg(rest.first().left(200)));
        return updateSession(request, account, id);
    }
    return HttpReply::error(405, QStringLiteral("Method not allowed"));
}

// Opens a session for a new item. Only the announced length is known yet, so limits and quota are
// checked against that; putChunk later holds the client to it. The item itself is made in finish.
HttpReply TransferHandler::createSession(const DocsRequest &request, DocsAccount &account, const QString &folder)
{
    const DocumentListHandler::Outcome target = m_list.checkFolder(account, folder);
    if (target.status != 200)
        return HttpReply::error(target.status, target.reason);
    const qint64 total = announcedLength(request);
    if (total < 0)
        return HttpReply::error(400, QStringLiteral("Missing or invalid X-Upload-Content-Length"));
    QString title;
    const HttpReply slug = titleFromSlug(request, &title);
    if (slug.status)
        return slug;
    if (!request.body.trimmed().isEmpty()) {
        AtomEntryParser::Entry entry;
        QString error;
        if (!AtomEntryParser::parseEntry(request.body, &entry, &error))
            return HttpReply::error(400, error);
        // A title in the entry wins over the Slug; an entry without one leaves the Slug in place.
        if (!entry.title.isEmpty())
            title = entry.title;
        if (const HttpReply bad = checkTitle(title, QStringLiteral("Title")); bad.status)
            return bad;
    }
    QString mimeType = plainMime(request.header("x-upload-content-type"));
    if (mimeType.isEmpty())
        mimeType = QStringLiteral("application/octet-stream");
    const bool convert = !request.hasParam(QStringLiteral("convert")) || request.paramIsTrue(QStringLiteral("convert"));
    const QString kind = kindFor(mimeType, convert);
    const HttpReply refusal = checkNewUpload(account, kind, total);
    if (refusal.status)
        return refusal;

    Session session;
    // putChunk compares this with the account of each later request, so a session ID alone does
    // not give access.
    session.email = account.email;
    session.kind = kind;
    session.title = title.isEmpty() ? QStringLiteral("Untitled") : title;
    session.mimeType = mimeType;
    session.folder = folder;
    session.total = total;
    return openSession(session);
}

HttpReply TransferHandler::updateSession(const DocsRequest &request, DocsAccount &account, const QString &id)
{
    DocsItem *item = account.item(id);
    const qint64 total = announcedLength(request);
    // A missing item passes this test on purpose, so that checkReplacement answers 404 instead of
    // a complaint about the length.
    if (item && total < 0)
        return HttpReply::error(400, QStringLiteral("Missing or invalid X-Upload-Content-Length"));
    const HttpReply refusal = checkReplacement(request, account, item, id, total);
    if (refusal.status)
        return refusal;
    Session session;
    session.email = account.email;
    session.kind = item->kind;
    session.title = item->title;
    session.mimeType = plainMime(request.header("x-upload-content-type"));
    if (session.mimeType.isEmpty())
        session.mimeType = item->content.mimeType;
    // A target ID is what makes finish replace content; sessions for new items leave it empty.
    session.targetId = id;
    session.total = total;
    return openSession(session);
}

HttpReply TransferHandler::openSession(Session session)
{
    QDir().mkpath(m_context.store.dataDir() + QStringLiteral("/uploads"));
    const QString sessionId = m_context.store.newKey();
    session.path = m_context.store.dataDir() + QStringLiteral("/uploads/") + sessionId;
    QFile file(session.path);
    if (!file.open(QIODevice::WriteOnly))
        return HttpReply::error(500, QStringLiteral("Could not create the upload file"));
    // The session is registered only once its empty file exists, so putChunk always has a path to
    // write to. The session ID doubles as the file name.
    m_sessions.insert(sessionId, session);
    HttpReply reply = HttpReply::text(QByteArray(), 200);
    reply.header("Location", m_context.urls.session(sessionId));
    return reply;
}

// Takes the next piece of an upload, or tells how far it has come. Chunks must arrive in order
// without gaps or overlaps, so the single count `received` describes the file's state. Each
// refusal after the account check reports that count.
HttpReply TransferHandler::putChunk(const DocsRequest &request, DocsAccount &account, const QString &sessionId)
{
    auto it = m_sessions.find(sessionId);
    // An ID that is no longer open may belong to an upload that has just ended.
    if (it == m_sessions.end())
        return finishedSessionReply(request, account, sessionId);
    // Another account's session gets the same answer as one that does not exist.
    if (it->email != account.email)
        return HttpReply::error(404, QStringLiteral("Not found: upload session"));
    // Refers into m_sessions, so it must not be used once finish has taken the session out.
    Session &session = *it;
    const QByteArray range = request.header("content-range").trimmed();
    const auto statusMatch = statusRangePattern.match(QString::fromLatin1(range));
    if (statusMatch.hasMatch()) {
        if (statusMatch.captured(1).toLongLong() != session.total)
            return withRange(HttpReply::error(400, QStringLiteral("Content-Range total does not match the session")), session.received);
        // An empty upload has no valid chunk range, since the last byte would have to lie below a
        // total of 0. A status query with an empty body therefore completes it.
        if (session.total == 0 && request.body.isEmpty())
            return finish(account, sessionId, 0);
        return withRange(HttpReply::text(QByteArray(), 308), session.received);
    }
    qint64 first = 0;
    qint64 last = -1;
    if (range.isEmpty()) {
        // A whole upload in one request.
        last = request.body.size() - 1;
        // Without a range the body has to be the entire upload, and none of it may have arrived
        // before.
        if (session.received != 0 || request.body.size() != session.total)
            return withRange(HttpReply::error(400, QStringLiteral("Missing Content-Range")), session.received);
    } else {
        const auto match = chunkRangePattern.match(QString::fromLatin1(range));
        if (!match.hasMatch())
            return withRange(HttpReply::error(400, QStringLiteral("Malformed Content-Range")), session.received);
        first = match.captured(1).toLongLong();
        last = match.captured(2).toLongLong();
        const qint64 total = match.captured(3).toLongLong();
        if (total != session.total)
            return withRange(HttpReply::error(400, QStringLiteral("Content-Range total does not match the session")), session.received);
        // From here on, "bytes 1000-1999/5000" is accepted only if 1000 bytes are already in and
        // the body holds exactly 1000.
        if (last < first || last >= total)
            return withRange(HttpReply::error(400, QStringLiteral("Malformed Content-Range")), session.received);
        if (first != session.received)
            return withRange(HttpReply::error(400, QStringLiteral("Content-Range does not start at the bytes received")), session.received);
        if (request.body.size() != last - first + 1)
            return withRange(HttpReply::error(400, QStringLiteral("Body length does not match Content-Range")), session.received);
    }
    QFile file(session.path);
    // ReadWrite keeps the bytes of earlier chunks, which opening for writing alone would truncate.
    // The flush brings write errors to light before the bytes are counted.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(session.received)
        || file.write(request.body) != request.body.size() || !file.flush()) {
        // Cuts off whatever part of the chunk was written. The count has not moved, so the client
        // can send the same chunk again.
        file.resize(session.received);
        return withRange(HttpReply::error(500, QStringLiteral("Could not store the chunk")), session.received);
    }
    // Closed before finish reads the file or hands it to the store.
    file.close();
    session.received += request.body.size();
    if (session.received < session.total)
        return withRange(HttpReply::text(QByteArray(), 308), session.received);
    // The start of this last chunk goes along as the point to return to if the change is undone.
    return finish(account, sessionId, first);
}

// Turns a complete upload into content. Taking the session out first means no further chunk can
// reach it; the local copy serves the rest of the method and the undo step.
HttpReply TransferHandler::finish(DocsAccount &account, const QString &sessionId, qint64 resumeFrom)
{
    const Session session = m_sessions.take(sessionId);
    DocsItem *item = nullptr;
    if (!session.targetId.isEmpty()) {
        item = account.item(session.targetId);
        // The item can be deleted while its new content is still arriving. The upload then has no
        // use, so file and session both go.
        if (!item) {
            QFile::remove(session.path);
            return HttpReply::error(404, QStringLiteral("Not found: %1").arg(session.targetId));
        }
    } else {
        // The folder was checked when the session opened but may have gone since. The new item
        // then lands at the top level rather than the whole upload being lost.
        const DocumentListHandler::Outcome target = m_list.checkFolder(account, session.folder);
        item = createItem(account, session.kind, session.title,
                          target.status == 200 ? session.folder : QString());
    }
    DocsContent content;
    if (item->isBinaryKind()) {
        // Binary content is passed on by path, so a large upload is not read into memory here;
        // converted kinds need their bytes below.
        content = m_context.store.adoptFile(session.path, session.total, session.mimeType);
    } else {
        QFile file(session.path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        file.close();
        // Not removed at once, because the undo step below needs the file to take the last chunk
        // again.
        m_context.store.removeAfterCommit(session.path);
        content = convertedContent(item->kind, session.mimeType, bytes);
    }
    m_context.setContent(account, *item, content);
    const int status = session.targetId.isEmpty() ? 201 : 200;
    // Keeps what a repeated last request needs: the owner, the item, the status given and the
    // total.
    rememberFinishedSession(sessionId, FinishedSession{account.email, item->resourceId, status, session.total});
    // Should the change not be kept, the session is not finished: it waits
    // for its last chunk again.
    m_context.store.onUndo([this, sessionId, session, resumeFrom] {
        m_finishedSessions.remove(sessionId);
        Session again = session;
        again.received = resumeFrom;
        // File length and count must agree again. If the last chunk was 4000-4999 of 5000, the
        // file shrinks to 4000 bytes and the session waits for that chunk; an upload sent whole
        // goes back to 0.
        QFile::resize(again.path, resumeFrom);
        m_sessions.insert(sessionId, again);
    });
    return entryReply(account, *item, status);
}

// A client whose connection dropped while the last chunk was answered asks the
// session where it stands: every byte is in already, so a status query, or the
// last chunk sent again, hears what the last chunk was answered; nothing is written.
HttpReply TransferHandler::finishedSessionReply(const DocsRequest &request, DocsAccount &account, const QString &sessionId) const
{
    const auto finished = m_finishedSessions.constFind(sessionId);
    if (finished == m_finishedSessions.cend() || finished->email != account.email)
        return HttpReply::error(404, QStringLiteral("Not found: upload session"));
    const QString range = QString::fromLatin1(request.header("content-range").trimmed());
    const auto status = statusRangePattern.match(range);
    const auto chunk = chunkRangePattern.match(range);
    // The total comes from a status query or a chunk range. A request with neither is let through
    // with the remembered total, as when a whole upload is sent again.
    const qint64 total = status.hasMatch() ? status.captured(1).toLongLong() : chunk.hasMatch() ? chunk.captured(3).toLongLong() : finished->total;
    if (total != finished->total)
        return withRange(HttpReply::error(400, QStringLiteral("Content-Range total does not match the session")), finished->total);
    const DocsItem *item = account.item(finished->itemId);
    if (!item)
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(finished->itemId));
    // The status is the one first given, 201 or 200, but the entry shows the item as it is now.
    return entryReply(account, *item, finished->status);
}

// Remembers finished sessions per account, so one busy account cannot push out another's. Beyond
// kFinishedSessionsKept the oldest is forgotten, and asking for it then gives 404.
void TransferHandler::rememberFinishedSession(const QString &sessionId, const FinishedSession &finished)
{
    QStringList &ids = m_finishedSessionIds[finished.email];
    ids.append(sessionId);
    m_finishedSessions.insert(sessionId, finished);
    while (ids.size() > kFinishedSessionsKept)
        m_finishedSessions.remove(ids.takeFirst());
}

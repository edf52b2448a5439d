/*
 * Runs the HTTP service on the loopback address and offers methods that set up accounts and items
 * without a request. A request goes through dispatch(), where routeOf() names its route, handle()
 * or handleFeeds() picks the handler, changes are committed, the request is recorded and deliver()
 * sends the answer. Faults are looked up by the same route name and can lose the request, replace,
 * delay or cut off its answer. Requests and setup methods share one store. A setup method logs a
 * failed save through persist(), while a request is answered with 503.
 */
#include "docs-service/DocsService.h"

#include "docs-service/AccountHandler.h"
#include "docs-service/AuthHandler.h"
#include "docs-service/DocsHttpServer.h"
#include "docs-service/DocsTcpServer.h"
#include "docs-service/DocumentListHandler.h"
#include "docs-service/SampleAccountBuilder.h"
#include "docs-service/TransferHandler.h"

#include <QHostAddress>
#include <QTimer>

namespace {
// Compares the start only, so a type followed by "; charset=utf-8" also counts. On a POST this
// separates the "folders" route from a plain upload.
bool isAtom(const DocsRequest &request)
{
    return request.header("content-type").trimmed().toLower().startsWith("application/atom+xml");
}
} // namespace

// Each initializer uses earlier ones: the store needs the directory, the context the store, the
// handlers the context, and the transfer handler the list handler. Members are built in the order
// the class declares them, so that order has to match. An empty `dataDir` means a temporary
// directory, which QTemporaryDir deletes with the service; it must outlive the store.
DocsService::DocsService(const QString &dataDir, QObject *parent)
    : QObject(parent),
      m_tempDir(dataDir.isEmpty() ? std::make_unique<QTemporaryDir>() : nullptr),
      m_store(std::make_unique<DocsStore>(dataDir.isEmpty() ? m_tempDir->path() : dataDir)),
      m_context(*m_store, m_faults),
      m_auth(std::make_unique<AuthHandler>(m_context)),
      m_list(std::make_unique<DocumentListHandler>(m_context)),
      m_transfer(std::make_unique<TransferHandler>(m_context, *m_list)),
      m_accountFeeds(std::make_unique<AccountHandler>(m_context))
{
}

// Defined here, where the handler types held by the unique_ptr members are complete.
DocsService::~DocsService() = default;

bool DocsService::open(QString *error)
{
    return m_store->open(error);
}

// Saves after a setup method has changed something. A failure is logged and not passed on, so
// callers still get their normal result.
void DocsService::persist()
{
    QString error;
    if (!m_store->commit(&error))
        qWarning("cordwyn-docs-service: could not save a change: %s", qPrintable(error));
}

// Returns the base address, or an empty string when the port cannot be opened. A second call
// returns the running server's address and ignores `port`; after a failure the server is dropped,
// so start() can be tried again.
QString DocsService::start(quint16 port)
{
    if (m_server)
        return m_base;
    m_server = std::make_unique<DocsHttpServer>(
        [this](const DocsRequest &request, QPointer<QTcpSocket> socket) { dispatch(request, socket); });
    auto *tcp = new DocsTcpServer(m_server.get());
    if (!tcp->listen(QHostAddress::LocalHost, port)) {
        m_server.reset();
        return QString();
    }
    m_server->bind(tcp);
    tcp->followServerReads();
    m_listener = tcp;
    // Read back from the socket, because port 0 lets the system choose a free one.
    m_port = tcp->serverPort();
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    m_context.setBase(m_base);
    return m_base;
}

int DocsService::openConnections() const
{
    return m_listener ? m_listener->openConnections() : 0;
}

// These strings are what items store as `kind` and what list queries compare with. The switch has
// no default, so a compiler can warn when a new Kind is left out; the last line covers values
// outside the enum.
QString DocsService::kindName(Kind kind)
{
    switch (kind) {
    case Document: return QStringLiteral("document");
    case Spreadsheet: return QStringLiteral("spreadsheet");
    case Presentation: return QStringLiteral("presentation");
    case Pdf: return QStringLiteral("pdf");
    case File: return QStringLiteral("file");
    case Folder: return QStringLiteral("folder");
    }
    return QString();
}

// Returns the address the account carries, which need not be spelled like `user`.
QString DocsService::addAccount(const QString &user, const QString &password)
{
    const QString email = m_store->addAccount(user, password)->email;
    persist();
    return email;
}

// Gives an empty string for an unknown account, as the other methods that add something to an
// existing account do.
QString DocsService::addFolder(const QString &email, const QString &title, const QStringList &parents)
{
    DocsAccount *account = m_store->account(email);
    if (!account)
        return QString();
    const QString id = m_context.newItem(*account, QStringLiteral("folder"), title, parents)->resourceId;
    persist();
    return id;
}

QString DocsService::addDocument(const QString &email, Kind kind, const QString &title, const QByteArray &content,
                                 const QStringList &parents)
{
    DocsAccount *account = m_store->account(email);
    if (!account)
        return QString();
    // A folder has no content, so `content` is ignored for it.
    if (kind == Folder)
        return addFolder(email, title, parents);
    DocsItem *item = m_context.newItem(*account, kindName(kind), title, parents);
    // Stays HTML for a Document; the branches below replace it for the other kinds.
    QString mime = QStringLiteral("text/html");
    if (kind == Spreadsheet)
        mime = QStringLiteral("text/csv");
    else if (kind == Presentation)
        mime = QStringLiteral("text/plain");
    else if (kind == Pdf)
        mime = QStringLiteral("application/pdf");
    else if (kind == File)
        mime = QStringLiteral("application/octet-stream");
    // Only binary kinds carry a file name. A Pdf titled "report" gets "report.pdf", while
    // "report.pdf" stays as it is.
    if (item->isBinaryKind())
        item->filename = kind == Pdf && !title.endsWith(QLatin1String(".pdf")) ? title + QStringLiteral(".pdf") : title;
    m_context.setContent(*account, *item, m_store->storeBytes(content, mime));
    persist();
    return item->resourceId;
}

// The MIME type alone picks the kind: "a.pdf" sent as "application/octet-stream" becomes a "file".
// The file name also serves as the title.
QString DocsService::addFile(const QString &email, const QString &filename, const QString &mimeType,
                             const QByteArray &bytes, const QStringList &parents)
{
    DocsAccount *account = m_store->account(email);
    if (!account)
        return QString();
    const QString kind = mimeType == QLatin1String("application/pdf") ? QStringLiteral("pdf") : QStringLiteral("file");
    DocsItem *item = m_context.newItem(*account, kind, filename, parents);
    item->filename = filename;
    m_context.setContent(*account, *item, m_store->storeBytes(bytes, mimeType));
    persist();
    return item->resourceId;
}

// Creates a normal item in the account of `email` and then rewrites its owner and rules. No
// account is looked up for `ownerEmail`, so the owner need not have one here. The item is saved
// twice, first by addDocument() and again after the rewrite.
QString DocsService::addSharedDocument(const QString &email, const QString &ownerEmail, Kind kind, const QString &title,
                                       const QByteArray &content, const QString &role)
{
    const QString id = addDocument(email, kind, title, content);
    DocsAccount *account = m_store->account(email);
    DocsItem *item = id.isEmpty() ? nullptr : account->item(id);
    if (!item)
        return QString();
    item->ownerEmail = ownerEmail;
    // The part before the "@" serves as the display name.
    item->ownerName = ownerEmail.section(QLatin1Char('@'), 0, 0);
    item->modifiedByEmail = item->ownerEmail;
    item->modifiedByName = item->ownerName;
    // Replaces the whole rule list: the owner comes first, then this account with the given role.
    item->acl = {DocsAclRule{QStringLiteral("user"), ownerEmail, QStringLiteral("owner"), m_store->nextSerial()},
                 DocsAclRule{QStringLiteral("user"), account->email, role, m_store->nextSerial()}};
    m_context.touch(*account, *item, false);
    persist();
    return id;
}

// The account keeps ownership of the item. Code that changes it through this pointer has to call
// touch() and persist() itself, as setLabel() does.
DocsItem *DocsService::item(const QString &email, const QString &resourceId) const
{
    DocsAccount *account = m_store->account(email);
    return account ? account->item(resourceId) : nullptr;
}

// Returns false for an unknown account, item or label, before anything is changed or saved.
bool DocsService::setLabel(const QString &email, const QString &resourceId, const QString &label, bool on)
{
    DocsAccount *account = m_store->account(email);
    DocsItem *target = item(email, resourceId);
    // A target is found through the same account lookup, so `account` is not null past this check.
    if (!target)
        return false;
    if (label == QLatin1String("starred"))
        target->starred = on;
    else if (label == QLatin1String("hidden"))
        target->hidden = on;
    else if (label == QLatin1String("viewed")) {
        // The flag and the time change together: taking the label off also clears the time of the
        // last view.
        target->viewed = on;
        target->lastViewed = on ? m_store->now() : QDateTime();
    } else if (label == QLatin1String("trashed"))
        return setTrashed(email, resourceId, on);
    else
        return false;
    m_context.touch(*account, *target, false);
    persist();
    return true;
}

// Goes through the context instead of setting the flag here. setLabel() passes "trashed" on to
// this method, so both ways do the same, and the save happens here.
bool DocsService::setTrashed(const QString &email, const QString &resourceId, bool trashed)
{
    DocsAccount *account = m_store->account(email);
    DocsItem *target = item(email, resourceId);
    if (!target)
        return false;
    m_context.setTrashed(*account, *target, trashed);
    persist();
    return true;
}

// Unlike the methods that change accounts or items, this one and revokeAllTokens() do not call
// persist().
QString DocsService::issueToken(const QString &email, const QString &service)
{
    return m_store->issueToken(email, service);
}

void DocsService::revokeAllTokens(const QString &email)
{
    m_store->revokeTokensOf(email);
}

// The field is written straight into the account, so accountChanged() has to tell the store before
// persist() commits. setQuota() and setMaxUploadSize() follow the same order; all three do nothing
// for an unknown account.
void DocsService::setUploadAny(const QString &email, bool on)
{
    if (DocsAccount *account = m_store->account(email)) {
        account->uploadAny = on;
        m_store->accountChanged(email);
        persist();
    }
}

void DocsService::setQuota(const QString &email, qint64 totalBytes)
{
    if (DocsAccount *account = m_store->account(email)) {
        account->quotaBytesTotal = totalBytes;
        m_store->accountChanged(email);
        persist();
    }
}

// The limit belongs to one kind; a second call for the same kind replaces the first value.
void DocsService::setMaxUploadSize(const QString &email, const QString &kind, qint64 bytes)
{
    if (DocsAccount *account = m_store->account(email)) {
        account->maxUploadSizes.insert(kind, bytes);
        m_store->accountChanged(email);
        persist();
    }
}

QString DocsService::addContact(const QString &email, const QString &fullName, const QString &address,
                                const QByteArray &photo)
{
    DocsAccount *account = m_store->account(email);
    if (!account)
        return QString();
    DocsContact contact;
    contact.id = QStringLiteral("c") + m_store->newKey();
    contact.fullName = fullName;
    contact.email = address;
    contact.updated = m_store->now();
    contact.photo = photo;
    // Tells the type by the first bytes. Whatever does not start with the PNG signature, even an
    // empty photo, is labelled JPEG.
    contact.photoMimeType = photo.startsWith("\x89PNG") ? "image/png" : "image/jpeg";
    contact.photoEtagSerial = m_store->nextSerial();
    account->contacts.append(contact);
    m_store->accountChanged(email);
    persist();
    return contact.id;
}

// Compares with the path as received, still percent-encoded and without its query. The result
// holds copies, oldest first, and reaches back no further than record() keeps.
QList<DocsService::RecordedRequest> DocsService::requestsAt(const QString &path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : m_requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

// An unknown account gives an empty summary. The save comes once, after the whole fill.
SampleAccountBuilder::Summary DocsService::fillSample(const QString &email, int count, unsigned seed)
{
    DocsAccount *account = m_store->account(email);
    if (!account)
        return {};
    const SampleAccountBuilder::Summary made = SampleAccountBuilder::fill(m_context, *account, count, seed);
    persist();
    return made;
}

// Names the route by path, method and content type. Faults are set by these names and handle()
// chooses by them, so renaming one means changing both. Handlers also index segments without
// checking again, relying on the counts tested here.
QString DocsService::routeOf(const DocsRequest &request) const
{
    const QStringList &s = request.segments;
    if (s.isEmpty())
        return QStringLiteral("unknown");
    const QString first = s.first();
    if (first == QLatin1String("accounts"))
        return QStringLiteral("clientlogin");
    // The exact count matters, as handle() reads the third segment without a test of its own.
    if (first == QLatin1String("o") && s.size() == 3 && s.at(1) == QLatin1String("oauth2"))
        return QStringLiteral("oauth");
    if (request.path == QLatin1String("/php/updateMetricGS.php") || request.path == QLatin1String("/updateMetric.php")
        || request.path == QLatin1String("/scoutSubmit.php"))
        return QStringLiteral("maker");
    if (first == QLatin1String("doc"))
        return QStringLiteral("entry");
    if (first == QLatin1String("m8"))
        return QStringLiteral("contacts");
    if (first != QLatin1String("feeds") || s.size() < 2)
        return QStringLiteral("unknown");
    const QString second = s.at(1);
    if (second == QLatin1String("download"))
        return QStringLiteral("export");
    if (second == QLatin1String("upload"))
        return QStringLiteral("resumable");
    if (second == QLatin1String("metadata"))
        return QStringLiteral("metadata");
    if (second == QLatin1String("worksheets"))
        return QStringLiteral("worksheets");
    // Tested before the "private/full" check below, which this shorter path would fail.
    if (second == QLatin1String("default") && s.size() >= 3 && s.at(2) == QLatin1String("media"))
        return QStringLiteral("upload");
    // Whatever gets past this line has at least four segments, so `rest` holds just what follows
    // "feeds/default/private/full".
    if (s.size() < 4 || second != QLatin1String("default") || s.at(2) != QLatin1String("private")
        || s.at(3) != QLatin1String("full"))
        return QStringLiteral("unknown");
    // Examples for `rest`: nothing is the whole list, "-/pdf" a filtered list, "pdf:a" one entry,
    // "folder:a/contents" a folder's list, and "folder:a/contents/pdf:b" an item within a folder.
    const QStringList rest = s.mid(4);
    const QByteArray &method = request.method;
    if (rest.isEmpty())
        return method == "POST" ? (isAtom(request) ? QStringLiteral("folders") : QStringLiteral("upload")) : QStringLiteral("list");
    // "-" and "batch" must be tested before the single-segment case, which would take them for an
    // item's ID.
    if (rest.first() == QLatin1String("-"))
        return QStringLiteral("list");
    if (rest.first() == QLatin1String("batch"))
        return QStringLiteral("batch");
    if (rest.size() == 1)
        return method == "PUT" ? QStringLiteral("put") : method == "DELETE" ? QStringLiteral("delete") : QStringLiteral("entry");
    if (rest.at(1) == QLatin1String("acl"))
        return QStringLiteral("acl");
    if (rest.at(1) == QLatin1String("revisions"))
        return QStringLiteral("revisions");
    if (rest.size() == 2)
        return method == "POST" ? (isAtom(request) ? QStringLiteral("folders") : QStringLiteral("upload")) : QStringLiteral("list");
    if (rest.at(2) == QLatin1String("-"))
        return QStringLiteral("list");
    if (rest.at(2) == QLatin1String("batch"))
        return QStringLiteral("batch");
    // A DELETE on an item inside a folder gets the route "folders", while a DELETE on the item
    // alone is "delete".
    return method == "DELETE" ? QStringLiteral("folders") : QStringLiteral("entry");
}

// Makes room before appending, so the oldest entries go first and the list does not grow past its
// limit.
void DocsService::record(const RecordedRequest &request)
{
    // A long-running service keeps the latest requests only.
    while (m_requests.size() >= m_recordedRequestLimit)
        m_requests.removeFirst();
    m_requests.append(request);
}

// Takes one request from routing to its answer. The order matters: a drop comes before any
// handling, the commit before the answer, and the record before a possible delay, so a request can
// already be listed while its client still waits.
void DocsService::dispatch(const DocsRequest &request, QPointer<QTcpSocket> socket)
{
    if (request.method == "HEAD") {
        // Handled as a GET; the answer keeps its headers and loses its body.
        DocsRequest asGet = request;
        // With the method now GET, the nested call does not come back to this branch. `headOnly`
        // remembers the HEAD for the record and for leaving out the body.
        asGet.method = "GET";
        asGet.headOnly = true;
        dispatch(asGet, socket);
        return;
    }
    const QByteArray recordedMethod = request.headOnly ? QByteArray("HEAD") : request.method;
    const QString route = routeOf(request);
    // Status 0 in the record marks a request that got no answer.
    if (m_faults.takeDropBeforeAnswer(route)) {
        // The request is lost with the connection: nothing is processed.
        record({recordedMethod, request.path, request.rawQuery, route, 0, request.body.size(), request.header("authorization")});
        DocsHttpServer::send(socket, HttpReply(), DocsHttpServer::Delivery::DropBeforeAnswer, true);
        return;
    }
    // A forced answer takes the place of handle(), so the request itself changes nothing.
    HttpReply reply;
    if (const auto forced = m_faults.takeForced(route))
        reply = HttpReply::error(forced->status, forced->reason);
    else
        reply = handle(request, route);
    // Nothing is answered before the change it reports is on disk; a change
    // that cannot be kept is undone and answered as a failure.
    QString error;
    // commit() is tried only when something changed; a request that just reads skips it.
    if (m_store->hasChangedItems() && !m_store->commit(&error)) {
        qWarning("cordwyn-docs-service: could not save a change: %s", qPrintable(error));
        reply = HttpReply::error(503, QStringLiteral("Service unavailable: the change could not be saved (%1)").arg(error));
    }
    // Set after the save, because a failed one replaces the whole reply and a HEAD must not get a
    // body then either.
    reply.omitBody = request.headOnly;
    record({recordedMethod, request.path, request.rawQuery, route, reply.status, request.body.size(), request.header("authorization")});
    // The timer copies all it needs, since the request and reply are gone when it fires. The
    // QPointer turns null if the socket is deleted meanwhile, and passing `this` as context
    // cancels the call if the service is destroyed first.
    const int delay = m_faults.delayFor(route);
    if (delay > 0)
        QTimer::singleShot(delay, this, [this, request, route, socket, reply] { deliver(request, route, socket, reply); });
    else
        deliver(request, route, socket, reply);
}

// Sends the answer, at once or after the delay. A fault that cuts the body is used up here, when
// the answer really goes out, and not during dispatch().
void DocsService::deliver(const DocsRequest &request, const QString &route, QPointer<QTcpSocket> socket,
                          const HttpReply &reply)
{
    const auto delivery = m_faults.takeDropMidBody(route) ? DocsHttpServer::Delivery::DropMidBody
                                                           : DocsHttpServer::Delivery::Normal;
    // Taken for every answer, so each request uses its own: HTTP/1.0 closes unless kept alive.
    bool close = DocsTcpServer::takeCloseAfterAnswer(socket.data());
    // The header may list several options in any case, such as "Keep-Alive, Close". An option can
    // ask for closing but cannot take back a close already decided.
    for (const QByteArray &option : request.header("connection").toLower().split(','))
        close = close || option.trimmed() == "close";
    DocsHttpServer::send(socket, reply, delivery, close);
}

// Answers the routes that need no account lookup here, such as login, and passes the rest to
// handleFeeds(), which authorizes first.
HttpReply DocsService::handle(const DocsRequest &request, const QString &route)
{
    const QStringList &s = request.segments;
    if (route == QLatin1String("clientlogin")) {
        if (s.size() == 2 && s.at(1) == QLatin1String("ClientLogin"))
            return m_auth->clientLogin(request);
        if (s.size() == 2 && s.at(1) == QLatin1String("Captcha"))
            return m_auth->captchaImage(request);
        return HttpReply::error(404, QStringLiteral("Not found"));
    }
    if (route == QLatin1String("oauth"))
        return m_auth->oauth(request, s.at(2));
    if (route == QLatin1String("maker"))
        return m_accountFeeds->maker(request);
    // "entry" names two things: pages below "/doc" and single feed entries. The first segment
    // tells them apart, and feed entries go on to handleFeeds().
    if (route == QLatin1String("entry") && s.first() == QLatin1String("doc"))
        return m_accountFeeds->alternatePage(request);
    // The echoed path is cut to 200 characters, so a long request does not make a long error.
    if (route == QLatin1String("unknown"))
        return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
    return handleFeeds(request, route);
}

// Picks the services whose tokens are accepted, authorizes, then chooses the handler. Most routes
// ask for "writely"; a spreadsheet export also takes "wise".
HttpReply DocsService::handleFeeds(const DocsRequest &request, const QString &route)
{
    const QStringList &s = request.segments;
    QStringList services{QStringLiteral("writely")};
    if (route == QLatin1String("contacts"))
        services = {QStringLiteral("cp")};
    else if (route == QLatin1String("worksheets"))
        services = {QStringLiteral("wise")};
    else if (route == QLatin1String("export") && s.size() >= 3 && s.at(2) == QLatin1String("spreadsheets"))
        services = {QStringLiteral("writely"), QStringLiteral("wise")};
    HttpReply failure;
    // A null account means the request was refused, and `failure` then holds the answer to send.
    DocsAccount *account = m_context.authorize(request, services, &failure);
    if (!account)
        return failure;

    if (route == QLatin1String("contacts"))
        return m_accountFeeds->contacts(request, *account);
    if (route == QLatin1String("worksheets"))
        return m_accountFeeds->worksheets(request, *account);
    if (route == QLatin1String("metadata"))
        return m_accountFeeds->metadata(request, *account);
    if (route == QLatin1String("export"))
        return m_transfer->exportItem(request, *account);
    if (route == QLatin1String("resumable"))
        return m_transfer->resumable(request, *account);
    // "upload" covers two path forms. Both have at least three segments, so the index exists, and
    // the third one tells replacing content from a new upload.
    if (route == QLatin1String("upload") && s.at(2) == QLatin1String("media"))
        return m_transfer->replaceMedia(request, *account);

    // The routes still open here all start with the four segments that routeOf() checked.
    const QStringList rest = s.mid(4);
    if (route == QLatin1String("upload")) {
        // Stays empty for an upload to the full list. With a folder, `rest` must be its ID and one
        // more segment, as in "folder:a/contents"; a first segment that is no resource ID gives
        // 404.
        QString folder;
        if (!rest.isEmpty()) {
            folder = DocsContext::resourceIdFrom(rest.first());
            if (folder.isEmpty() || rest.size() != 2)
                return HttpReply::error(404, QStringLiteral("Not found: %1").arg(request.path.left(200)));
        }
        return m_transfer->upload(request, *account, folder);
    }
    // routeOf() has seen a second segment for both routes, so rest.first() exists. The handlers
    // get what follows it: "pdf:a/revisions/3" passes on just "3".
    if (route == QLatin1String("acl") || route == QLatin1String("revisions")) {
        const QString id = DocsContext::resourceIdFrom(rest.first());
        DocsItem *item = id.isEmpty() ? nullptr : account->item(id);
        if (!item)
            return HttpReply::error(404, QStringLiteral("Not found: %1").arg(rest.first().left(200)));
        return route == QLatin1String("acl") ? m_accountFeeds->acl(request, *account, *item, rest.mid(2))
                                             : m_accountFeeds->revisions(request, *account, *item, rest.mid(2));
    }
    // Takes the routes that are left: "list", "entry", "folders", "batch", "put" and "delete". The
    // route name is not passed on, so the list handler works from the request and `rest`.
    return m_list->handle(request, *account, rest);
}

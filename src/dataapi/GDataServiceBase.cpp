/*
 * Runs a feed service's requests: reading feeds page by page, reading and changing entries,
 * uploading content and signing in. A feed or entry request gets a Call with its ticket and waits
 * in whenAuthorized until it can be signed. It then goes out through perform, or through
 * GDataResumableUpload for content sent in chunks. Results and errors come back to finishCall,
 * which ends the ticket and runs the caller's callback. m_mutex guards the settings, credentials,
 * ticket list and entry cache; the table of pending feed reads has no lock and belongs to the
 * network thread, to which workers post the large pages they have read.
 */
#include "dataapi/GDataServiceBase.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataResumableUpload.h"
#include "dataapi/GDataServerSettings.h"
#include "dataapi/GDataXMLSupport.h"
#include "foundation/QCURLRequest.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <QThreadPool>

// What one feed or entry request carries from its start to its callback. The lambdas of the
// pending steps share ownership of it, so it lives until the last of them is gone. The callers of
// newCall set one of the two finishers, and finishCall runs the one that is set.
struct GDataServiceBase::Call {
    GDataServiceTicketPtr ticket;
    QPointer<QObject> delegate;
    // Tells a delegate that has been destroyed from one that was not given: the QPointer is null
    // in both cases, but only the first must silence the callback.
    bool hasDelegate = false;
    FeedFinished feedFinished;
    EntryFinished entryFinished;
    FeedHeadRead headRead;
    FeedPageRead pageRead; // copied to the worker that reads a large page
    bool asksAhead = false; // for the page a page's head names, before anyone asks for it
    QUrl feedURL; // decides the class of every page of a feed
    QSet<QUrl> pagesFetched; // a next link back to one of them would never end
    qint64 pageLimit = 0; // set by the first page
    bool cacheable = false; // an entry GET whose answer may be kept
};

namespace {

const QByteArray kAtomContentType = QByteArrayLiteral("application/atom+xml; charset=UTF-8");

// The next page a feed page's head (its bytes before the first entry) names;
// read on the feed reading thread, as the page's own reader will read it.
QUrl nextPageNamedBy(const QByteArray &head)
{
    // The closing tag makes the cut-off head well formed. A plain base feed is enough, since only
    // the next link is wanted, and a head that does not parse simply names no page.
    GDataFeedBase feed;
    if (!feed.readXMLData(head + "</feed>", nullptr))
        return {};
    const QString next = feed.nextLink().href();
    return next.isEmpty() ? QUrl() : QUrl(next);
}

} // namespace

GDataServiceBase::GDataServiceBase(QObject *parent)
    : QObject(parent)
    , m_userAgent(QStringLiteral("Cordwyn-1.0.0"))
{
}

// Cancels the tickets still alive, because the callbacks of their requests hold a bare `this`. The
// list is swapped out under the lock and walked after its release, so whatever cancelTicket runs
// finds m_mutex free.
GDataServiceBase::~GDataServiceBase()
{
    QList<std::weak_ptr<GDataServiceTicket>> tickets;
    {
        QMutexLocker lock(&m_mutex);
        tickets.swap(m_tickets);
    }
    for (const auto &weak : tickets) {
        if (auto ticket = weak.lock())
            ticket->cancelTicket();
    }
}

QString GDataServiceBase::userAgent() const
{
    QMutexLocker lock(&m_mutex);
    return m_userAgent;
}

void GDataServiceBase::setUserAgent(const QString &userAgent)
{
    QMutexLocker lock(&m_mutex);
    m_userAgent = userAgent;
}

void GDataServiceBase::setUserCredentialsWithUsername(const QString &username, const QString &password)
{
    QMutexLocker lock(&m_mutex);
    // A token belongs to the account it was issued for, so a new name or password drops it and
    // lets the next call sign in again. Setting the same values keeps it.
    if (username != m_username || password != m_password)
        m_authToken.clear();
    m_username = username;
    m_password = password;
}

QString GDataServiceBase::username() const
{
    QMutexLocker lock(&m_mutex);
    return m_username;
}

QString GDataServiceBase::password() const
{
    QMutexLocker lock(&m_mutex);
    return m_password;
}

// Both values go out with a sign-in when neither is empty, and are cleared once a sign-in has
// brought a token.
void GDataServiceBase::setCaptchaToken(const QString &captchaToken, const QString &captchaAnswer)
{
    QMutexLocker lock(&m_mutex);
    m_captchaToken = captchaToken;
    m_captchaAnswer = captchaAnswer;
}

QString GDataServiceBase::authToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_authToken;
}

void GDataServiceBase::setAuthToken(const QString &token)
{
    QMutexLocker lock(&m_mutex);
    m_authToken = token;
}

// While an authorizer is set, requests are signed by it alone: the stored token is not used and no
// password sign-in is started.
void GDataServiceBase::setAuthorizer(std::shared_ptr<GDataAuthorizer> authorizer)
{
    QMutexLocker lock(&m_mutex);
    m_authorizer = std::move(authorizer);
}

std::shared_ptr<GDataAuthorizer> GDataServiceBase::authorizer() const
{
    QMutexLocker lock(&m_mutex);
    return m_authorizer;
}

void GDataServiceBase::setServiceShouldFollowNextLinks(bool follow)
{
    QMutexLocker lock(&m_mutex);
    m_followNextLinks = follow;
}

bool GDataServiceBase::serviceShouldFollowNextLinks() const
{
    QMutexLocker lock(&m_mutex);
    return m_followNextLinks;
}

void GDataServiceBase::setShouldCacheDatedData(bool cache)
{
    QMutexLocker lock(&m_mutex);
    m_cacheDatedData = cache;
    // Switching the cache off also forgets what it held. The map and the order list name the same
    // addresses and have to be cleared together.
    if (!cache) {
        m_entryCache.clear();
        m_entryCacheOrder.clear();
    }
}

bool GDataServiceBase::shouldCacheDatedData() const
{
    QMutexLocker lock(&m_mutex);
    return m_cacheDatedData;
}

void GDataServiceBase::forgetCachedEntry(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    // The order list is searched only if the map held the address, which keeps the two in step.
    if (m_entryCache.remove(url))
        m_entryCacheOrder.removeOne(url);
}

bool GDataServiceBase::hasCachedEntry(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    return m_entryCache.contains(url);
}

void GDataServiceBase::setServiceUploadChunkSize(qint64 chunkSize)
{
    QMutexLocker lock(&m_mutex);
    // Upload settings belong to the calling thread: newTicket gives them to tickets made on this
    // thread, and other threads do not see them. The index operator adds an entry if there is
    // none, which the next call removes again when it holds just defaults.
    m_uploadSettings[QThread::currentThread()].chunkSize = chunkSize;
    forgetDefaultUploadSettings();
}

// Expects the caller to hold m_mutex. Setting a chunk size of 0 on a thread with no progress
// callback, for example, removes that thread's entry.
void GDataServiceBase::forgetDefaultUploadSettings()
{
    // A thread back at the defaults holds no entry, so a later thread that
    // happens to get the same address never finds another thread's settings.
    const auto it = m_uploadSettings.constFind(QThread::currentThread());
    if (it != m_uploadSettings.constEnd() && it->chunkSize == 0 && !it->progress)
        m_uploadSettings.erase(it);
}

qint64 GDataServiceBase::serviceUploadChunkSize() const
{
    QMutexLocker lock(&m_mutex);
    // value() answers for a thread that has set nothing without adding an entry for it, as the
    // index operator would.
    return m_uploadSettings.value(QThread::currentThread()).chunkSize;
}

void GDataServiceBase::setServiceUploadProgressSelector(UploadProgress progress)
{
    QMutexLocker lock(&m_mutex);
    m_uploadSettings[QThread::currentThread()].progress = std::move(progress);
    forgetDefaultUploadSettings();
}

// The limit is read when a resumable upload starts, so a change does not reach uploads already
// running.
void GDataServiceBase::setUploadRetryLimit(int retries)
{
    QMutexLocker lock(&m_mutex);
    m_uploadRetryLimit = retries;
}

// The ticket is made here, on the caller's thread, so it takes that thread's upload settings even
// if the request is sent later, after a sign-in.
std::shared_ptr<GDataServiceBase::Call> GDataServiceBase::newCall(QObject *delegate, FeedFinished feedFinished, EntryFinished entryFinished)
{
    auto call = std::make_shared<Call>();
    call->ticket = newTicket();
    call->delegate = delegate;
    call->hasDelegate = delegate != nullptr;
    call->feedFinished = std::move(feedFinished);
    call->entryFinished = std::move(entryFinished);
    return call;
}

// For failures before the call's own request has an answer, such as a refused sign-in: there is no
// status code to pass, so finishCall uses its default.
std::function<void(const QCError &)> GDataServiceBase::failure(const std::shared_ptr<Call> &call)
{
    return [this, call](const QCError &error) { finishCall(call, nullptr, nullptr, error); };
}

// The counterpart of failure() for a request that was sent: the fetcher's status code goes to the
// ticket along with the error.
std::function<void(const GDataHTTPFetcherPtr &, const QCError &)> GDataServiceBase::answerFailure(const std::shared_ptr<Call> &call)
{
    return [this, call](const GDataHTTPFetcherPtr &fetcher, const QCError &error) { finishCall(call, nullptr, nullptr, error, fetcher->statusCode()); };
}

GDataServiceTicketPtr GDataServiceBase::newTicket()
{
    auto ticket = std::make_shared<GDataServiceTicket>(this);
    QMutexLocker lock(&m_mutex);
    const UploadSettings settings = m_uploadSettings.value(QThread::currentThread());
    // Sweeps out tickets that are gone, finished or cancelled, so the list does not grow with the
    // number of calls made. What remains is what the destructor has to cancel.
    m_tickets.removeIf([](const std::weak_ptr<GDataServiceTicket> &weak) {
        auto held = weak.lock();
        return !held || held->hasCalledCallback() || held->isCancelled();
    });
    m_tickets.append(ticket);
    // The settings were copied under the lock, so the ticket's own method can run without it.
    lock.unlock();
    ticket->setUploadSettings(settings.chunkSize, settings.progress);
    return ticket;
}

// Builds the headers the service's requests share. The credentials are read at this moment, which
// is why callers build the request inside whenAuthorized's `send` and not before it.
QNetworkRequest GDataServiceBase::requestForURL(const QUrl &url, const QString &ETag, const QString &httpMethod) const
{
    QNetworkRequest request(url);
    QMutexLocker lock(&m_mutex);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setRawHeader("GData-Version", "3.0");
    if (m_authorizer) {
        // This runs with m_mutex held, so an authorizer must not wait here for another thread that
        // needs this service's lock. An empty value leaves the request unsigned; there is no
        // fallback to the stored token.
        const QByteArray value = m_authorizer->authorizationHeaderValue();
        if (!value.isEmpty())
            request.setRawHeader("Authorization", value);
    } else if (!m_authToken.isEmpty()) {
        request.setRawHeader("Authorization", "GoogleLogin auth=" + m_authToken.toUtf8());
    }
    // If-Match lets the server refuse the change when the entry is no longer at this ETag. Updates
    // and deletes pass "*" when they have no ETag, which matches whatever version exists.
    if (!ETag.isEmpty())
        request.setRawHeader("If-Match", ETag.toUtf8());
    if (!httpMethod.isEmpty())
        request.setRawHeader("X-HTTP-Method-Override", httpMethod.toUtf8());
    return request;
}

// Sends one request of a ticket through a fetcher of its own. If the ticket was cancelled before
// this point, neither `success` nor `failure` is called. The optional callbacks are set only when
// given.
void GDataServiceBase::perform(const GDataServiceTicketPtr &ticket, const QNetworkRequest &request, const QByteArray &method, const QByteArray *body,
    std::function<void(const GDataHTTPFetcherPtr &, const QByteArray &)> success, std::function<void(const GDataHTTPFetcherPtr &, const QCError &)> failure,
    GDataHTTPFetcher::SentDataCallback sent, qint64 maximumLength, GDataHTTPFetcher::ReceivedDataCallback received,
    GDataHTTPFetcher::NextLinkReader nextLinks)
{
    if (ticket->isCancelled())
        return;
    GDataHTTPFetcherPtr fetcher = GDataHTTPFetcher::httpFetcherWithRequest(request);
    // Every address a call follows (next pages, edit links, upload sessions)
    // may come from the server: none may lead off the configured servers.
    fetcher->setConfiguredServersOnly(true);
    fetcher->setMaximumResponseLength(maximumLength);
    fetcher->setHTTPMethod(method);
    // A null pointer means a request without a body; an empty array is still set as the body, as
    // when a document's content is replaced by nothing.
    if (body)
        fetcher->setPostData(*body);
    if (sent)
        fetcher->setSentDataSelector(std::move(sent));
    if (received)
        fetcher->setReceivedDataSelector(std::move(received));
    if (nextLinks)
        fetcher->setNextLinkReader(std::move(nextLinks));
    // Set before the fetch begins, so the ticket already points at this request, not at the one
    // before it, when the first callback comes.
    ticket->setCurrentFetcher(fetcher);
    fetcher->beginFetchWithDelegate(nullptr, std::move(success), std::move(failure));
}

// Turns the bytes sent by one request into progress of the whole upload: with a base of 1000 and a
// total of 5000, 200 bytes sent are reported as 1200 of 5000. A negative total, as the simple
// upload passes, means the request's own total is reported, multipart wrapping included.
GDataHTTPFetcher::SentDataCallback GDataServiceBase::uploadProgress(const GDataServiceTicketPtr &ticket, qint64 base, qint64 total)
{
    if (!ticket->uploadProgressSelector())
        return nullptr;
    // Held weakly, so this callback does not keep the ticket alive; a report that comes after the
    // ticket is gone or cancelled is dropped.
    std::weak_ptr<GDataServiceTicket> weak = ticket;
    return [weak, base, total](const GDataHTTPFetcherPtr &, qint64 sent, qint64 requestTotal) {
        auto strong = weak.lock();
        if (!strong || strong->isCancelled())
            return;
        if (auto progress = strong->uploadProgressSelector())
            progress(strong, quint64(base + sent), quint64(total >= 0 ? total : requestTotal));
    };
}

// Runs `send` once the request can be signed, or `fail` if that does not succeed. An authorizer is
// asked to prepare first; without one, a stored name and password with no token lead to a sign-in.
// In the remaining cases, including no credentials at all, `send` runs at once, before the caller
// has its ticket back.
void GDataServiceBase::whenAuthorized(const GDataServiceTicketPtr &ticket, std::function<void()> send, std::function<void(const QCError &)> fail)
{
    // Decided under the lock but acted on after its release, because `send` goes on to
    // requestForURL, which takes the same mutex.
    bool needsSignIn;
    std::shared_ptr<GDataAuthorizer> authorizer;
    {
        QMutexLocker lock(&m_mutex);
        authorizer = m_authorizer;
        needsSignIn = !m_authorizer && m_authToken.isEmpty() && !m_username.isEmpty() && !m_password.isEmpty();
    }
    if (authorizer) {
        // An authorizer whose access has run out renews it before the request is signed.
        std::weak_ptr<GDataServiceTicket> weak = ticket;
        authorizer->prepareToAuthorize([weak, send, fail](const QCError &error) {
            // A ticket cancelled during the renewal gets neither `send` nor `fail`.
            auto held = weak.lock();
            if (!held || held->isCancelled())
                return;
            if (error.isNull())
                send();
            else
                fail(error);
        });
        return;
    }
    if (!needsSignIn) {
        send();
        return;
    }
    // The sign-in stores its token before it reports, so `send` finds it when it builds the
    // request. Calls started while no token is stored each run a sign-in of their own.
    GDataServiceTicketPtr signIn = authenticateWithDelegate(nullptr, [send, fail](const GDataServiceTicketPtr &, const QCError &error) {
        if (error.isNull())
            send();
        else
            fail(error);
    });
    // Cancelling the call also cancels its sign-in.
    ticket->setCurrentFetcher(signIn->currentFetcher());
}

// Posts the stored name and password to the sign-in address and keeps the token from the answer in
// m_authToken. It uses a ticket of its own and no Call, so its outcomes end in the `report` lambda
// instead of finishCall.
GDataServiceTicketPtr GDataServiceBase::authenticateWithDelegate(QObject *delegate, AuthenticationFinished didAuthenticateSelector)
{
    GDataServiceTicketPtr ticket = newTicket();
    QList<QPair<QString, QString>> form;
    {
        QMutexLocker lock(&m_mutex);
        form = {{QStringLiteral("accountType"), QStringLiteral("HOSTED_OR_GOOGLE")},
                {QStringLiteral("Email"), m_username},
                {QStringLiteral("Passwd"), m_password},
                {QStringLiteral("service"), serviceID()},
                {QStringLiteral("source"), m_userAgent}};
        // The answer to a captcha means something only beside the token of its challenge, so the
        // two are sent together or not at all.
        if (!m_captchaToken.isEmpty() && !m_captchaAnswer.isEmpty()) {
            form.append({QStringLiteral("logintoken"), m_captchaToken});
            form.append({QStringLiteral("logincaptcha"), m_captchaAnswer});
        }
    }
    QByteArray body = GDataHTTPFetcher::formURLEncodedBody(form);
    // Kept for two later uses: to see whether the configured server is still the same when the
    // answer comes, and to resolve a relative captcha address.
    const QUrl url(GDataServerSettings::accountsRootURLString() + QStringLiteral("ClientLogin"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());

    QPointer<QObject> guard(delegate);
    const bool hasDelegate = delegate != nullptr;
    // The common end of the sign-in's outcomes. The ticket is finished first, even if the delegate
    // is gone or no selector was given; the selector runs only if the ticket accepted the result.
    auto report = [ticket, guard, hasDelegate, didAuthenticateSelector](const QCError &error, int status) {
        if (!ticket->finish(nullptr, nullptr, error, status) || (hasDelegate && !guard) || !didAuthenticateSelector)
            return;
        didAuthenticateSelector(ticket, error);
    };
    perform(ticket, request, "POST", &body,
        [this, report, url](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) {
            // The servers were changed while the answer was on its way: the
            // token is the old server's, and would go to the new one.
            if (QUrl(GDataServerSettings::accountsRootURLString() + QStringLiteral("ClientLogin")) != url) {
                report(QCError(kGDataServiceErrorDomain, kGDataServerChangedError,
                           {{kGDataServerErrorStringKey, QStringLiteral("The sign-in server is no longer the configured one")},
                               {kGDataServerErrorURLKey, url.toString(QUrl::RemoveUserInfo)},
                               {NSLocalizedDescriptionKey, QStringLiteral("The server changed during the sign-in; its answer was not kept")}}),
                    fetcher->statusCode());
                return;
            }
            QByteArray token;
            // The answer holds one "Key=value" pair per line. "Auth=abc\r" gives "abc": five bytes
            // are skipped and the trailing carriage return is trimmed. If several such lines came,
            // the last would count.
            for (const QByteArray &line : data.split('\n')) {
                if (line.startsWith("Auth="))
                    token = line.mid(5).trimmed();
            }
            if (token.isEmpty()) {
                report(QCError(kGDataServiceErrorDomain, kGDataCouldNotParseError,
                           {{kGDataServerErrorStringKey, QStringLiteral("No Auth token in the sign-in answer")}}),
                    fetcher->statusCode());
                return;
            }
            // The token goes into every request's Authorization field: one that
            // could end the field early is never kept.
            if (!QCURLRequest::isSafeHeaderText(token)) {
                report(QCError(kGDataServiceErrorDomain, kGDataUnsafeHeaderError,
                           {{kGDataServerErrorStringKey, QStringLiteral("The sign-in answer's token holds a line break or NUL")},
                               {NSLocalizedDescriptionKey, QStringLiteral("The sign-in answer's token holds a line break or NUL; it was not kept")}}),
                    fetcher->statusCode());
                return;
            }
            {
                // The captcha pair has served its purpose once a token has come, so it is cleared
                // in the same locked step that stores the token. The block ends before report,
                // whose callback may use the service again.
                QMutexLocker lock(&m_mutex);
                m_authToken = QString::fromUtf8(token);
                m_captchaToken.clear();
                m_captchaAnswer.clear();
            }
            report(QCError(), fetcher->statusCode());
        },
        [url, report](const GDataHTTPFetcherPtr &fetcher, const QCError &error) {
            // Errors of other domains are passed on unchanged with status 0; the answer's body is
            // looked into only for the service's own errors.
            if (error.domain() != kGDataServiceErrorDomain) {
                report(error, 0);
                return;
            }
            // "Key=value" lines of the answer become the user info.
            QVariantMap userInfo = error.userInfo();
            const QByteArray body = userInfo.value(kGDataServerErrorDataKey).toByteArray();
            for (const QByteArray &line : body.split('\n')) {
                const int equals = line.indexOf('=');
                // A line needs a key before its "=", and the first "=" splits it: "Url=a?b=c"
                // gives the key "Url" and the value "a?b=c". A key already in the user info is
                // replaced.
                if (equals > 0)
                    userInfo.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)).trimmed());
            }
            // The captcha address may be relative to the sign-in address; one that is already
            // absolute comes out of resolved() unchanged.
            if (userInfo.contains(kGDataServiceErrorCaptchaURLKey))
                userInfo.insert(kGDataServiceErrorCaptchaURLKey, url.resolved(QUrl(userInfo.value(kGDataServiceErrorCaptchaURLKey).toString())).toString());
            // The answer's own error value also takes the place of the general server error
            // string, where callers look for it whatever the request was.
            if (userInfo.contains(kGDataServiceErrorKey))
                userInfo.insert(kGDataServerErrorStringKey, userInfo.value(kGDataServiceErrorKey));
            report(QCError(error.domain(), error.code(), userInfo), fetcher->statusCode());
        },
        nullptr, kMaximumSignInLength);
    return ticket;
}

// Feed and entry calls that come to a result or an error end here. The ticket's finish() goes
// first and says whether the result may still be reported; on false it is dropped. A delegate
// destroyed meanwhile also silences the callback, though the ticket is finished by then.
void GDataServiceBase::finishCall(const std::shared_ptr<Call> &call, const GDataFeedPtr &feed, const GDataEntryPtr &entry, const QCError &error, int status)
{
    if (!call->ticket->finish(feed, entry, error, status))
        return;
    if (call->hasDelegate && !call->delegate)
        return;
    if (call->feedFinished)
        call->feedFinished(call->ticket, feed, error);
    else if (call->entryFinished)
        call->entryFinished(call->ticket, entry, error);
}

// Gives the empty feed that a page is read into. Callers pass the address the call began with, not
// that of the current page, so the pages of one call are of the same class.
GDataFeedPtr GDataServiceBase::feedForURL(const QUrl &) const
{
    return std::make_shared<GDataFeedBase>();
}

// Null means the data could not be read. finishEntryCall goes by that null and uses `error` just
// for the report.
GDataEntryPtr GDataServiceBase::entryFromData(const QByteArray &data, const QUrl &, QCError *error) const
{
    auto entry = std::make_shared<GDataEntryBase>();
    if (!entry->readXMLData(data, error))
        return nullptr;
    return entry;
}

GDataServiceTicketPtr GDataServiceBase::fetchFeedWithQuery(const GDataQuery &query, QObject *delegate, FeedFinished didFinishSelector)
{
    return fetchFeedWithURL(query.URL(), delegate, std::move(didFinishSelector));
}

GDataServiceTicketPtr GDataServiceBase::fetchFeedWithURL(const QUrl &feedURL, QObject *delegate, FeedFinished didFinishSelector)
{
    return fetchFeedWithURLHeadRead(feedURL, delegate, std::move(didFinishSelector), nullptr);
}

// The full form of the feed fetch. `headRead` gets a page's head before that page is read, on the
// service's thread; `pageRead` gets a page read on a worker and runs on that worker, so it must
// not touch state of other threads without care of its own.
GDataServiceTicketPtr GDataServiceBase::fetchFeedWithURLHeadRead(const QUrl &feedURL, QObject *delegate, FeedFinished didFinishSelector,
    FeedHeadRead headRead, bool asksAhead, FeedPageRead pageRead)
{
    auto call = newCall(delegate, std::move(didFinishSelector), nullptr);
    call->feedURL = feedURL;
    call->headRead = std::move(headRead);
    call->pageRead = std::move(pageRead);
    // Without a head callback no one would act on an early next link, so asking ahead is switched
    // off.
    call->asksAhead = asksAhead && call->headRead;
    whenAuthorized(call->ticket, [this, call, feedURL] { fetchFeedPage(call, feedURL, nullptr); },
        failure(call));
    return call->ticket;
}

// Makes the callback that watches a page's bytes arrive and, at the first "<entry", posts the head
// to readPageHead. `head` is shared with fetchFeedPage, so the head is told once, whether the
// posted read or the finished page gets to it first.
GDataHTTPFetcher::ReceivedDataCallback GDataServiceBase::headReader(const std::shared_ptr<Call> &call, const std::shared_ptr<PageHead> &head)
{
    if (!call->headRead)
        return nullptr;
    // The head is small: past this much without an entry, the page tells it only whole.
    constexpr qsizetype kLongestHead = 64 * 1024;
    auto first = std::make_shared<QByteArray>();
    return [this, call, first, head](const GDataHTTPFetcherPtr &fetcher, const QByteArray &newData) {
        // Pieces keep arriving after the head was found, taken or given up; there is nothing more
        // to do with them.
        if (head->done || !head->bytes.isEmpty() || call->ticket->isCancelled())
            return;
        // Only a page tells a head: the body of a failed answer is no feed to follow.
        if (const int status = fetcher->statusCode(); status < 200 || status > 299) {
            head->done = true;
            first->clear();
            return;
        }
        // A page that comes whole is searched where it lies; pieces are
        // gathered, the search starting a little before where the last one
        // ended, in case it ended inside "<entry".
        const QByteArray *bytes = &newData;
        qsizetype from = 0;
        if (!first->isEmpty()) {
            // Going back six bytes covers a tag cut in two: with 100 bytes gathered, ending in
            // "<ent", the search starts at 94 and finds the tag at 96 once the new piece is
            // appended.
            from = std::max<qsizetype>(0, first->size() - 6);
            first->append(newData);
            bytes = first.get();
        }
        const qsizetype entry = bytes->indexOf("<entry", from);
        if (entry < 0) {
            // Still pointing at newData means nothing was gathered before, so this piece has yet
            // to be stored; otherwise it was appended above.
            if (bytes == &newData)
                first->append(newData);
            if (first->size() > kLongestHead) {
                head->done = true;
                first->clear();
            }
            return;
        }
        // The bytes before the first entry, closed as a feed of no entries.
        head->bytes = bytes->left(entry);
        head->bytes.append("</feed>");
        first->clear();
        QPointer<GDataServiceBase> self(this);
        // Queued, so the caller's head callback does not run inside the fetcher's delivery of
        // data. The whole page may finish before this runs; it then takes the head itself, and
        // this read finds nothing.
        QMetaObject::invokeMethod(
            this,
            [self, call, head] {
                if (self)
                    self->readPageHead(call, *head);
            },
            Qt::QueuedConnection);
    };
}

// Gives the bytes out once: the call that gets them marks the head done, and later calls get an
// empty array. A call before the head was found leaves `done` false, so the head can still come.
QByteArray GDataServiceBase::PageHead::take()
{
    if (done)
        return {};
    done = !bytes.isEmpty();
    return std::exchange(bytes, QByteArray());
}

// Reached both from the call posted by headReader and from the finished page; take() leaves
// nothing for the second of them.
void GDataServiceBase::readPageHead(const std::shared_ptr<Call> &call, PageHead &head)
{
    const QByteArray bytes = head.take();
    if (bytes.isEmpty() || call->ticket->isCancelled())
        return;
    GDataFeedPtr feed = feedForURL(call->feedURL);
    // A head that does not parse is dropped without an error, since the whole page is still to be
    // read and reports its own.
    if (feed->readXMLData(bytes, nullptr))
        call->headRead(call->ticket, feed);
}

// Fetches one page and passes it to takeFeedPage, which comes back here for the next one, so a
// long feed is a chain of requests on one ticket. `accumulated` is the feed gathered from earlier
// pages, null for the first.
void GDataServiceBase::fetchFeedPage(const std::shared_ptr<Call> &call, const QUrl &url, GDataFeedPtr accumulated)
{
    auto head = std::make_shared<PageHead>();
    perform(call->ticket, requestForURL(url), "GET", nullptr,
        [this, call, url, accumulated, head](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) {
            // A head still waiting is told first, here, never after its page:
            // a page that came whole (read ahead) names the page after it at
            // once, and the caller can ask for that one before this one is read.
            readPageHead(call, *head);
            GDataFeedPtr feed = feedForURL(call->feedURL);
            const int status = fetcher->statusCode();
            // A small page is read right here, and pageRead is not called for it. Without an
            // application object a large one is too, because a worker's result returns as a queued
            // call and needs an event loop to deliver it.
            if (data.size() < kBackgroundReadLength || !QCoreApplication::instance()) {
                QCError error;
                feed->readXMLData(data, &error);
                takeFeedPage(call, url, accumulated, feed, error, status);
                return;
            }
            // A large page is read on a worker; the network thread takes it in
            // once read, unless the call was cancelled or the service went away
            // meanwhile. The call stays here: the worker holds only the bytes,
            // the feed it fills, the number of its read and a copy of the
            // call's page reader, so nothing else of the call (its callbacks,
            // its ticket) is ever let go of on the worker.
            const quint64 read = ++m_lastFeedRead;
            // The number stands in for the call while the worker runs. The table needs no lock,
            // since it is filled here and emptied in finishFeedRead, both on the network thread.
            m_feedReads.insert(read, FeedRead{call, url, accumulated, status});
            QObject *const receiver = feedReadReceiver();
            feedReadPool()->start([self = QPointer<GDataServiceBase>(this), receiver, read, feed, data = QByteArray(data),
                                      pageRead = call->pageRead]() mutable {
                QCError error;
                feed->readXMLData(data, &error);
                // Gives up the worker's hold on the raw bytes before pageRead starts, so they need
                // not stay in memory beside what it builds.
                data = QByteArray();
                if (pageRead && error.isNull())
                    pageRead(feed);
                // Let go of before the result is posted, so the worker's copy of the reader, with
                // whatever it captured, is gone when the network thread takes the feed in.
                pageRead = nullptr;
                // Posted to the lasting receiver because the service may be destroyed while the
                // worker runs; `self` is looked at only on the receiver's thread, not on the
                // worker.
                QMetaObject::invokeMethod(
                    receiver,
                    [self = std::move(self), read, feed = std::move(feed), error = std::move(error)] {
                        if (self)
                            self->finishFeedRead(read, feed, error);
                    },
                    Qt::QueuedConnection);
            });
        },
        // A failed page tells no head after it.
        [head, failed = answerFailure(call)](const GDataHTTPFetcherPtr &fetcher, const QCError &error) {
            // take() marks the head done only if it had bytes, so `done` is set as well to cover a
            // head not found yet.
            head->take();
            head->done = true;
            failed(fetcher, error);
        },
        nullptr, kMaximumFeedLength, headReader(call, head),
        // A caller that follows pages by their heads, and wants the next
        // one soon, has it asked for as soon as the head has come.
        call->asksAhead ? GDataHTTPFetcher::NextLinkReader(&nextPageNamedBy) : nullptr);
}

// Waits for the workers alone: their results are queued and reach finishFeedRead only when the
// event loop runs. The pool is shared, so reads of other services are waited for too. False means
// the time ran out first.
bool GDataServiceBase::waitForFeedReads(int msecs)
{
    return feedReadPool()->waitForDone(msecs);
}

QThreadPool *GDataServiceBase::feedReadPool()
{
    // A few workers keep up with the network; each thread that allocates
    // entries gets an arena of its own from malloc, and more of them only
    // leave more memory scattered after a refresh.
    static QThreadPool *const pool = [] {
        auto *workers = new QThreadPool;
        // A quarter of the cores, kept between one and two: 4 cores give 1 worker, 8 or more give
        // 2, and 2 cores give 1 where the division alone would give 0.
        workers->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 4, 1, 2));
        // A read still running when the application ends finishes first:
        // what it reads into is torn down with the program.
        qAddPostRoutine([] { feedReadPool()->waitForDone(); });
        return workers;
    }();
    return pool;
}

QObject *GDataServiceBase::feedReadReceiver()
{
    // Made on the network thread before the first read starts, and never let
    // go of: a worker may post to it at any time, even while the application ends.
    static QObject *const receiver = new QObject;
    return receiver;
}

// Picks up on the network thread what fetchFeedPage set aside when it started the worker. A number
// no longer in the table is ignored.
void GDataServiceBase::finishFeedRead(quint64 read, const GDataFeedPtr &feed, const QCError &error)
{
    const auto found = m_feedReads.constFind(read);
    if (found == m_feedReads.cend())
        return;
    // Copied before the erase, which would leave a reference dangling. The entry is then gone even
    // if the call was cancelled and its page is dropped below.
    const FeedRead pending = *found;
    m_feedReads.erase(found);
    if (!pending.call->ticket->isCancelled())
        takeFeedPage(pending.call, pending.url, pending.accumulated, feed, error, pending.status);
}

// Takes in a page that has been read: adds it to the feed so far, then either asks for the next
// page or ends the call. One bad page fails the whole call; the entries gathered before it are not
// reported.
void GDataServiceBase::takeFeedPage(const std::shared_ptr<Call> &call, const QUrl &url, const GDataFeedPtr &accumulated, const GDataFeedPtr &feed,
    QCError error, int status)
{
    if (!error.isNull()) {
        // The address tells which page of a long feed failed.
        error = QCError::errorWithError(error, {{kGDataServerErrorURLKey, url.toString()}}, 0);
        finishCall(call, nullptr, nullptr, error, status);
        return;
    }
    // The first page's feed becomes the result and later pages just add their entries to it, so
    // its other fields come from the first page.
    GDataFeedPtr result = feed;
    if (accumulated) {
        for (const auto &entry : feed->entries())
            accumulated->addEntry(entry);
        result = accumulated;
    } else {
        // The size of a page is what the feed states or, when it states none, the number of
        // entries that came. The limit is worked out once, from the first page, so later pages
        // cannot raise it.
        const qint64 perPage = feed->itemsPerPage() > 0 ? feed->itemsPerPage() : feed->entries().size();
        call->pageLimit = GDataFeedBase::pageLimit(feed->totalResults(), perPage);
    }
    // A relative link is resolved against this page's address. An empty link would resolve to the
    // page itself, which is why the href is also tested below.
    const QUrl next = url.resolved(feed->nextLink().URL());
    if (serviceShouldFollowNextLinks() && next.isValid() && !feed->nextLink().href().isEmpty()) {
        // The page is entered before the test, so a link to itself is caught too. If A leads to B
        // and B back to A, the set holds both when B is taken in, and the call fails instead of
        // going round.
        call->pagesFetched.insert(url);
        if (call->pagesFetched.contains(next)) {
            finishCall(call, nullptr, nullptr,
                GDataXMLSupport::parseError(QStringLiteral("The feed's next link leads back to a page already read: %1").arg(next.toString())),
                status);
            return;
        }
        // The current page is already counted: with a limit of 3, the call fails when the third
        // page still names another.
        if (call->pagesFetched.size() >= call->pageLimit) {
            const QString reason = QStringLiteral("The feed %1 goes on past %2 pages, more than its size needs")
                                       .arg(call->feedURL.toString(QUrl::RemoveUserInfo))
                                       .arg(call->pageLimit);
            finishCall(call, nullptr, nullptr,
                QCError(kGDataServiceErrorDomain, kGDataTooManyPagesError,
                    {{kGDataServerErrorStringKey, reason}, {kGDataServerErrorURLKey, next.toString(QUrl::RemoveUserInfo)},
                        {NSLocalizedDescriptionKey, reason}}),
                status);
            return;
        }
        fetchFeedPage(call, next, result);
        return;
    }
    finishCall(call, result, nullptr, QCError(), status);
}

// Reads one entry, sending the ETag of a kept answer so that the server can reply that nothing
// changed. The kept bytes are then parsed afresh, so the caller gets an entry object of its own.
GDataServiceTicketPtr GDataServiceBase::fetchEntryWithURL(const QUrl &entryURL, QObject *delegate, EntryFinished didFinishSelector)
{
    auto call = newCall(delegate, nullptr, std::move(didFinishSelector));
    call->cacheable = true;
    whenAuthorized(call->ticket,
        [this, call, entryURL] {
            QNetworkRequest request = requestForURL(entryURL);
            // Copied under the lock, so a "not modified" answer can be served from this copy even
            // if the cache drops the entry while the request is out.
            CachedEntry cached;
            {
                QMutexLocker lock(&m_mutex);
                if (m_cacheDatedData)
                    cached = m_entryCache.value(entryURL);
            }
            if (!cached.ETag.isEmpty())
                request.setRawHeader("If-None-Match", cached.ETag.toUtf8());
            perform(call->ticket, request, "GET", nullptr,
                [this, call, entryURL](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) {
                    finishEntryCall(call, data, entryURL, fetcher->statusCode());
                },
                [this, call, entryURL, cached](const GDataHTTPFetcherPtr &fetcher, const QCError &error) {
                    // 304 means "not modified", and it reaches the failure handler. With kept data
                    // it becomes a normal result; without any, it is reported as the error it came
                    // as.
                    if (error.domain() == kGDataServiceErrorDomain && error.code() == 304 && !cached.data.isEmpty())
                        finishEntryCall(call, cached.data, entryURL, 304);
                    else
                        finishCall(call, nullptr, nullptr, error, fetcher->statusCode());
                });
        },
        failure(call));
    return call->ticket;
}

// Reads the entry out of an answer, keeps the bytes if the call allows it, and ends the call.
// `url` serves as the cache key and, when reading fails, as the address in the error.
void GDataServiceBase::finishEntryCall(const std::shared_ptr<Call> &call, const QByteArray &data, const QUrl &url, int status)
{
    QCError error;
    GDataEntryPtr entry = entryFromData(data, url, &error);
    if (!entry) {
        finishCall(call, nullptr, nullptr, QCError::errorWithError(error, {{kGDataServerErrorURLKey, url.toString()}}, 0), status);
        return;
    }
    // A 304 brings data that is already kept, so just a 200 is stored. An entry without an ETag
    // could not be asked for conditionally later and is not worth keeping.
    if (call->cacheable && status == 200 && !entry->ETag().isEmpty()) {
        // The lock covers the cache alone and is released before finishCall, whose callback may
        // use the service again.
        QMutexLocker lock(&m_mutex);
        // Tested again here because the cache may have been switched off while the request was
        // out.
        if (m_cacheDatedData) {
            // An address stored again keeps its place in the order, so the list has no duplicates
            // and goes by first storing, not by last use.
            if (!m_entryCache.contains(url))
                m_entryCacheOrder.append(url);
            // A copy of its own size: the answer's buffer may be many times larger.
            m_entryCache.insert(url, {entry->ETag(), QByteArray(data.constData(), data.size())});
            // One entry past the limit, the address that was stored first leaves both the list and
            // the map.
            while (m_entryCacheOrder.size() > kEntryCacheLimit)
                m_entryCache.remove(m_entryCacheOrder.takeFirst());
        }
    }
    finishCall(call, nullptr, entry, QCError(), status);
}

// Sends the entry's XML alone. A PUT names the version it replaces, or "*" when the entry has no
// ETag; a POST creates an entry, so there is no version to match.
void GDataServiceBase::sendEntry(const std::shared_ptr<Call> &call, const QUrl &url, const QByteArray &method, const GDataEntryPtr &entry)
{
    QNetworkRequest request = requestForURL(url, method == "PUT" ? (entry->ETag().isEmpty() ? QStringLiteral("*") : entry->ETag()) : QString());
    request.setHeader(QNetworkRequest::ContentTypeHeader, kAtomContentType);
    const QByteArray body = entry->XMLData();
    perform(call->ticket, request, method, &body,
        [this, call, url](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) { finishEntryCall(call, data, url, fetcher->statusCode()); },
        answerFailure(call));
}

// Sends the whole content in one request: with the entry as a multipart body, or as the bare
// media. The cast is unchecked, so callers first make sure that the entry is a GDataEntryDocBase
// with content to upload.
void GDataServiceBase::sendSimpleUpload(const std::shared_ptr<Call> &call, const QUrl &url, const QByteArray &method, const GDataEntryPtr &entry, bool withEntry)
{
    auto doc = std::static_pointer_cast<GDataEntryDocBase>(entry);
    QByteArray media = doc->uploadData();
    // Null, not empty, means the content comes from the file handle; an empty array that is not
    // null is valid content of no bytes.
    if (media.isNull()) {
        std::shared_ptr<QIODevice> device = doc->uploadFileHandle();
        // Reading starts at the beginning, wherever the handle was left. A handle that is closed
        // or will not seek ends the call before anything is sent.
        if (!device->isOpen() || !device->seek(0)) {
            finishCall(call, nullptr, nullptr, QCError(NSCocoaErrorDomain, 256, {{NSLocalizedDescriptionKey, QStringLiteral("The upload content cannot be read")}}));
            return;
        }
        media = device->readAll();
    }
    const QString mime = doc->uploadMIMEType().isEmpty() ? QStringLiteral("application/octet-stream") : doc->uploadMIMEType();
    QNetworkRequest request = requestForURL(url, method == "PUT" ? (entry->ETag().isEmpty() ? QStringLiteral("*") : entry->ETag()) : QString());
    if (!doc->uploadSlug().isEmpty())
        request.setRawHeader("Slug", GDataServiceBase::slugHeader(doc->uploadSlug()));
    QByteArray body;
    if (withEntry) {
        // The boundary is a fixed prefix and the hash of the content in hexadecimal; a hash of 255
        // would give "END_OF_PART_ff".
        const QByteArray boundary = "END_OF_PART_" + QByteArray::number(qHash(media), 16);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/related; boundary=" + boundary);
        // The entry is the first part and the media the second. The blank line after a
        // Content-Type ends that part's headers, and the "--" after the last boundary closes the
        // body.
        body = "--" + boundary + "\r\nContent-Type: application/atom+xml; charset=UTF-8\r\n\r\n" + entry->XMLData() + "\r\n--" + boundary
            + "\r\nContent-Type: " + mime.toUtf8() + "\r\n\r\n";
        body += media;
        body += "\r\n--" + boundary + "--\r\n";
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, mime.toUtf8());
        body = media;
    }
    // A multipart body holds its own copy of the media, so the local one is let go of before
    // sending. Without the entry, `body` shares the bytes and keeps them.
    media.clear();
    perform(call->ticket, request, method, &body,
        [this, call, url](const GDataHTTPFetcherPtr &f, const QByteArray &data) { finishEntryCall(call, data, url, f->statusCode()); },
        answerFailure(call), uploadProgress(call->ticket, 0, -1));
}

// Hands the content to GDataResumableUpload and turns its outcome into the end of the call. As in
// the simple upload, the cast relies on the callers' check of the entry.
void GDataServiceBase::sendResumableUpload(const std::shared_ptr<Call> &call, const QUrl &url, const QByteArray &method, const GDataEntryPtr &entry)
{
    int retries;
    {
        QMutexLocker lock(&m_mutex);
        retries = m_uploadRetryLimit;
    }
    // This pointer ends with the method; the class is enable_shared_from_this, so its pending
    // steps can hold on to it.
    auto upload = std::make_shared<GDataResumableUpload>(this, call->ticket, std::static_pointer_cast<GDataEntryDocBase>(entry), url, method, retries);
    upload->start([this, call, url](const QByteArray &data, int status, const QCError &error) {
        if (!error.isNull())
            finishCall(call, nullptr, nullptr, error, status);
        else
            finishEntryCall(call, data, url, status);
    });
}

// Chooses one of three ways: the entry alone when it has no content, a resumable session when the
// ticket has a chunk size and the content is not empty, and otherwise a single multipart request.
// The ticket's chunk size decides, not what the service is set to by then.
GDataServiceTicketPtr GDataServiceBase::fetchEntryByInsertingEntry(const GDataEntryPtr &entry, const QUrl &feedURL, QObject *delegate, EntryFinished didFinishSelector)
{
    auto call = newCall(delegate, nullptr, std::move(didFinishSelector));
    whenAuthorized(call->ticket,
        [this, call, entry, feedURL] {
            auto doc = std::dynamic_pointer_cast<GDataEntryDocBase>(entry);
            if (doc && doc->hasUploadContent()) {
                // Empty content has no chunk to send: it goes in one request.
                if (call->ticket->uploadChunkSize() > 0 && doc->uploadLength() > 0)
                    sendResumableUpload(call, resumableURLForPostURL(feedURL), "POST", entry);
                else
                    sendSimpleUpload(call, feedURL, "POST", entry, true);
                return;
            }
            sendEntry(call, feedURL, "POST", entry);
        },
        failure(call));
    return call->ticket;
}

// The empty address makes updateEntry look for one in the entry's own links.
GDataServiceTicketPtr GDataServiceBase::fetchEntryByUpdatingEntry(const GDataEntryPtr &entry, QObject *delegate, EntryFinished didFinishSelector)
{
    return updateEntry(entry, QUrl(), delegate, std::move(didFinishSelector));
}

GDataServiceTicketPtr GDataServiceBase::fetchEntryByUpdatingEntryForEntryURL(const GDataEntryPtr &entry, const QUrl &entryURL, QObject *delegate, EntryFinished didFinishSelector)
{
    return updateEntry(entry, entryURL, delegate, std::move(didFinishSelector));
}

// Content goes to the resumable link if chunks are wanted and there is such a link, else to the
// edit-media link. With no media address to use, the update goes on to the entry itself.
// `entryURL` matters just for that last case, as the media addresses come from the entry.
GDataServiceTicketPtr GDataServiceBase::updateEntry(const GDataEntryPtr &entry, const QUrl &entryURL, QObject *delegate, EntryFinished didFinishSelector)
{
    auto call = newCall(delegate, nullptr, std::move(didFinishSelector));
    whenAuthorized(call->ticket,
        [this, call, entry, entryURL] {
            auto doc = std::dynamic_pointer_cast<GDataEntryDocBase>(entry);
            if (doc && doc->hasUploadContent()) {
                const QUrl resumable = doc->resumableEditMediaLink().URL();
                if (call->ticket->uploadChunkSize() > 0 && doc->uploadLength() > 0 && !resumable.isEmpty()) {
                    sendResumableUpload(call, resumable, "PUT", entry);
                    return;
                }
                const QUrl media = doc->editMediaLink().URL();
                if (!media.isEmpty()) {
                    // The media is sent without the entry, so this request replaces the content
                    // and carries none of the entry's XML.
                    sendSimpleUpload(call, media, "PUT", entry, false);
                    return;
                }
            }
            // The caller's address wins, then the entry's edit link, then its self link.
            QUrl url = entryURL;
            if (url.isEmpty())
                url = entry->editLink().URL();
            if (url.isEmpty())
                url = entry->selfLink().URL();
            if (url.isEmpty()) {
                // Reported through the call like other failures, so the caller still gets a ticket
                // and its callback.
                finishCall(call, nullptr, nullptr,
                    QCError(kGDataServiceErrorDomain, 400, {{kGDataServerErrorStringKey, QStringLiteral("The entry has no address to update")}}));
                return;
            }
            sendEntry(call, url, "PUT", entry);
        },
        failure(call));
    return call->ticket;
}

// Uses the edit link, or the self link if there is none, and passes the entry's ETag on, so the
// server can refuse to delete a version newer than the one the caller holds.
GDataServiceTicketPtr GDataServiceBase::deleteEntry(const GDataEntryPtr &entry, QObject *delegate, EntryFinished didFinishSelector)
{
    QUrl url = entry->editLink().URL();
    if (url.isEmpty())
        url = entry->selfLink().URL();
    return deleteResourceURL(url, entry->ETag(), delegate, std::move(didFinishSelector));
}

// On success the callback gets a null entry with a null error, and the body of the answer is
// ignored. An empty ETag is sent as "*", which deletes whatever version is there.
GDataServiceTicketPtr GDataServiceBase::deleteResourceURL(const QUrl &resourceURL, const QString &ETag, QObject *delegate, EntryFinished didFinishSelector)
{
    auto call = newCall(delegate, nullptr, std::move(didFinishSelector));
    whenAuthorized(call->ticket,
        [this, call, resourceURL, ETag] {
            perform(call->ticket, requestForURL(resourceURL, ETag.isEmpty() ? QStringLiteral("*") : ETag), "DELETE", nullptr,
                [this, call](const GDataHTTPFetcherPtr &fetcher, const QByteArray &) { finishCall(call, nullptr, nullptr, QCError(), fetcher->statusCode()); },
                answerFailure(call));
        },
        failure(call));
    return call->ticket;
}

GDataServiceTicketPtr GDataServiceBase::fetchFeedWithBatchFeed(const GDataFeedPtr &batchFeed, const QUrl &batchFeedURL, QObject *delegate, FeedFinished didFinishSelector)
{
    auto call = newCall(delegate, std::move(didFinishSelector), nullptr);
    call->feedURL = batchFeedURL;
    // Built before whenAuthorized, so changes the caller makes to the batch feed during a sign-in
    // do not reach the request.
    const QByteArray body = batchFeed->XMLData();
    whenAuthorized(call->ticket,
        [this, call, body, batchFeedURL] {
            QNetworkRequest request = requestForURL(batchFeedURL);
            request.setHeader(QNetworkRequest::ContentTypeHeader, kAtomContentType);
            perform(call->ticket, request, "POST", &body,
                [this, call, batchFeedURL](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) {
                    // The answer is read on this thread whatever its size and taken as one whole
                    // feed: next links are not followed.
                    GDataFeedPtr feed = feedForURL(batchFeedURL);
                    QCError error;
                    if (!feed->readXMLData(data, &error))
                        finishCall(call, nullptr, nullptr, error, fetcher->statusCode());
                    else
                        finishCall(call, feed, nullptr, QCError(), fetcher->statusCode());
                },
                answerFailure(call), nullptr, kMaximumFeedLength);
        },
        failure(call));
    return call->ticket;
}

// Encodes a name as ASCII for the Slug header, leaving blanks and common punctuation readable; "%"
// itself becomes "%25". Blanks at the ends are written as "%20", because HTTP drops white space
// around a field's value. " a b " becomes "%20a b%20".
QByteArray GDataServiceBase::slugHeader(const QString &slug)
{
    QByteArray header = QUrl::toPercentEncoding(slug, QByteArrayLiteral(" .,()[]'!&+=@~"));
    qsizetype first = 0;
    while (first < header.size() && header.at(first) == ' ')
        ++first;
    qsizetype last = header.size();
    // Stopping at `first` keeps a name of nothing but blanks from being counted from both ends:
    // two blanks give "%20%20", not four codes.
    while (last > first && header.at(last - 1) == ' ')
        --last;
    const QByteArray blank = "%20";
    return blank.repeated(first) + header.mid(first, last - first) + blank.repeated(header.size() - last);
}

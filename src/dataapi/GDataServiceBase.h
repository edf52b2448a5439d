#pragma once

#include "dataapi/GDataAuthorizer.h"
#include "dataapi/GDataEntryBase.h"
#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataQuery.h"
#include "dataapi/GDataServiceTicket.h"

#include <QHash>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QThread;
class QThreadPool;

// A Data API service: signs in (ClientLogin token or an authorizer) and makes
// the asynchronous feed and entry calls. Each call returns a ticket at once
// and later calls its finished callback with the ticket, the result and the
// error (null on success), on the network thread. A call may be made from any
// thread; a worker thread that needs the answer waits on the ticket.
//
// Upload chunk size and progress callback are set per calling thread and
// copied into each request when it is made, so uploads started on different
// threads never share them.
class GDataServiceBase : public QObject {
    Q_OBJECT
public:
    using FeedFinished = std::function<void(const GDataServiceTicketPtr &ticket, const GDataFeedPtr &feed, const QCError &error)>;
    using EntryFinished = std::function<void(const GDataServiceTicketPtr &ticket, const GDataEntryPtr &entry, const QCError &error)>;
    using AuthenticationFinished = std::function<void(const GDataServiceTicketPtr &ticket, const QCError &error)>;
    // A feed page's head: the feed as read from the bytes before its first
    // entry (links, totals, no entries), while the rest is still arriving.
    using FeedHeadRead = std::function<void(const GDataServiceTicketPtr &ticket, const GDataFeedPtr &head)>;
    // Runs on the worker that read a large page, right after a read that went
    // well and before the page is handed back: what a caller can work out from
    // the page away from its own thread. It must touch nothing but the page and
    // what it owns itself; it is let go of on that worker.
    using FeedPageRead = std::function<void(const GDataFeedPtr &page)>;
    using UploadProgress = GDataServiceTicket::UploadProgressCallback;

    explicit GDataServiceBase(QObject *parent = nullptr);
    // Cancels the calls still running: none of their callbacks follows.
    ~GDataServiceBase() override;

    // Waits until no page is being read on the workers (their results may
    // still wait on this thread's queue); false when `msecs` ran out first.
    static bool waitForFeedReads(int msecs);

    // A file's name as an upload's Slug header carries it: percent-encoded,
    // with the spaces at either end encoded too, since a header's value loses
    // the blanks around it on the way.
    static QByteArray slugHeader(const QString &slug);

    // The ClientLogin service name ("writely", "wise", "cp").
    virtual QString serviceID() const = 0;

    QString userAgent() const;
    void setUserAgent(const QString &userAgent);

    // Sign-in.
    void setUserCredentialsWithUsername(const QString &username, const QString &password);
    QString username() const;
    QString password() const;
    void setCaptchaToken(const QString &captchaToken, const QString &captchaAnswer);
    QString authToken() const;
    void setAuthToken(const QString &token);
    // Signs requests instead of the token when set (OAuth 2).
    void setAuthorizer(std::shared_ptr<GDataAuthorizer> authorizer);
    std::shared_ptr<GDataAuthorizer> authorizer() const;
    // ClientLogin with the credentials (and captcha answer); the token is kept
    // on success, unless the sign-in server changed while the answer was on
    // its way (kGDataServerChangedError). Failures: kGDataServiceErrorDomain
    // 403 with the answer's fields ("Error", "CaptchaToken", "CaptchaUrl") in
    // the user info.
    GDataServiceTicketPtr authenticateWithDelegate(QObject *delegate, AuthenticationFinished didAuthenticateSelector);

    // Behaviour.
    void setServiceShouldFollowNextLinks(bool follow);
    bool serviceShouldFollowNextLinks() const;
    // Keeps the last answer of each entry address with its ETag and asks again
    // with If-None-Match: an unchanged entry (304) is read from the kept answer.
    // Turning it off forgets what was kept.
    void setShouldCacheDatedData(bool cache);
    bool shouldCacheDatedData() const;
    // Forgets what the cache holds of the entry at `url` (one that is gone).
    void forgetCachedEntry(const QUrl &url);
    bool hasCachedEntry(const QUrl &url) const;
    // For requests made from the calling thread from now on.
    void setServiceUploadChunkSize(qint64 chunkSize);
    qint64 serviceUploadChunkSize() const;
    void setServiceUploadProgressSelector(UploadProgress progress);
    // Attempts to resume a dropped resumable upload before giving up.
    void setUploadRetryLimit(int retries);

    // Calls.
    GDataServiceTicketPtr fetchFeedWithURL(const QUrl &feedURL, QObject *delegate, FeedFinished didFinishSelector);
    // As above; `headRead` hears each page's head first, once, when its bytes
    // show it before the page has arrived whole (a page that lists no entry
    // has none to tell early). What the head says is only a preview: the
    // finished callback's feed is the page as read whole.
    // With `asksAhead`, the page the head's next link names is asked for as
    // soon as the head is in, and taken by the call that asks for it next.
    // `pageRead` sees each page read on a worker there (see FeedPageRead); a
    // small page is read on the calling thread and not shown to it.
    GDataServiceTicketPtr fetchFeedWithURLHeadRead(const QUrl &feedURL, QObject *delegate, FeedFinished didFinishSelector, FeedHeadRead headRead,
        bool asksAhead = true, FeedPageRead pageRead = nullptr);
    GDataServiceTicketPtr fetchFeedWithQuery(const GDataQuery &query, QObject *delegate, FeedFinished didFinishSelector);
    GDataServiceTicketPtr fetchEntryWithURL(const QUrl &entryURL, QObject *delegate, EntryFinished didFinishSelector);
    // Posts the entry (with its upload content, simple or resumable) to a feed.
    GDataServiceTicketPtr fetchEntryByInsertingEntry(const GDataEntryPtr &entry, const QUrl &feedURL, QObject *delegate, EntryFinished didFinishSelector);
    // Puts the entry to its edit link (its content to the media links when it has any), with its ETag.
    GDataServiceTicketPtr fetchEntryByUpdatingEntry(const GDataEntryPtr &entry, QObject *delegate, EntryFinished didFinishSelector);
    GDataServiceTicketPtr fetchEntryByUpdatingEntryForEntryURL(const GDataEntryPtr &entry, const QUrl &entryURL, QObject *delegate, EntryFinished didFinishSelector);
    // Deletes at the entry's edit link with its ETag; the callback gets no entry.
    GDataServiceTicketPtr deleteEntry(const GDataEntryPtr &entry, QObject *delegate, EntryFinished didFinishSelector);
    GDataServiceTicketPtr deleteResourceURL(const QUrl &resourceURL, const QString &ETag, QObject *delegate, EntryFinished didFinishSelector);
    GDataServiceTicketPtr fetchFeedWithBatchFeed(const GDataFeedPtr &batchFeed, const QUrl &batchFeedURL, QObject *delegate, FeedFinished didFinishSelector);

    // The largest answers taken: a feed page (or batch answer), an entry, a sign-in answer.
    static constexpr qint64 kMaximumFeedLength = 32LL * 1024 * 1024;
    static constexpr qint64 kMaximumEntryLength = 4LL * 1024 * 1024;
    static constexpr qint64 kMaximumSignInLength = 64LL * 1024;
    // Feed answers from this size up are read into entries on a worker thread,
    // so that the network thread goes on with other answers meanwhile.
    static constexpr qint64 kBackgroundReadLength = 32LL * 1024;

    // A signed request for the address (for downloads through GDataHTTPFetcher);
    // an ETag adds If-Match, a method sets the method override.
    QNetworkRequest requestForURL(const QUrl &url, const QString &ETag = QString(), const QString &httpMethod = QString()) const;

protected:
    // The feed class to read an answer from this address into.
    virtual GDataFeedPtr feedForURL(const QUrl &url) const;
    // Reads an entry answer from this address into the right class.
    virtual GDataEntryPtr entryFromData(const QByteArray &data, const QUrl &url, QCError *error) const;
    // The resumable-create address for a post address (uploads in chunks).
    virtual QUrl resumableURLForPostURL(const QUrl &postURL) const { return postURL; }

private:
    struct Call;
    friend class GDataResumableUpload;

    GDataServiceTicketPtr newTicket();
    std::shared_ptr<Call> newCall(QObject *delegate, FeedFinished feedFinished, EntryFinished entryFinished);
    // Callbacks that end the call with the error (before any answer / of an answer).
    std::function<void(const QCError &)> failure(const std::shared_ptr<Call> &call);
    std::function<void(const GDataHTTPFetcherPtr &, const QCError &)> answerFailure(const std::shared_ptr<Call> &call);
    // Signs in first when a password is known but no token yet (or renews the
    // authorizer's access when it ran out), then runs `send`.
    void whenAuthorized(const GDataServiceTicketPtr &ticket, std::function<void()> send, std::function<void(const QCError &)> fail);
    // Sends one request of the call, to a configured server only, taking an
    // answer of at most `maximumLength` bytes; `sent` hears the body's bytes
    // as they go out.
    void perform(const GDataServiceTicketPtr &ticket, const QNetworkRequest &request, const QByteArray &method, const QByteArray *body,
        std::function<void(const GDataHTTPFetcherPtr &, const QByteArray &)> success, std::function<void(const GDataHTTPFetcherPtr &, const QCError &)> failure,
        GDataHTTPFetcher::SentDataCallback sent = nullptr, qint64 maximumLength = kMaximumEntryLength,
        GDataHTTPFetcher::ReceivedDataCallback received = nullptr, GDataHTTPFetcher::NextLinkReader nextLinks = nullptr);
    // Tells the ticket's progress callback of `base` + the bytes a request has sent, against `total`.
    static GDataHTTPFetcher::SentDataCallback uploadProgress(const GDataServiceTicketPtr &ticket, qint64 base, qint64 total);
    void fetchFeedPage(const std::shared_ptr<Call> &call, const QUrl &url, GDataFeedPtr accumulated);
    // Takes in a page read into `feed` (or the error reading it) and follows its next link when asked to.
    void takeFeedPage(const std::shared_ptr<Call> &call, const QUrl &url, const GDataFeedPtr &accumulated, const GDataFeedPtr &feed,
        QCError error, int status);
    // Pages read on workers, by the number of their read: what the network
    // thread needs to take each in once it is read.
    struct FeedRead {
        std::shared_ptr<Call> call;
        QUrl url;
        GDataFeedPtr accumulated;
        int status = 0;
    };
    // The object workers post their reads to, on the network thread.
    static QObject *feedReadReceiver();
    // The workers that read pages.
    static QThreadPool *feedReadPool();
    void finishFeedRead(quint64 read, const GDataFeedPtr &feed, const QCError &error);
    // A page's head: its bytes once they have come (closed as a feed of no
    // entries), waiting to be read, and whether it is done with.
    struct PageHead {
        QByteArray bytes;
        bool done = false;
        // The head waiting to be read, which is then done with; empty when none waits.
        QByteArray take();
    };
    // Hears the first bytes of a page; once they hold the feed's head, the
    // head is read on the next turn of the loop and told to the call's head
    // callback, unless the page has ended meanwhile: its head is then read
    // (readPageHead) as the page's end is heard, before the page is read.
    GDataHTTPFetcher::ReceivedDataCallback headReader(const std::shared_ptr<Call> &call, const std::shared_ptr<PageHead> &head);
    // Reads a head still waiting and tells it to the call, at most once.
    void readPageHead(const std::shared_ptr<Call> &call, PageHead &head);
    void sendEntry(const std::shared_ptr<Call> &call, const QUrl &url, const QByteArray &method, const GDataEntryPtr &entry);
    void sendSimpleUpload(const std::shared_ptr<Call> &call, const QUrl &url, const QByteArray &method, const GDataEntryPtr &entry, bool withEntry);
    void sendResumableUpload(const std::shared_ptr<Call> &call, const QUrl &url, const QByteArray &method, const GDataEntryPtr &entry);
    void finishEntryCall(const std::shared_ptr<Call> &call, const QByteArray &data, const QUrl &url, int status);
    void finishCall(const std::shared_ptr<Call> &call, const GDataFeedPtr &feed, const GDataEntryPtr &entry, const QCError &error, int status = 0);
    GDataServiceTicketPtr updateEntry(const GDataEntryPtr &entry, const QUrl &entryURL, QObject *delegate, EntryFinished didFinishSelector);

    void forgetDefaultUploadSettings();

    struct UploadSettings {
        qint64 chunkSize = 0;
        UploadProgress progress;
    };

    mutable QMutex m_mutex;
    QString m_userAgent;
    QString m_username;
    QString m_password;
    QString m_captchaToken;
    QString m_captchaAnswer;
    QString m_authToken;
    std::shared_ptr<GDataAuthorizer> m_authorizer;
    bool m_followNextLinks = false;
    bool m_cacheDatedData = false;
    struct CachedEntry {
        QString ETag;
        QByteArray data;
    };
    static constexpr int kEntryCacheLimit = 500;
    QHash<QUrl, CachedEntry> m_entryCache;
    QList<QUrl> m_entryCacheOrder; // oldest first
    int m_uploadRetryLimit = 3;
    QHash<QThread *, UploadSettings> m_uploadSettings;
    // Calls still running; cancelled when the service goes away.
    QList<std::weak_ptr<GDataServiceTicket>> m_tickets;
    QHash<quint64, FeedRead> m_feedReads;
    quint64 m_lastFeedRead = 0;
};

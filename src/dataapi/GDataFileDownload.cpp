#include "dataapi/GDataFileDownload.h"

#include "foundation/QCURLContentDecoder.h"
#include "platform/Reachability.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkProxy>
#include <QSaveFile>
#include <QTcpSocket>
#include <QThread>
#include <QWaitCondition>

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <optional>
#include <vector>

namespace {

constexpr qsizetype kMaximumHeadLength = 64 * 1024;
// How long a blocking wait lasts before the run looks at its flags again.
constexpr int kWaitSliceMsec = 50;
// What the socket reads ahead of the file.
constexpr qint64 kSocketBufferSize = 1024 * 1024;
constexpr const char *kFailingURLKey = "NSErrorFailingURLStringKey";

// The downloads under way, so the process waits for their threads before it goes.
QMutex gRunningLock;
QWaitCondition gRunningEnded;
QList<std::weak_ptr<GDataFileDownload>> gRunning;
bool gPostRoutineAdded = false;

void stopRunningDownloads()
{
    QMutexLocker lock(&gRunningLock);
    for (const auto &weak : std::as_const(gRunning)) {
        if (auto download = weak.lock())
            download->cancel();
    }
    QDeadlineTimer bound(10000);
    while (!gRunning.isEmpty() && gRunningEnded.wait(&gRunningLock, bound)) {
    }
}

int urlErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QCURLErrorCannotConnectToHost;
    case QAbstractSocket::RemoteHostClosedError:
        return QCURLErrorNetworkConnectionLost;
    case QAbstractSocket::HostNotFoundError:
        return QCURLErrorCannotFindHost;
    case QAbstractSocket::SocketTimeoutError:
        return QCURLErrorTimedOut;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QCURLErrorSecureConnectionFailed;
    case QAbstractSocket::NetworkError:
        return QCURLErrorNetworkConnectionLost;
    default:
        return QCURLErrorUnknown;
    }
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

QByteArray headerValue(const GDataFileDownload::Headers &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

} // namespace

// One download's work on its own thread, from the connection to the end.
class GDataFileDownload::Run {
public:
    explicit Run(GDataFileDownload &download) : m_download(download), m_settings(download.m_settings), m_buffer(kBufferSize) {}

    void run();

private:
    enum class Wait { Data, Closed, Failed };

    // Fails with a failed connection, or with an answer refused here.
    void fail(int code, const QString &description, bool connectionFailure = true);
    void failWith(const QCError &error, bool connectionFailure);
    bool connect();
    bool sendRequest();
    // Waits for bytes to read (Data), the peer's close (Closed) or a failure,
    // a time-out or the cancel (Failed, told already unless cancelled).
    Wait waitForData();
    // Reads more into m_pending; false at the close or on failure (m_closed says which).
    bool readMore();
    std::optional<QList<QByteArray>> readHead();
    bool takeHead(const QList<QByteArray> &lines);
    bool readBody();
    bool readLengthBody(qint64 length);
    bool readChunkedBody();
    bool readBodyUntilClose();
    // Takes a piece of the body as sent (unpacked here when packed).
    bool take(const char *data, qint64 size);
    bool keep(const char *data, qint64 size);
    void reportProgress(bool last);
    void end();

    GDataFileDownload &m_download;
    const Settings &m_settings;
    std::unique_ptr<QTcpSocket> m_socket;
    std::vector<char> m_buffer;
    QByteArray m_pending; // read from the socket, not taken yet (head and chunk framing)
    QElapsedTimer m_idle;
    QDeadlineTimer m_deadline;
    bool m_closed = false;
    bool m_failed = false;

    int m_status = 0;
    qint64 m_expected = -1;
    Headers m_headers;
    std::unique_ptr<QCURLContentDecoder> m_decoder;
    std::unique_ptr<QSaveFile> m_file;
    QByteArray m_errorBody;
    qint64 m_received = 0;
    qint64 m_limit = 0;
    QElapsedTimer m_progressTold;
};

bool GDataFileDownload::canHandle(const QUrl &url, const QByteArray &method, bool hasBody)
{
    if (method != "GET" || hasBody || !url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
#if QT_CONFIG(ssl)
        if (!QSslSocket::supportsSsl())
            return false;
#else
        return false;
#endif
    } else if (scheme != QLatin1String("http")) {
        return false;
    }
    // A proxy is the connection wrapper's to speak to.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy || proxies.first().type() == QNetworkProxy::DefaultProxy;
}

GDataFileDownload::GDataFileDownload(const Settings &settings, Events events, QObject *receiver)
    : m_settings(settings), m_events(std::move(events)), m_receiver(receiver)
{
}

std::shared_ptr<GDataFileDownload> GDataFileDownload::start(const Settings &settings, Events events, QObject *receiver)
{
    auto download = std::make_shared<GDataFileDownload>(settings, std::move(events), receiver);
    {
        QMutexLocker lock(&gRunningLock);
        if (!gPostRoutineAdded && QCoreApplication::instance()) {
            gPostRoutineAdded = true;
            qAddPostRoutine(stopRunningDownloads);
        }
        gRunning.append(download);
    }
    QThread *thread = QThread::create([download] {
        {
            Run run(*download);
            run.run();
        }
        QMutexLocker lock(&gRunningLock);
        gRunning.removeIf([&download](const std::weak_ptr<GDataFileDownload> &weak) {
            auto held = weak.lock();
            return !held || held == download;
        });
        gRunningEnded.wakeAll();
    });
    thread->setObjectName(QStringLiteral("cordwyn-file-download"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return download;
}

void GDataFileDownload::post(std::function<void(GDataFileDownload &)> event)
{
    if (isCancelled() || !m_receiver)
        return;
    // The download is kept alive by its own events; cancel() on the receiver's
    // thread stops those not delivered yet.
    std::shared_ptr<GDataFileDownload> self = shared_from_this();
    QMetaObject::invokeMethod(
        m_receiver,
        [self, event = std::move(event)] {
            if (!self->isCancelled())
                event(*self);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- the run

void GDataFileDownload::Run::failWith(const QCError &error, bool connectionFailure)
{
    m_failed = true;
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    m_download.post([error, connectionFailure](GDataFileDownload &download) {
        if (download.m_events.failed)
            download.m_events.failed(error, connectionFailure);
    });
}

void GDataFileDownload::Run::fail(int code, const QString &description, bool connectionFailure)
{
    QVariantMap userInfo {{NSLocalizedDescriptionKey, description}};
    if (connectionFailure)
        userInfo.insert(QString::fromLatin1(kFailingURLKey), m_settings.url.toString());
    failWith(QCError(NSURLErrorDomain, code, userInfo), connectionFailure);
}

void GDataFileDownload::Run::run()
{
    m_deadline = QDeadlineTimer(qMax(1, m_settings.deadlineMsec));
    m_idle.start();
    if (!connect() || !sendRequest())
        return;
    std::optional<QList<QByteArray>> head;
    // Interim answers (100 Continue and the like) are passed over.
    do {
        head = readHead();
        if (!head || !takeHead(*head))
            return;
    } while (m_status >= 100 && m_status < 200);
    if (!readBody())
        return;
    end();
}

bool GDataFileDownload::Run::connect()
{
    const QUrl &url = m_settings.url;
    if (Reachability::isReservedInvalidName(url.host())) {
        fail(QCURLErrorCannotFindHost, QStringLiteral("Host %1 not found").arg(url.host()));
        return false;
    }
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url.port(secure ? 443 : 80));
#if QT_CONFIG(ssl)
    if (secure) {
        auto *socket = new QSslSocket;
        m_socket.reset(socket);
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->setReadBufferSize(kSocketBufferSize);
        socket->connectToHostEncrypted(url.host(), port);
    }
#endif
    if (!m_socket) {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->setProxy(QNetworkProxy::NoProxy);
        m_socket->setReadBufferSize(kSocketBufferSize);
        m_socket->connectToHost(url.host(), port);
    }
    const int bound = int(qMin<qint64>(m_settings.timeoutMsec, m_deadline.remainingTime()));
    bool connected = m_socket->waitForConnected(qMax(1, bound));
#if QT_CONFIG(ssl)
    if (connected && secure)
        connected = static_cast<QSslSocket *>(m_socket.get())->waitForEncrypted(qMax(1, int(qMin<qint64>(m_settings.timeoutMsec, m_deadline.remainingTime()))));
#endif
    if (m_download.isCancelled())
        return false;
    if (!connected) {
        fail(urlErrorCode(m_socket->error()), m_socket->errorString());
        return false;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_idle.restart();
    return true;
}

bool GDataFileDownload::Run::sendRequest()
{
    const QUrl &url = m_settings.url;
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.at(0) != '/')
        target.prepend('/');
    QByteArray host = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (host.startsWith('/'))
        host.remove(0, 1);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool hasEncoding = false;
    for (const auto &[name, value] : m_settings.headerFields) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "connection" || lower == "content-length" || lower == "transfer-encoding")
            continue;
        hasEncoding = hasEncoding || lower == "accept-encoding";
        request += name + ": " + value + "\r\n";
    }
    // Packed bodies are unpacked here, a piece at a time, as the connection wrapper does.
    if (!hasEncoding)
        request += "Accept-Encoding: gzip, deflate\r\n";
    request += "Connection: close\r\n\r\n";
    m_socket->write(request);
    while (m_socket->bytesToWrite() > 0) {
        if (m_download.isCancelled())
            return false;
        if (m_deadline.hasExpired() || m_idle.elapsed() > m_settings.timeoutMsec) {
            fail(QCURLErrorTimedOut, QStringLiteral("The request timed out."));
            return false;
        }
        if (!m_socket->waitForBytesWritten(kWaitSliceMsec) && m_socket->error() != QAbstractSocket::SocketTimeoutError) {
            fail(urlErrorCode(m_socket->error()), m_socket->errorString());
            return false;
        }
    }
    m_idle.restart();
    return true;
}

GDataFileDownload::Run::Wait GDataFileDownload::Run::waitForData()
{
    while (m_socket->bytesAvailable() <= 0) {
        if (m_download.isCancelled()) {
            m_failed = true;
            return Wait::Failed;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return Wait::Closed;
        if (m_deadline.hasExpired()) {
            fail(QCURLErrorTimedOut, QStringLiteral("The request took longer than %1 s").arg(m_settings.deadlineMsec / 1000.0));
            return Wait::Failed;
        }
        if (m_idle.elapsed() > m_settings.timeoutMsec) {
            fail(QCURLErrorTimedOut, QStringLiteral("The request timed out."));
            return Wait::Failed;
        }
        if (m_socket->waitForReadyRead(kWaitSliceMsec))
            continue;
        switch (m_socket->error()) {
        case QAbstractSocket::SocketTimeoutError:
            break;
        case QAbstractSocket::RemoteHostClosedError:
            if (m_socket->bytesAvailable() <= 0)
                return Wait::Closed;
            break;
        default:
            if (m_socket->bytesAvailable() > 0)
                break;
            if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->error() == QAbstractSocket::UnknownSocketError)
                return Wait::Closed;
            fail(urlErrorCode(m_socket->error()), m_socket->errorString());
            return Wait::Failed;
        }
    }
    m_idle.restart();
    return Wait::Data;
}

bool GDataFileDownload::Run::readMore()
{
    switch (waitForData()) {
    case Wait::Data:
        m_pending += m_socket->read(qMax<qint64>(1, qMin(m_socket->bytesAvailable(), kBufferSize)));
        return true;
    case Wait::Closed:
        m_closed = true;
        return false;
    case Wait::Failed:
        return false;
    }
    return false;
}

std::optional<QList<QByteArray>> GDataFileDownload::Run::readHead()
{
    qsizetype end;
    while ((end = m_pending.indexOf("\r\n\r\n")) < 0) {
        if (m_pending.size() > kMaximumHeadLength) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer has a head longer than %1 bytes").arg(kMaximumHeadLength));
            return std::nullopt;
        }
        if (!readMore()) {
            if (m_closed)
                fail(QCURLErrorNetworkConnectionLost, QStringLiteral("The server closed the connection before it answered"));
            return std::nullopt;
        }
    }
    const QByteArray head = m_pending.left(end);
    m_pending.remove(0, end + 4);
    return head.split('\n');
}

bool GDataFileDownload::Run::takeHead(const QList<QByteArray> &lines)
{
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer does not start with an HTTP status"));
        return false;
    }
    m_status = status;
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (m_status < 200)
        return true;

    m_expected = -1;
    const QByteArray length = headerValue(m_headers, "Content-Length");
    if (!length.isEmpty() && headerValue(m_headers, "Transfer-Encoding").isEmpty()) {
        m_expected = length.toLongLong(&ok);
        if (!ok || m_expected < 0) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer has an invalid Content-Length"));
            return false;
        }
    }
    const QByteArray encoding = headerValue(m_headers, "Content-Encoding");
    if (QCURLContentDecoder::handles(encoding)) {
        m_decoder = std::make_unique<QCURLContentDecoder>(encoding);
        // Only the packed length is known.
        m_expected = -1;
    }
    const int status_ = m_status;
    const qint64 expected = m_expected;
    const Headers headers = m_headers;
    m_download.post([status_, expected, headers](GDataFileDownload &download) {
        if (download.m_events.response)
            download.m_events.response(status_, expected, headers);
    });

    const bool success = isSuccess(m_status);
    m_limit = success ? m_settings.maximumLength : m_settings.maximumErrorLength;
    if (m_expected > m_limit) {
        fail(QCURLErrorDataLengthExceedsMaximum,
             QStringLiteral("The answer announces %1 bytes, more than the %2 allowed").arg(m_expected).arg(m_limit), false);
        return false;
    }
    if (success) {
        m_file = std::make_unique<QSaveFile>(m_settings.path);
        if (!m_file->open(QIODevice::WriteOnly)) {
            failWith(QCError(NSCocoaErrorDomain, 512,
                             {{NSLocalizedDescriptionKey,
                               QStringLiteral("The download cannot be saved at %1: %2").arg(m_settings.path, m_file->errorString())}}),
                     false);
            return false;
        }
    }
    return true;
}

bool GDataFileDownload::Run::readBody()
{
    if (m_status == 204 || m_status == 304)
        return true;
    if (headerValue(m_headers, "Transfer-Encoding").toLower().contains("chunked"))
        return readChunkedBody();
    const QByteArray length = headerValue(m_headers, "Content-Length");
    if (!length.isEmpty())
        return readLengthBody(length.toLongLong());
    return readBodyUntilClose();
}

bool GDataFileDownload::Run::readLengthBody(qint64 length)
{
    qint64 left = length;
    if (!m_pending.isEmpty()) {
        const qint64 n = qMin<qint64>(left, m_pending.size());
        if (!take(m_pending.constData(), n))
            return false;
        left -= n;
        m_pending.clear();
    }
    while (left > 0) {
        switch (waitForData()) {
        case Wait::Data:
            break;
        case Wait::Closed:
            // Cut off: the fetcher sees fewer bytes than announced.
            return true;
        case Wait::Failed:
            return false;
        }
        const qint64 n = m_socket->read(m_buffer.data(), qMin<qint64>(left, qint64(m_buffer.size())));
        if (n < 0) {
            fail(urlErrorCode(m_socket->error()), m_socket->errorString());
            return false;
        }
        if (!take(m_buffer.data(), n))
            return false;
        left -= n;
    }
    return true;
}

bool GDataFileDownload::Run::readBodyUntilClose()
{
    if (!m_pending.isEmpty()) {
        if (!take(m_pending.constData(), m_pending.size()))
            return false;
        m_pending.clear();
    }
    for (;;) {
        switch (waitForData()) {
        case Wait::Data:
            break;
        case Wait::Closed:
            return true;
        case Wait::Failed:
            return false;
        }
        const qint64 n = m_socket->read(m_buffer.data(), qint64(m_buffer.size()));
        if (n < 0) {
            fail(urlErrorCode(m_socket->error()), m_socket->errorString());
            return false;
        }
        if (!take(m_buffer.data(), n))
            return false;
    }
}

bool GDataFileDownload::Run::readChunkedBody()
{
    auto cut = [this] {
        fail(QCURLErrorNetworkConnectionLost, QStringLiteral("The connection was lost inside a chunked answer"));
        return false;
    };
    for (;;) {
        qsizetype lineEnd;
        while ((lineEnd = m_pending.indexOf("\r\n")) < 0) {
            if (m_pending.size() > 1024) {
                fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a malformed chunk size"));
                return false;
            }
            if (!readMore())
                return m_closed ? cut() : false;
        }
        QByteArray sizeField = m_pending.left(lineEnd);
        if (const qsizetype semicolon = sizeField.indexOf(';'); semicolon >= 0)
            sizeField.truncate(semicolon);
        bool ok = false;
        const qint64 size = sizeField.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a malformed chunk size"));
            return false;
        }
        m_pending.remove(0, lineEnd + 2);
        if (size == 0) {
            // Trailer fields, if any, up to the empty line; a close there loses nothing.
            for (;;) {
                const qsizetype end = m_pending.indexOf("\r\n");
                if (end == 0)
                    return true;
                if (end > 0) {
                    m_pending.remove(0, end + 2);
                    continue;
                }
                if (!readMore())
                    return m_closed;
            }
        }
        qint64 left = size;
        while (left > 0) {
            if (m_pending.isEmpty() && !readMore())
                return m_closed ? cut() : false;
            const qint64 n = qMin<qint64>(left, m_pending.size());
            if (!take(m_pending.constData(), n))
                return false;
            m_pending.remove(0, n);
            left -= n;
        }
        while (m_pending.size() < 2) {
            if (!readMore())
                return m_closed ? cut() : false;
        }
        if (!m_pending.startsWith("\r\n")) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a chunk longer than announced"));
            return false;
        }
        m_pending.remove(0, 2);
    }
}

bool GDataFileDownload::Run::take(const char *data, qint64 size)
{
    if (size <= 0)
        return true;
    if (!m_decoder)
        return keep(data, size);
    bool kept = true;
    const bool decoded = m_decoder->decode(QByteArray::fromRawData(data, size), [this, &kept](const QByteArray &piece) {
        kept = keep(piece.constData(), piece.size());
        return kept;
    });
    if (!kept)
        return false;
    if (!decoded) {
        fail(QCURLErrorCannotDecodeContentData, QStringLiteral("The server's answer cannot be read: %1").arg(m_decoder->error()));
        return false;
    }
    return true;
}

bool GDataFileDownload::Run::keep(const char *data, qint64 size)
{
    if (m_received + size > m_limit) {
        fail(QCURLErrorDataLengthExceedsMaximum, QStringLiteral("The answer runs past the %1 bytes allowed").arg(m_limit), false);
        return false;
    }
    if (m_download.isCancelled())
        return false;
    if (m_file) {
        if (m_file->write(data, size) != size) {
            failWith(QCError(NSCocoaErrorDomain, 512,
                             {{NSLocalizedDescriptionKey,
                               QStringLiteral("The download cannot be saved at %1: %2").arg(m_settings.path, m_file->errorString())}}),
                     false);
            return false;
        }
        m_received += size;
        reportProgress(false);
        return true;
    }
    m_errorBody.append(data, size);
    m_received += size;
    return true;
}

void GDataFileDownload::Run::reportProgress(bool last)
{
    if (!last && m_progressTold.isValid() && m_progressTold.elapsed() < kProgressIntervalMsec)
        return;
    m_progressTold.start();
    const qint64 received = m_received;
    m_download.post([received](GDataFileDownload &download) {
        if (download.m_events.progress)
            download.m_events.progress(received);
    });
}

void GDataFileDownload::Run::end()
{
    if (m_decoder && m_decoder->started() && !m_decoder->finished()) {
        fail(QCURLErrorCannotDecodeContentData,
             QStringLiteral("The server's answer cannot be read: its %1 body was cut short").arg(QString::fromLatin1(m_decoder->encoding())));
        return;
    }
    if (m_download.isCancelled())
        return;
    if (m_file) {
        reportProgress(true);
        // The thread goes once this returns: the file is the network thread's now.
        if (QThread *receiverThread = m_download.m_receiver ? m_download.m_receiver->thread() : nullptr)
            m_file->moveToThread(receiverThread);
    }
    auto file = std::make_shared<std::unique_ptr<QSaveFile>>(std::move(m_file));
    const QByteArray body = m_errorBody;
    const qint64 received = m_received;
    m_download.post([file, body, received](GDataFileDownload &download) {
        if (download.m_events.ended)
            download.m_events.ended(file, body, received);
    });
}

#include "docs-service/DocsHttpServer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QQueue>

#include <optional>

namespace {
// A file body goes out a piece at a time, the next piece once the socket has
// less than `refillBelow` bytes left to send, so a large export costs about a
// megabyte of memory however large it is.
constexpr qint64 refillBelow = 1024 * 1024;
constexpr qint64 pieceSize = 256 * 1024;
const QString writerName = QStringLiteral("cordwyn-connection-writer");

QByteArray chunk(const QByteArray &part)
{
    return QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
}

bool isBodyless(const HttpReply &reply)
{
    return reply.status == 304 || reply.status == 204;
}

// Writes an answer whose body (if any) is in memory, all at once.
void writeWhole(QTcpSocket *socket, const HttpReply &reply, DocsHttpServer::Delivery delivery, bool closeAfter)
{
    if (delivery == DocsHttpServer::Delivery::DropMidBody) {
        HttpReply whole = reply;
        whole.chunked = false;
        socket->write(whole.serializedHead(true));
        if (!reply.omitBody)
            socket->write(reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    const bool bodyless = isBodyless(reply);
    socket->write(reply.serializedHead(!bodyless));
    if (reply.omitBody || bodyless) {
        // headers only
    } else if (reply.chunked) {
        for (qsizetype offset = 0; offset < reply.body.size(); offset += pieceSize)
            socket->write(chunk(reply.body.mid(offset, pieceSize)));
        socket->write("0\r\n\r\n");
    } else {
        socket->write(reply.body);
    }
    if (closeAfter)
        socket->disconnectFromHost();
}

// The answers of one connection, written in order. An answer with a file
// body is streamed as the socket drains; answers to later requests on the
// same connection wait behind it. A child of its socket: when the connection
// goes, the queue and the open file go with it.
class ConnectionWriter : public QObject {
public:
    struct Job {
        HttpReply reply;
        DocsHttpServer::Delivery delivery = DocsHttpServer::Delivery::Normal;
        bool closeAfter = false;
    };

    explicit ConnectionWriter(QTcpSocket *socket) : QObject(socket), m_socket(socket)
    {
        setObjectName(writerName);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { stop(); });
    }

    static ConnectionWriter *of(QTcpSocket *socket)
    {
        return static_cast<ConnectionWriter *>(socket->findChild<QObject *>(writerName, Qt::FindDirectChildrenOnly));
    }

    bool busy() const { return m_streaming || !m_queue.isEmpty(); }

    void add(Job job)
    {
        m_queue.enqueue(std::move(job));
        pump();
    }

private:
    void pump()
    {
        while (m_socket->state() == QAbstractSocket::ConnectedState) {
            if (!m_streaming) {
                if (m_queue.isEmpty())
                    return;
                const Job job = m_queue.dequeue();
                if (!job.reply.bodyFile || job.reply.omitBody || isBodyless(job.reply)) {
                    writeWhole(m_socket, job.reply, job.delivery, job.closeAfter);
                    continue;
                }
                begin(job);
                continue;
            }
            while (m_left > 0 && m_socket->bytesToWrite() < refillBelow) {
                const QByteArray piece = m_file.read(std::min(pieceSize, m_left));
                if (piece.isEmpty()) {
                    // The file shrank or cannot be read: the announced length
                    // cannot be kept, so the client must see a cut answer.
                    m_socket->abort();
                    stop();
                    return;
                }
                m_left -= piece.size();
                m_socket->write(m_chunked ? chunk(piece) : piece);
            }
            if (m_left > 0)
                return;  // more once the socket has drained (bytesWritten)
            if (m_chunked)
                m_socket->write("0\r\n\r\n");
            m_file.close();
            m_streaming = false;
            if (m_closeAfter) {
                m_queue.clear();
                m_socket->disconnectFromHost();
                return;
            }
        }
        stop();
    }

    // Opens the file, writes the head and sets up the body; a file that is
    // gone or too short is answered 500 instead, the head not being sent yet.
    void begin(const Job &job)
    {
        const HttpReply::FileRange &range = *job.reply.bodyFile;
        m_file.setFileName(range.path);
        if (range.offset < 0 || range.length < 0 || !m_file.open(QIODevice::ReadOnly)
            || m_file.size() < range.offset + range.length || !m_file.seek(range.offset)) {
            m_file.close();
            writeWhole(m_socket, HttpReply::error(500, QStringLiteral("Could not read the content")), job.delivery,
                       job.closeAfter);
            return;
        }
        const bool cut = job.delivery == DocsHttpServer::Delivery::DropMidBody;
        HttpReply head = job.reply;
        if (cut)
            head.chunked = false;
        m_socket->write(head.serializedHead(true));
        m_chunked = head.chunked;
        m_left = cut ? range.length / 2 : range.length;
        m_closeAfter = cut || job.closeAfter;
        m_streaming = true;
    }

    void stop()
    {
        m_queue.clear();
        m_file.close();
        m_streaming = false;
        m_left = 0;
    }

    QTcpSocket *m_socket;  // our parent: alive as long as we are
    QQueue<Job> m_queue;
    QFile m_file;
    qint64 m_left = 0;
    bool m_chunked = false;
    bool m_closeAfter = false;
    bool m_streaming = false;
};
} // namespace

DocsHttpServer::DocsHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler))
{
}

bool DocsHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    m_handler(DocsRequest::from(request), QPointer<QTcpSocket>(socket));
    return true;
}

void DocsHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Q_UNUSED(request);
    send(socket, HttpReply::error(404, QStringLiteral("Not found")), Delivery::Normal, false);
}

void DocsHttpServer::send(QTcpSocket *socket, const HttpReply &reply, Delivery delivery, bool closeAfter)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (delivery == Delivery::DropBeforeAnswer) {
        socket->abort();
        return;
    }
    ConnectionWriter *writer = ConnectionWriter::of(socket);
    const bool streamed = reply.bodyFile && !reply.omitBody && !isBodyless(reply);
    if (!streamed && !(writer && writer->busy())) {
        writeWhole(socket, reply, delivery, closeAfter);
        return;
    }
    if (!writer)
        writer = new ConnectionWriter(socket);
    writer->add({reply, delivery, closeAfter});
}

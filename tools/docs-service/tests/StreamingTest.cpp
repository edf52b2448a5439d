// Large content goes out of its file piece by piece; HEAD answers as GET without the body.
#include "ServiceFixture.h"

#include "docs-service/ContentExporter.h"
#include "docs-service/DocsItem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {
// Runs the event loop (service and client share the thread) until `done`.
bool spinUntilStreamed(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QTimer wake;  // WaitForMoreEvents must come back now and then to look at `done`
    wake.start(20);
    const QDeadlineTimer deadline(timeoutMs);
    // `done` is looked at before the deadline, so a condition that already holds answers true
    // without running the event loop.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Resident memory of this process, which holds both the service and the client. A line such as
// "VmRSS:   51200 kB" gives 51200: mid(6) cuts off the name, trimmed() the padding, and the first
// word is the number. The result is -1 where /proc or the line is missing, so callers check for a
// positive value first.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// How many descriptors of this process have `path` open.
int openDescriptors(const QString &path)
{
    // The links under /proc/self/fd show resolved paths, so the wanted path has to be resolved too
    // before the two are compared.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++count;
    return count;
}

// A client connection kept open across requests (HttpTestClient closes after one).
class Connection {
public:
    struct Answer {
        int status = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // True only when the answer ended where its framing said: after the head, at
        // Content-Length or at the zero chunk. A lost connection or a timeout leaves it false.
        bool complete = false;
        // Gives the first match, ignoring letter case as HTTP does for header names; a missing
        // header gives an empty value.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &pair : headers)
                if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                    return pair.second;
            return QByteArray();
        }
    };

    Connection(const QString &base, const QByteArray &authorization) : m_authorization(authorization)
    {
        const QUrl url(base);
        m_host = url.host().toUtf8() + ':' + QByteArray::number(url.port());
        m_socket.connectToHost(url.host(), quint16(url.port()));
        // The service runs in this same thread, so the wait has to keep the event loop turning. A
        // failure is not reported here; callers ask connected().
        spinUntilStreamed([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 20000);
    }

    QByteArray request(const QByteArray &method, const QString &path) const
    {
        // The zero Content-Length says that no body follows, so two requests can be joined in one
        // write and the second begins right after the first one's blank line.
        return method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: " + m_host + "\r\nAuthorization: " + m_authorization
            + "\r\nGData-Version: 3.0\r\nContent-Length: 0\r\n\r\n";
    }
    // The socket only queues the bytes; they go out while a later read runs the event loop.
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket &socket() { return m_socket; }

    // The head of the next answer; false when the connection closed first.
    bool readHead(Answer *answer)
    {
        // pull() may take in more than the head, such as the start of the body or of the next
        // answer. Whatever follows the blank line stays in m_buffer for the next call.
        spinUntilStreamed([this] { pull(); return m_buffer.contains("\r\n\r\n") || !connected(); }, 60000);
        pull();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Splitting at '\n' leaves a '\r' on the line ends, which the trimmed() calls below take
        // off.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        // "HTTP/1.1 200 OK" gives 200; a first line of another form gives 0.
        answer->status = statusLine.size() >= 2 && statusLine.first().startsWith("HTTP/") ? statusLine.at(1).toInt() : 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            // The line is cut at its first colon, so a value may hold further ones, as a URL does.
            // Lines without a name before the colon are dropped.
            if (colon > 0)
                answer->headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
        }
        m_buffer.remove(0, end + 4);
        return true;
    }

    // The next whole answer; `head`: it answers a HEAD, so no body follows.
    Answer read(bool head = false)
    {
        Answer answer;
        if (!readHead(&answer))
            return answer;
        // These answers end with their head, whatever Content-Length says. Waiting for a body here
        // would run into the timeout or eat the next answer.
        if (head || answer.status == 304 || answer.status == 204) {
            answer.complete = true;
            return answer;
        }
        if (answer.header("Transfer-Encoding").toLower() == "chunked") {
            while (true) {
                spinUntilStreamed([this] { pull(); return m_buffer.contains("\r\n") || !connected(); }, 60000);
                const qsizetype lineEnd = m_buffer.indexOf("\r\n");
                if (lineEnd < 0)
                    return answer;
                bool ok = false;
                // Chunk sizes are hexadecimal: "1000" stands for 4096 bytes. A line that does not
                // parse as a number ends the read as incomplete.
                const qint64 size = m_buffer.left(lineEnd).toLongLong(&ok, 16);
                if (!ok)
                    return answer;
                // A chunk takes up its size line with the line break, the data, and a closing line
                // break. For "5\r\nhello\r\n" lineEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes must be
                // there.
                spinUntilStreamed([&] { pull(); return m_buffer.size() >= lineEnd + 2 + size + 2 || !connected(); }, 60000);
                pull();
                if (m_buffer.size() < lineEnd + 2 + size + 2)
                    return answer;
                answer.body += m_buffer.mid(lineEnd + 2, size);
                m_buffer.remove(0, lineEnd + 2 + size + 2);
                // The last chunk is "0\r\n\r\n": with lineEnd 1 and size 0 the removal above took
                // exactly its five bytes, and m_buffer now begins with the next answer.
                if (size == 0) {
                    answer.complete = true;
                    return answer;
                }
            }
        }
        // A missing header counts as 0, which gives an empty body and a complete answer at once.
        const qint64 length = answer.header("Content-Length").toLongLong();
        spinUntilStreamed([&] { pull(); return m_buffer.size() >= length || !connected(); }, 60000);
        pull();
        // No more than `length` bytes are taken, so the head of a pipelined next answer stays in
        // the buffer.
        answer.body = m_buffer.left(length);
        m_buffer.remove(0, answer.body.size());
        answer.complete = answer.body.size() == length;
        return answer;
    }

    // Takes `length` body bytes as they come without keeping them: `seen` gets
    // each piece with its offset. Answers how many arrived.
    qint64 drain(qint64 length, const std::function<void(qint64, const QByteArray &)> &seen)
    {
        qint64 received = 0;
        // Passed as the `done` condition below, so the receiving itself happens here: at each
        // look, whatever has arrived goes to `seen` and is dropped.
        auto take = [&] {
            pull();
            // Capped at what is still wanted, so bytes of a following answer are left in the
            // buffer.
            const QByteArray piece = m_buffer.left(length - received);
            m_buffer.remove(0, piece.size());
            if (!piece.isEmpty())
                seen(received, piece);
            received += piece.size();
            // Ends early when the peer has closed and the socket is empty. That case and a timeout
            // both show as a count below `length`.
            return received >= length || (!connected() && m_socket.bytesAvailable() == 0);
        };
        spinUntilStreamed(take);
        return received;
    }

    // Pulls first, so bytes still waiting in the socket are counted as well.
    qsizetype buffered() { pull(); return m_buffer.size(); }

private:
    void pull() { m_buffer += m_socket.readAll(); }

    QTcpSocket m_socket;
    QByteArray m_host;
    QByteArray m_authorization;
    // Shared by readHead(), read() and drain(): each takes its part off the front and leaves the
    // rest for the next call, so the calls must follow the order of the answers.
    QByteArray m_buffer;
};

// Repeatable pseudo-random bytes: the same size and seed give the same content, so a misplaced or
// repeated piece shows up in a comparison. The xorshift steps turn a state of 0 into 0 for good,
// so the start value must not be 0; seed 1 starts from 2463534243.
QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}
} // namespace

class StreamingTest : public ServiceFixture {
protected:
    QByteArray authorization() const { return "GoogleLogin auth=" + token.toUtf8(); }
    // Everything after the first colon: "file:abc" gives "abc".
    static QString keyOf(const QString &resourceId) { return resourceId.section(QLatin1Char(':'), 1); }
    QString fileExport(const QString &resourceId) const
    {
        return QStringLiteral("/feeds/download/file/Export?id=") + keyOf(resourceId);
    }

    // A file item whose content is a sparse file of `size` bytes with `regions` (offset, bytes) written in.
    QString addSparseFile(qint64 size, const QList<QPair<qint64, QByteArray>> &regions, QString *contentPath)
    {
        const QString source = service.store().dataDir() + QStringLiteral("/sparse-source");
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing data. Parts that are never written read as zeros and,
        // where the file system supports it, take up no disk space.
        EXPECT_TRUE(file.resize(size));
        for (const auto &region : regions) {
            EXPECT_TRUE(file.seek(region.first));
            EXPECT_EQ(file.write(region.second), region.second.size());
        }
        // Closing flushes the buffered writes before the store takes the file over by its path.
        file.close();
        // The item starts out with one byte, and its content is exchanged below, so the large
        // content need not be built as a byte array.
        const QString id = service.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), "x");
        DocsItem *item = service.item(email, id);
        // ASSERT_ macros work only in functions returning void. Hence the EXPECT with a return of
        // its own; the callers then assert that the id is not empty.
        EXPECT_NE(item, nullptr);
        if (!item)
            return QString();
        item->content = service.store().adoptFile(source, size, QStringLiteral("application/octet-stream"));
        *contentPath = item->content.filePath;
        EXPECT_FALSE(contentPath->isEmpty());
        return id;
    }
};

TEST_F(StreamingTest, GigabyteExportIsStreamedWithoutHoldingItInMemory)
{
    constexpr qint64 size = 1024LL * 1024 * 1024;
    // Only the start, the middle and the end are compared. The middle region begins at 536869912,
    // 1000 bytes before the half, and runs 69000 bytes past it.
    const QList<QPair<qint64, QByteArray>> regions = {
        {0, pattern(4096, 1)},
        {size / 2 - 1000, pattern(70000, 2)},  // across piece boundaries
        {size - 5000, pattern(5000, 3)},
    };
    QString path;
    const QString id = addSparseFile(size, regions, &path);
    ASSERT_FALSE(id.isEmpty());

    Connection connection(base, authorization());
    ASSERT_TRUE(connection.connected());
    // Taken once the file and the connection exist, so that the growth measured is that of sending
    // and receiving.
    const qint64 before = residentKiB();
    ASSERT_GT(before, 0);
    qint64 peak = before;
    connection.send(connection.request("GET", fileExport(id)));
    Connection::Answer answer;
    ASSERT_TRUE(connection.readHead(&answer));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Length").toLongLong(), size);
    EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(answer.header("Content-Disposition"), "attachment; filename=\"big.bin\"");

    QList<QByteArray> seenRegions(regions.size());
    qint64 sinceSample = 0;
    bool openWhileSending = false;
    const qint64 received = connection.drain(size, [&](qint64 offset, const QByteArray &piece) {
        for (qsizetype r = 0; r < regions.size(); ++r) {
            // The overlap of piece and region in file offsets; subtracting `offset` turns it into
            // a position within the piece. A piece of 10000 bytes at offset 0 shares bytes 0 to
            // 4096 with the first region. Pieces arrive in order, so appending rebuilds a region
            // that was split over several of them.
            const qint64 first = std::max(offset, regions.at(r).first);
            const qint64 last = std::min(offset + piece.size(), regions.at(r).first + regions.at(r).second.size());
            if (first < last)
                seenRegions[r] += piece.mid(first - offset, last - first);
        }
        sinceSample += piece.size();
        // Sampling once per 16 MiB, at most 64 times for the whole gigabyte, keeps the /proc reads
        // from slowing the transfer.
        if (sinceSample >= 16 * 1024 * 1024) {
            sinceSample = 0;
            peak = std::max(peak, residentKiB());
            openWhileSending = openWhileSending || openDescriptors(path) > 0;
        }
    });
    EXPECT_EQ(received, size);
    for (qsizetype r = 0; r < regions.size(); ++r)
        EXPECT_EQ(seenRegions.at(r), regions.at(r).second) << "region " << r;
    // Both sides are in KiB, so the limit is 64 MiB, a sixteenth of the content: a copy of the
    // whole body on either side would go beyond it.
    EXPECT_LT(peak - before, 64 * 1024) << "resident memory grew by " << (peak - before) << " KiB";
    // Backs up the next check: without it, a count of 0 could also mean that the path never
    // matched a descriptor.
    EXPECT_TRUE(openWhileSending);
    EXPECT_TRUE(spinUntilStreamed([&] { return openDescriptors(path) == 0; }, 20000)) << "the content file stays open";

    // The same connection answers the next request.
    connection.send(connection.request("GET", QStringLiteral("/feeds/default/private/full")));
    const Connection::Answer next = connection.read();
    EXPECT_EQ(next.status, 200);
    EXPECT_TRUE(next.complete);
    EXPECT_TRUE(next.body.contains("<feed"));
}

TEST_F(StreamingTest, ClientLeavingMidStreamStopsTheStream)
{
    QString path;
    const QString id = addSparseFile(256LL * 1024 * 1024, {{0, pattern(1000, 4)}}, &path);
    ASSERT_FALSE(id.isEmpty());
    {
        Connection connection(base, authorization());
        connection.send(connection.request("GET", fileExport(id)));
        Connection::Answer answer;
        ASSERT_TRUE(connection.readHead(&answer));
        EXPECT_EQ(answer.status, 200);
        qint64 taken = 0;
        // Reads past m_buffer straight from the socket, as only the amount matters. 4 MiB out of
        // 256 MiB leaves the stream well under way when the client goes.
        ASSERT_TRUE(spinUntilStreamed([&] { taken += connection.socket().readAll().size(); return taken >= 4 * 1024 * 1024; }));
        EXPECT_EQ(openDescriptors(path), 1);
        // abort() closes at once, without the orderly end that disconnectFromHost() would wait
        // for.
        connection.socket().abort();
    }
    // The service notices the loss only in a later turn of the event loop, so the descriptor is
    // waited for and not checked once.
    EXPECT_TRUE(spinUntilStreamed([&] { return openDescriptors(path) == 0; }, 30000)) << "the content file stays open";

    const auto feed = client->get(QStringLiteral("/feeds/default/private/full"));
    EXPECT_EQ(feed.status, 200);
    const auto small = client->get(fileExport(service.addFile(email, QStringLiteral("s.bin"),
                                                              QStringLiteral("application/octet-stream"), "small")));
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.body, "small");
}

TEST_F(StreamingTest, KeepAliveAndPipelinedRequestsAfterStreamedAnswers)
{
    // 3145745 bytes: the odd 17 make the last piece a partial one for any even piece size.
    const QByteArray bytes = pattern(3 * 1024 * 1024 + 17, 5);
    const QString id = service.addFile(email, QStringLiteral("mid.bin"), QStringLiteral("application/octet-stream"), bytes);
    // Makes sure that the content lives in a file; otherwise the test would pass without touching
    // the path it is meant for.
    ASSERT_FALSE(service.item(email, id)->content.filePath.isEmpty());

    Connection connection(base, authorization());
    connection.send(connection.request("GET", fileExport(id)));
    const Connection::Answer first = connection.read();
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.complete);
    EXPECT_EQ(first.body, bytes);

    // Two requests in one write: the second answer waits for the whole first one.
    connection.send(connection.request("GET", fileExport(id))
                    + connection.request("GET", QStringLiteral("/feeds/default/private/full")));
    const Connection::Answer streamed = connection.read();
    const Connection::Answer feed = connection.read();
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(streamed.body, bytes);
    EXPECT_EQ(feed.status, 200);
    EXPECT_TRUE(feed.complete);
    EXPECT_TRUE(feed.body.contains("<feed"));
    EXPECT_TRUE(connection.connected());
}

TEST_F(StreamingTest, FaultModesApplyToFileBodies)
{
    const QByteArray bytes = pattern(2 * 1024 * 1024 + 1, 6);
    const QString id = service.addFile(email, QStringLiteral("f.pdf"), QStringLiteral("application/pdf"), bytes);
    ASSERT_FALSE(service.item(email, id)->content.filePath.isEmpty());

    // Strikes one answer: the exports further down arrive whole although nothing resets it.
    service.faults().setDropMidBody(QStringLiteral("export"));
    const auto cut = client->get(fileExport(id));
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.header("Content-Length").toLongLong(), bytes.size());
    EXPECT_FALSE(cut.complete);
    // Half of 2097153 rounds down to 1048576, so exactly that many bytes must arrive before the
    // cut, while the head still announces the full length.
    EXPECT_EQ(cut.body, bytes.left(bytes.size() / 2));

    service.faults().setChunkedExports(true);
    const auto chunked = client->get(fileExport(id));
    EXPECT_EQ(chunked.status, 200);
    EXPECT_TRUE(chunked.chunked);
    EXPECT_TRUE(chunked.header("Content-Length").isEmpty());
    EXPECT_TRUE(chunked.complete);
    EXPECT_EQ(chunked.body, bytes);
    EXPECT_EQ(chunked.header("Content-Type"), "application/pdf");

    service.faults().setDropBeforeAnswer(QStringLiteral("export"));
    // Dropped before any head, which the client reports as status 0. The next request gets the
    // whole body, so this fault too is used up by one answer.
    EXPECT_EQ(client->get(fileExport(id)).status, 0);
    EXPECT_EQ(client->get(fileExport(id)).body, bytes);
}

TEST_F(StreamingTest, MissingContentFileIsAnErrorNotAnEmptyExport)
{
    const QString id = service.addFile(email, QStringLiteral("gone.bin"), QStringLiteral("application/octet-stream"),
                                       pattern(300 * 1024, 7));
    const QString path = service.item(email, id)->content.filePath;
    ASSERT_FALSE(path.isEmpty());
    // The item keeps pointing at the path, so the export meets the loss only when it needs the
    // file.
    ASSERT_TRUE(QFile::remove(path));
    const auto response = client->get(fileExport(id));
    EXPECT_EQ(response.status, 500);
    // The failure has to be known before the head goes out, since a status of 200 could not be
    // taken back. The error must therefore carry nothing of the download's head.
    EXPECT_TRUE(response.header("Content-Disposition").isEmpty());
    EXPECT_EQ(client->get(QStringLiteral("/feeds/default/private/full")).status, 200);
}

TEST_F(StreamingTest, LargeConvertedItemsExportAsFromTheirWholeContent)
{
    QByteArray html = "<html><head><title>Long</title></head><body>";
    QByteArray csv;
    QByteArray slides;
    // The first 40 items carry 3000 letters each, 120000 bytes together; the other 11960 short
    // ones bring each content past the 256 KiB asserted below.
    for (int i = 0; i < 12000; ++i) {
        // Long first lines: the lines a pdf shows reach beyond the first 64 KiB.
        const QByteArray tail = i < 40 ? QByteArray(3000, 'w') : QByteArray("more words");
        html += "<p>Paragraph " + QByteArray::number(i) + " &amp; " + tail + "</p>";
        csv += "row " + QByteArray::number(i) + ",\"a, b\"," + tail + "\n";
        slides += "Slide text " + QByteArray::number(i) + ' ' + tail + "\n\n";
    }
    html += "</body></html>";
    struct Case {
        DocsService::Kind kind;
        const char *group;
        QByteArray content;
        QString storedFormat;  // exported byte for byte, empty when none
    };
    const QList<Case> cases = {
        {DocsService::Document, "documents", html, QStringLiteral("html")},
        {DocsService::Spreadsheet, "spreadsheets", csv, QStringLiteral("csv")},
        {DocsService::Presentation, "presentations", slides, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        ASSERT_GT(c.content.size(), 256 * 1024);
        const QString id = service.addDocument(email, c.kind, QStringLiteral("Long"), c.content);
        const DocsItem *item = service.item(email, id);
        ASSERT_FALSE(item->content.filePath.isEmpty());
        const QString url = QStringLiteral("/feeds/download/%1/Export?id=%2&exportFormat=").arg(QLatin1String(c.group), keyOf(id));
        if (!c.storedFormat.isEmpty()) {
            const auto stored = client->get(url + c.storedFormat);
            EXPECT_EQ(stored.status, 200);
            EXPECT_EQ(stored.body, c.content);
        }
        // A pdf reads only the beginning it shows; it is the pdf of the whole content.
        const auto pdf = client->get(url + QStringLiteral("pdf"));
        EXPECT_EQ(pdf.status, 200);
        EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
        // The expected bytes come from the same exporter, given the full content here. The check
        // is thus that the service's way of reading makes no difference, not what the pdf looks
        // like.
        EXPECT_EQ(pdf.body, ContentExporter::exportAs(*item, c.content, QStringLiteral("pdf")).bytes);
        const auto html = client->get(url + QStringLiteral("html"));
        EXPECT_EQ(html.body, ContentExporter::exportAs(*item, c.content, QStringLiteral("html")).bytes);
    }
}

TEST_F(StreamingTest, HeadAnswersAsGetWithoutBody)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Head doc"),
                                            "<html><body><p>hello</p></body></html>");
    const QString pdf = service.addFile(email, QStringLiteral("h.pdf"), QStringLiteral("application/pdf"), pattern(600 * 1024, 8));
    // request() takes a path, so the base is cut off the front of the full URL.
    const QString entry = entryUrl(doc).mid(base.size());
    struct Case {
        const char *name;
        QString path;
        int status;
    };
    const QList<Case> cases = {
        {"feed", QStringLiteral("/feeds/default/private/full"), 200},
        {"entry", entry, 200},
        {"streamed export", fileExport(pdf), 200},
        {"converted export", QStringLiteral("/feeds/download/documents/Export?id=%1&exportFormat=txt").arg(keyOf(doc)), 200},
        {"missing entry", QStringLiteral("/feeds/default/private/full/document%3Anothere"), 404},
    };
    // One connection serves all cases, so a stray body after a HEAD would be taken for the next
    // answer and break it.
    Connection connection(base, authorization());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connection.send(connection.request("GET", c.path));
        const Connection::Answer get = connection.read();
        EXPECT_EQ(get.status, c.status);
        EXPECT_TRUE(get.complete);
        EXPECT_FALSE(get.body.isEmpty());
        connection.send(connection.request("HEAD", c.path));
        // The head announces the length of the GET body, so a plain read() would wait for bytes
        // that do not come.
        const Connection::Answer head = connection.read(true);
        EXPECT_EQ(head.status, c.status);
        // Names, values and order must all agree, so a header whose value changes from one request
        // to the next would fail here.
        EXPECT_EQ(head.headers, get.headers);
        EXPECT_EQ(head.header("Content-Length").toLongLong(), get.body.size());
        // No body follows: the next answer starts right after the head.
        connection.send(connection.request("GET", entry));
        const Connection::Answer after = connection.read();
        EXPECT_EQ(after.status, 200);
        EXPECT_TRUE(after.body.contains("Head doc"));
        EXPECT_EQ(connection.buffered(), 0);
    }
    EXPECT_TRUE(connection.connected());
    const auto requests = service.requests();
    qsizetype heads = 0;
    for (const auto &request : requests)
        heads += request.method == "HEAD" ? 1 : 0;
    // Counted from the service's own record: one HEAD for each case, five in all, must have
    // arrived as such.
    EXPECT_EQ(heads, cases.size());
}

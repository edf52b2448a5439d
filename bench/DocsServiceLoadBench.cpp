// The cordwyn-docs-service program under load with an account of 100,000
// items (CORDWYN_BENCH_ITEMS sets another size), once with its data directory
// (--data) and once holding everything in memory, in the same run.
//
// Set-up (never timed): the program fills a fresh data directory with a
// generated account (--sample) and is stopped with SIGTERM. Then it is
// started again on that directory, and the time from the spawn to its
// "listening" line is the start-up. Every address is 127.0.0.1.
//
// The load: 50 client threads, each with its own keep-alive connection,
// run a fixed seeded mix for 10 s (CORDWYN_BENCH_SECONDS sets another
// length): 40% the first page of 100 of the whole account or of a folder,
// 25% GET of one entry, 15% PUT of a new title with the entry's ETag as
// If-Match, 10% star, unstar or hide (a PUT of the labels), 5% a new small
// document or folder, 5% a delete (a client's own new item for good, else a
// writable item of the sample: to the trash, or out of the account when it
// is shared with it). The ETags the clients learn are shared,
// so concurrent edits of one entry end in 412 (or 409): these are counted
// as "conflicts", not as failures.
//
// Counters of DocsServiceLoad/durable:
//   startup_s        spawn to the listening line on the filled directory
//   rss_mb, peak_mb  VmRSS and VmHWM of the service after start-up;
//   rss_load_mb, peak_load_mb  the same after the listing and the load
//   listing_s, listing_items   every page of max-results=1000 (folders and
//                    hidden items shown), following next links
//   requests_per_s, p50_ms, p99_ms, max_ms   the load (latencies of single
//                    requests as a client sees them)
//   ok, conflicts, errors   2xx answers; 409 and 412; 5xx and connection
//                    failures (no answer). http_<status> counts every status
//                    but 200 and 201, e.g. http_404: a GET or PUT of an item
//                    shared with the account that another client's delete
//                    took out of the account
//   page_requests, entry_gets, title_puts, label_puts, creates, deletes
//                    how many requests of each kind of the mix the clients
//                    made (requests is their sum; requests_per_s is it over
//                    the load's wall time)
//   listing_pages    pages the listing fetched; listing_items_per_s is
//                    listing_items over listing_s
//   vs_memory        requests_per_s over that of the same mix against the
//                    same program without --data (memory_requests_per_s,
//                    memory_p99_ms). DocsServiceLoad/memory reports that run alone.
// The benchmark's own time is the load's wall time (manual time).
#include "BenchFigures.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <numeric>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef CORDWYN_DOCS_SERVICE_EXECUTABLE
#error "CORDWYN_DOCS_SERVICE_EXECUTABLE must name the cordwyn-docs-service program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The number also sizes the tallies and the start barrier in runLoad, so a change here reaches all
// of them.
constexpr int kClients = 50;
// Allowed for the starts that pass --sample, so it covers making the account as well; a start on a
// filled directory gets kStartTimeoutSec.
constexpr int kFillTimeoutSec = 300;
constexpr int kStartTimeoutSec = 120;
constexpr int kStopTimeoutSec = 120;
// Limits one blocking socket call, not a whole exchange: a reply that keeps arriving in pieces may
// take longer.
constexpr int kSocketTimeoutSec = 30;
const QByteArray kUser = "bench";
const QByteArray kPassword = "bench-pw";

int itemCount() { return BenchFigures::environmentNumber("CORDWYN_BENCH_ITEMS", 100000); }
int loadSeconds() { return BenchFigures::environmentNumber("CORDWYN_BENCH_SECONDS", 10); }

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ------------------------------------------------------------ the service process

// One run of the program: its standard output is read on a thread of its own
// (so the program never blocks on a full pipe), its standard error goes to a
// file. The program is killed if the bench goes away first.
class ServiceProcess {
public:
    ServiceProcess() = default;
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;
    // Cleans up when a caller leaves early, as after a failed start or sign-in. The kill comes
    // before the join because the reader returns only at the end of the pipe, once the program
    // holding the write end is gone. After a successful stop, m_pid is -1 and the thread is
    // joined, so nothing is left to do.
    ~ServiceProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    // Spawns the program with `arguments` and waits for its listening line.
    bool start(const QStringList &arguments, const QString &errorFile, int timeoutSec, QString *error)
    {
        // argv holds raw pointers into these arrays, so the store is filled completely first and
        // has to live until the fork. Both are built before the fork because the child must not
        // allocate.
        std::vector<QByteArray> argStore{QByteArray(CORDWYN_DOCS_SERVICE_EXECUTABLE)};
        for (const QString &argument : arguments)
            argStore.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &argument : argStore)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        int out[2];
        // The close-on-exec flag shuts both pipe ends in the program at exec; the copies made by
        // dup2 lack the flag, so just standard output and standard error stay open there.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // A failed open is tolerated: the program then keeps the bench's own standard error. The
        // file is truncated at each start, so after a restart with the same name it holds the
        // later run only.
        const int err = ::open(QFile::encodeName(errorFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_errorFile = errorFile;
        const pid_t parent = ::getpid();
        // Taken before the fork, so the start-up time includes creating the process and loading
        // the program.
        m_spawned = Clock::now();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls from here to exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers only a parent that dies after the prctl call. If the bench
            // ended between the fork and that call, the child already has another parent and would
            // get no signal, so it leaves here.
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(out[1], STDOUT_FILENO);
            if (err >= 0)
                ::dup2(err, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (err >= 0)
            ::close(err);
        if (m_pid < 0) {
            ::close(out[0]);
            *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // The bench's copy of the write end is closed by now; left open, it would keep read from
        // ever reporting the end of the output, and the join in stop would hang. From here on the
        // reader owns the read end and closes it.
        const int readEnd = out[0];
        m_reader = std::thread([this, readEnd] { readOutput(readEnd); });

        // The callers pass port 0, so the real port is known from this line alone. Text such as
        // ":40123 (account bench)" gives 40123 as the first group and bench as the second.
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+) \\(account ([^)]+)\\)"));
        std::unique_lock lock(m_mutex);
        // The reader notifies after each read, and the condition is checked again under the lock.
        // Testing m_closed ends the wait at once when the program exits early, instead of sitting
        // out the whole time limit.
        const bool seen = m_changed.wait_for(lock, std::chrono::seconds(timeoutSec), [this] {
            return m_closed || listening.match(QString::fromUtf8(m_output)).hasMatch();
        });
        const auto match = listening.match(QString::fromUtf8(m_output));
        // seen without a match means the output was closed, so the program ended; not seen means
        // the time ran out. The process is not killed here: the destructor does that when the
        // caller drops the object.
        if (!seen || !match.hasMatch()) {
            *error = QStringLiteral("the document service did not start (%1): %2")
                         .arg(seen ? QStringLiteral("it ended") : QStringLiteral("timed out"), errorTail());
            return false;
        }
        m_startup = m_listeningAt - m_spawned;
        m_port = quint16(match.captured(1).toUInt());
        m_email = match.captured(2).toUtf8();
        return true;
    }

    // SIGTERM, then the wait for a clean exit (the program saves on its way out).
    bool stop(QString *error)
    {
        // Nothing is running: the program was not started or has been stopped already, which
        // counts as success.
        if (m_pid <= 0)
            return true;
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(kStopTimeoutSec);
        int status = 0;
        pid_t done = 0;
        // waitpid has no time limit of its own, so it is polled: 0 means still running, the pid
        // means ended and reaped.
        while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // SIGKILL cannot be ignored, so the blocking waitpid that follows does return. The reader
        // thread is left for the destructor to join.
        if (done != m_pid) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            *error = QStringLiteral("the document service did not stop within %1 s").arg(kStopTimeoutSec);
            return false;
        }
        // The pid is reaped and the system may give it to another process, so it is forgotten
        // here; otherwise the destructor could kill a stranger.
        m_pid = -1;
        if (m_reader.joinable())
            m_reader.join();
        // Death by a signal fails here just as a non-zero exit code does. The message shows the
        // raw wait status, so an exit code of 1 reads as 256.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            *error = QStringLiteral("the document service ended badly (status %1): %2").arg(status).arg(errorTail());
            return false;
        }
        return true;
    }

    quint16 port() const { return m_port; }
    QByteArray email() const { return m_email; }
    double startupSeconds() const { return std::chrono::duration<double>(m_startup).count(); }

    // A field of /proc/<pid>/status in megabytes (VmRSS, VmHWM); -1 when unknown.
    double statusMegabytes(const QByteArray &field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
        // After stop there is no pid to ask about, so callers must read the memory figures while
        // the service still runs.
        if (m_pid <= 0 || !status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The colon makes the whole field name match. The file counts in kB: "VmRSS: 204800
            // kB" is cut to "204800 kB", then to 204800, and gives 200.
            if (line.startsWith(field + ':'))
                return double(line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
        }
        return -1;
    }

private:
    // Runs on m_reader until the pipe ends. The read blocks outside the lock, so start can look at
    // the output in the meantime.
    void readOutput(int fd)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            std::lock_guard lock(m_mutex);
            // The end of the pipe and a read error are treated alike: m_closed is set and a
            // waiting start is woken.
            if (got <= 0) {
                m_closed = true;
                m_changed.notify_all();
                break;
            }
            m_output.append(buffer, got);
            const qsizetype said = m_output.indexOf("listening on ");
            // A read may end in the middle of the line, so its newline is awaited. The default
            // time point stands for "not seen yet", which keeps later output from moving the time.
            if (said >= 0 && m_output.indexOf('\n', said) > 0 && m_listeningAt == Clock::time_point())
                m_listeningAt = Clock::now();
            m_changed.notify_all();
        }
        ::close(fd);
    }

    // start calls this with m_mutex held, so it must not take that lock. It needs none, since the
    // text comes from the file and not from m_output.
    QString errorTail() const
    {
        QFile file(m_errorFile);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray all = file.readAll();
        return QString::fromUtf8(all.right(2000)).trimmed();
    }

    pid_t m_pid = -1;
    std::thread m_reader;
    // Guards m_output, m_closed and m_listeningAt, the members the reader thread writes while
    // start waits on them.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_output;
    // Neither this nor m_output is reset by start, so an object serves one run; a restart takes a
    // new object.
    bool m_closed = false;
    QString m_errorFile;
    Clock::time_point m_spawned;
    Clock::time_point m_listeningAt;
    Clock::duration m_startup{};
    quint16 m_port = 0;
    QByteArray m_email;
};

// ------------------------------------------------------------ HTTP over one keep-alive connection

struct Reply {
    int status = 0;  // 0: no answer (connection refused, dropped or timed out)
    // Kept as the header has it, quotes included, so it can go back unchanged as If-Match.
    QByteArray etag;
    QByteArray body;
};

// A blocking HTTP/1.1 client on one loopback connection, opened again when
// the service closes it.
class Connection {
public:
    Connection(quint16 port, QByteArray authorization) : m_port(port), m_authorization(std::move(authorization)) {}
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() { close(); }

    bool open()
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        // Without this the kernel may hold back a small segment until earlier data is
        // acknowledged, and that wait would show up in the latencies.
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A call that runs out of time returns an error, which fill and writeAll report as a
        // failed exchange. On Linux the send limit also bounds connect.
        timeval timeout{kSocketTimeoutSec, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            close();
            return false;
        }
        return true;
    }

    // The buffer goes with the socket: bytes left from the old connection would otherwise be read
    // as the start of the next reply. Calling it again is harmless, as m_fd is then -1.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_buffer.clear();
    }

    // Does one exchange, opening the connection first if needed. A failure closes the connection
    // and gives status 0 without a second try, so a PUT or POST is not sent twice and the load
    // counts the failure once; the next call connects afresh.
    Reply send(const QByteArray &method, const QByteArray &target, const QByteArray &body = QByteArray(),
               const QByteArray &ifMatch = QByteArray(), const QByteArray &contentType = "application/atom+xml")
    {
        if (m_fd < 0 && !open())
            return {};
        QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
                             + "\r\nGData-Version: 3.0\r\n";
        if (!m_authorization.isEmpty())
            request += "Authorization: " + m_authorization + "\r\n";
        if (!ifMatch.isEmpty())
            request += "If-Match: " + ifMatch + "\r\n";
        if (!body.isEmpty())
            request += "Content-Type: " + contentType + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (!writeAll(request)) {
            close();
            return {};
        }
        Reply reply;
        if (!readReply(method == "HEAD", &reply)) {
            close();
            return {};
        }
        return reply;
    }

private:
    bool writeAll(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // The kernel may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // write to a closed connection into an error; the default SIGPIPE would end the whole
            // bench.
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // More bytes into the buffer; false at the end of the connection or on a time-out.
    bool fill()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_buffer.append(chunk, n);
            return true;
        }
    }

    // Reads one head, then the body in one of four ways: none, chunked, counted by Content-Length,
    // or up to the end of the connection. Bytes read past the end of a reply stay in m_buffer for
    // the next one.
    bool readReply(bool headOnly, Reply *reply)
    {
        qsizetype headEnd;
        while ((headEnd = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill())
                return false;
        }
        // Splitting at the newline leaves a carriage return on each line; the trimming below takes
        // it off.
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        m_buffer.remove(0, headEnd + 4);
        // "HTTP/1.1 200 OK" splits into the version, 200 and the reason. A missing or non-numeric
        // second part makes the reply a failure.
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        reply->status = statusLine.value(1).toInt(&ok);
        if (!ok)
            return false;
        qint64 length = -1;
        bool chunked = false;
        // HTTP/1.0 closes after a reply unless the Connection header says keep-alive, and HTTP/1.1
        // stays open unless it says close. Any other value of that header keeps the version's
        // default.
        bool closeAfter = statusLine.value(0) == "HTTP/1.0";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            // Header names are compared in lower case because HTTP ignores their case. The line is
            // cut at its first colon, so colons within the value survive.
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "etag")
                reply->etag = value;
            else if (name == "transfer-encoding")
                chunked = value.toLower().contains("chunked");
            else if (name == "connection")
                closeAfter = value.toLower() == "close" ? true : value.toLower() == "keep-alive" ? false : closeAfter;
        }
        // Such replies have no body even when they carry a Content-Length; waiting for one would
        // block until the socket times out.
        const bool bodyless = headOnly || reply->status == 204 || reply->status == 304 || reply->status / 100 == 1;
        if (bodyless) {
        } else if (chunked) {
            // Tested before the length because HTTP gives chunked coding precedence when both
            // headers are present.
            if (!readChunked(&reply->body))
                return false;
        } else if (length >= 0) {
            // The read that brought the head may have brought some or all of the body too, so more
            // is fetched only while the buffer is short.
            while (m_buffer.size() < length) {
                if (!fill())
                    return false;
            }
            reply->body = m_buffer.left(length);
            m_buffer.remove(0, length);
        } else {
            // With neither a length nor chunks, the end of the connection marks the end of the
            // body, so the socket cannot be used again.
            while (fill()) {
            }
            reply->body = m_buffer;
            closeAfter = true;
        }
        if (closeAfter)
            close();
        return true;
    }

    // A chunk is a line with its size in hexadecimal, the data and a line end. For "1a;x=1" the
    // part before the semicolon gives 26; the loop waits for 28 bytes, appends 26 and removes 28.
    bool readChunked(QByteArray *body)
    {
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = m_buffer.indexOf("\r\n")) < 0) {
                if (!fill())
                    return false;
            }
            bool ok = false;
            const qint64 size = m_buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            m_buffer.remove(0, lineEnd + 2);
            while (m_buffer.size() < size + 2) {
                if (!fill())
                    return false;
            }
            // A chunk of size 0 ends the body. Once its closing line end is removed, the buffer
            // starts at the next reply.
            if (size == 0) {
                m_buffer.remove(0, 2);
                return true;
            }
            body->append(m_buffer.left(size));
            m_buffer.remove(0, size + 2);
        }
    }

    quint16 m_port;
    QByteArray m_authorization;
    int m_fd = -1;
    QByteArray m_buffer;
};

// ClientLogin: the Authorization value for the documents service.
QByteArray signIn(quint16 port, const QByteArray &email, QString *error)
{
    // A connection of its own without an Authorization header, as there is no token yet; it closes
    // on return.
    Connection connection(port, QByteArray());
    // The address is percent-encoded because the body is a form: its @ becomes %40, and a plain &
    // would start a new field.
    const Reply reply = connection.send("POST", "/accounts/ClientLogin",
                                        "accountType=HOSTED&Email=" + email.toPercentEncoding() + "&Passwd=" + kPassword
                                            + "&service=writely&source=cordwyn-bench",
                                        QByteArray(), "application/x-www-form-urlencoded");
    // The answer is read as lines of name=value, of which only the Auth line matters. Without one
    // the result is empty, which callers take as failure, and the error carries the status and at
    // most 200 bytes of the body.
    for (const QByteArray &line : reply.body.split('\n')) {
        if (line.startsWith("Auth="))
            return "GoogleLogin auth=" + line.mid(5).trimmed();
    }
    *error = QStringLiteral("the sign-in answered %1: %2").arg(reply.status).arg(QString::fromUtf8(reply.body.left(200)));
    return QByteArray();
}

// ------------------------------------------------------------ the items the clients work on

const QByteArray kFeed = "/feeds/default/private/full";

// Gives the text between the first opening mark and the closing mark after it. For "[abc]" with
// the two brackets, the opening is at 0 and the closing at 4, so 3 characters from position 1 are
// returned. A missing mark gives an empty result, which callers cannot tell from empty content.
QByteArray between(const QByteArray &text, const QByteArray &open, const QByteArray &close, qsizetype from = 0)
{
    const qsizetype start = text.indexOf(open, from);
    if (start < 0)
        return QByteArray();
    const qsizetype end = text.indexOf(close, start + open.size());
    return end < 0 ? QByteArray() : text.mid(start + open.size(), end - start - open.size());
}

struct EntryFacts {
    QByteArray resourceId;
    QByteArray etag;
    bool folder = false;
    bool editable = false;
};

// The facts of every <entry> in an Atom feed or entry document.
std::vector<EntryFacts> entriesOf(const QByteArray &atom)
{
    // A plain text search, not an XML parser: it relies on entries not being nested and on the
    // tags and attributes being written as in these literals.
    std::vector<EntryFacts> entries;
    qsizetype at = 0;
    while ((at = atom.indexOf("<entry", at)) >= 0) {
        const qsizetype end = atom.indexOf("</entry>", at);
        if (end < 0)
            break;
        const QByteArray entry = atom.mid(at, end - at);
        // The search goes on from the closing tag, whose slash keeps it from being taken for the
        // next opening one.
        at = end;
        EntryFacts facts;
        facts.resourceId = between(entry, "<gd:resourceId>", "</gd:resourceId>");
        // Only the entry's opening tag is searched, so an ETag on an element inside it is not
        // picked up. The quotes that belong to the ETag arrive escaped and are turned back, since
        // If-Match needs them plain.
        facts.etag = between(entry.left(entry.indexOf('>')), "gd:etag=\"", "\"").replace("&quot;", "\"");
        facts.folder = entry.contains("docs/2007#folder\"");
        // An edit link is taken as the sign that the account may write the item; title changes and
        // deletes draw on such items only.
        facts.editable = entry.contains("rel=\"edit\"");
        // Without an ID there is no address to request, so the entry is dropped and is not counted
        // in the listing either.
        if (!facts.resourceId.isEmpty())
            entries.push_back(std::move(facts));
    }
    return entries;
}

// The colon of the ID is escaped in the path: document:abc ends up as document%3Aabc below the
// feed. The replacement works on a copy because it changes the array in place.
QByteArray entryPath(const QByteArray &resourceId)
{
    return kFeed + '/' + QByteArray(resourceId).replace(":", "%3A");
}

// The items of the listing, their latest known ETags (shared by the clients)
// and whether a client sent them to the trash.
class ItemPool {
public:
    // Takes no lock, so it must be called before the clients start. The items, ETags and trash
    // marks grow together, which lets one index name the same item in all three.
    void add(const EntryFacts &facts)
    {
        const int index = int(m_items.size());
        m_items.push_back({entryPath(facts.resourceId), facts.folder, facts.editable});
        m_etags.push_back(facts.etag);
        m_trashed.push_back(false);
        m_all.push_back(index);
        // Keeps the key without its kind, so folder:abc becomes abc, and runClient puts the
        // escaped prefix back. Folders do not reach m_ownDocuments even when editable, so the
        // clients do not trash a listed folder.
        if (facts.folder)
            m_folders.push_back(facts.resourceId.mid(facts.resourceId.indexOf(':') + 1));
        else if (facts.editable)
            m_ownDocuments.push_back(index);
        if (facts.editable)
            m_editable.push_back(index);
    }

    bool empty() const { return m_items.empty(); }
    int size() const { return int(m_items.size()); }
    const std::vector<QByteArray> &folderKeys() const { return m_folders; }
    const std::vector<int> &all() const { return m_all; }
    const std::vector<int> &editable() const { return m_editable; }
    const std::vector<int> &ownDocuments() const { return m_ownDocuments; }
    // A reference without a lock is enough here, since m_items no longer changes once the clients
    // run.
    const QByteArray &path(int index) const { return m_items[size_t(index)].path; }

    // Returns a copy made under the lock; a reference would be read after the unlock, while
    // another client may be replacing the value.
    QByteArray etag(int index)
    {
        std::lock_guard lock(m_mutex);
        return m_etags[size_t(index)];
    }
    void setEtag(int index, const QByteArray &etag)
    {
        // A reply without an ETag leaves the old one in place. An empty one would make send leave
        // out If-Match, and the next PUT would no longer be checked for conflicts.
        if (etag.isEmpty())
            return;
        std::lock_guard lock(m_mutex);
        m_etags[size_t(index)] = etag;
    }
    bool trashed(int index)
    {
        std::lock_guard lock(m_mutex);
        return m_trashed[size_t(index)];
    }
    void markTrashed(int index)
    {
        std::lock_guard lock(m_mutex);
        m_trashed[size_t(index)] = true;
    }

private:
    struct Item {
        QByteArray path;
        bool folder;
        bool editable;
    };
    std::vector<Item> m_items;
    std::vector<QByteArray> m_folders;
    std::vector<int> m_all, m_editable, m_ownDocuments;
    std::mutex m_mutex;
    std::vector<QByteArray> m_etags;
    // This vector packs its flags as bits, so writes to two different items can touch the same
    // byte; the lock is needed even when the clients work on different indexes.
    std::vector<bool> m_trashed;
};

struct Listing {
    double seconds = 0;  // the round trips only, not the reading of the pages
    int items = 0;
    int pages = 0;
};

// Every page of the whole account, 1000 a page, following next links.
bool listEverything(Connection &connection, const QByteArray &base, ItemPool *pool, Listing *listing, QString *error)
{
    // The first address only; the following ones come from the next link of each page, until a
    // page has none.
    QByteArray target = kFeed + "?showfolders=true&showhidden=true&max-results=1000";
    while (!target.isEmpty()) {
        const auto start = Clock::now();
        const Reply reply = connection.send("GET", target);
        listing->seconds += secondsSince(start);
        if (reply.status != 200) {
            *error = QStringLiteral("page %1 of the listing answered %2").arg(listing->pages + 1).arg(reply.status);
            return false;
        }
        ++listing->pages;
        for (const EntryFacts &facts : entriesOf(reply.body)) {
            pool->add(facts);
            ++listing->items;
        }
        const qsizetype next = reply.body.indexOf("rel=\"next\"");
        if (next < 0)
            break;
        // The href may stand before or after the rel attribute, so the search goes back to the
        // start of the tag and takes the whole of it.
        const qsizetype tagStart = reply.body.lastIndexOf('<', next);
        QByteArray href = between(reply.body.mid(tagStart, reply.body.indexOf('>', next) - tagStart), "href=\"", "\"");
        href.replace("&amp;", "&");
        // This also stops the listing when the tag has no href, since the empty string does not
        // start with the base.
        if (!href.startsWith(base)) {
            *error = QStringLiteral("a next link outside the service: %1").arg(QString::fromUtf8(href));
            return false;
        }
        // send wants the path alone: a link made of the base and /feeds/x?page=2 becomes
        // /feeds/x?page=2.
        target = href.mid(base.size());
    }
    return true;
}

// ------------------------------------------------------------ the mixed load

// The kinds of request of the mix, as the clients counted them.
enum RequestKind { PageRequest, EntryGet, TitlePut, LabelPut, Create, Delete, RequestKinds };
// In the order of RequestKind, because reportLoad uses the kind as the index; a new kind needs its
// name at the same place.
const char *const kRequestKindNames[RequestKinds] = {"page_requests", "entry_gets", "title_puts",
                                                     "label_puts",    "creates",    "deletes"};

struct LoadResult {
    double seconds = 0;
    qint64 requests = 0;
    double requestsPerSecond = 0;
    double p50 = 0, p99 = 0, max = 0;  // milliseconds
    // Other statuses, such as 404, belong to none of the three, so their sum can be less than
    // requests.
    qint64 ok = 0, conflicts = 0, errors = 0;
    std::map<int, qint64> statuses;
    std::array<qint64, RequestKinds> kinds{};
};

// Builds an entry from the parts given and leaves out empty ones: a title change sends no
// categories, and a label change with an empty list sends an entry without any. Texts go in
// unescaped, so callers must pass what is valid in XML as it stands.
QByteArray entryBody(const QByteArray &title, const QByteArray &kind, const QList<QByteArray> &labels)
{
    QByteArray xml = "<entry xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gd=\"http://schemas.google.com/g/2005\">";
    if (!title.isEmpty())
        xml += "<title>" + title + "</title>";
    if (!kind.isEmpty())
        xml += "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#" + kind + "\"/>";
    for (const QByteArray &label : labels)
        xml += "<category scheme=\"http://schemas.google.com/g/2005/labels\" term=\"http://schemas.google.com/g/2005/labels#" + label
               + "\"/>";
    return xml + "</entry>";
}

// Written by one client thread only and read after that thread is joined, so it needs no lock.
struct ClientTally {
    std::vector<double> latencies;  // milliseconds
    std::map<int, qint64> statuses;
    std::array<qint64, RequestKinds> kinds{};
};

// One client: its own connection and random sequence, until `deadline`.
void runClient(int client, quint16 port, const QByteArray &authorization, ItemPool &pool, unsigned seed,
               std::atomic<int> &ready, const std::atomic<bool> &go, Clock::time_point &deadline, ClientTally *tally)
{
    Connection connection(port, authorization);
    // Connecting before the start signal keeps this out of the measured time. A failure is not
    // checked because send tries to open the connection again.
    connection.open();
    // Seed 1 and client 3 give 7922, so each client has its own sequence. Both runs pass seed 1
    // and so begin alike, but they can drift apart, since the answers decide what a client has to
    // delete.
    std::mt19937 rng(seed * 7919u + unsigned(client));
    // The list must not be empty, as size() - 1 would wrap round to a huge index. Both runs refuse
    // an empty pool, and the branches below test the narrower lists first.
    auto pick = [&rng](const std::vector<int> &from) { return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)]; };
    std::vector<std::pair<QByteArray, QByteArray>> created;  // path, etag
    int serial = 0;
    ready.fetch_add(1);
    // deadline is a plain variable that runLoad writes before it sets go. Reading it only after go
    // is seen as true is what makes this free of a data race.
    while (!go.load())
        std::this_thread::yield();

    // Tested between requests only, so a request under way at the deadline is finished and
    // counted.
    while (Clock::now() < deadline) {
        // Rolls 0 to 39 ask for a page, 40 to 64 for an entry, 65 to 79 change a title, 80 to 89
        // labels, 90 to 94 create and 95 to 99 delete. Without editable items, 65 to 79 fall
        // through to the label change.
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
        const auto start = Clock::now();
        Reply reply;
        // The pool index whose ETag the reply may renew; -1 when there is none.
        int item = -1;
        if (roll < 40) {
            const auto &folders = pool.folderKeys();
            // Half of the page requests go to the whole account and half to a random folder, or
            // all to the account when it has no folders.
            if (folders.empty() || rng() % 2 == 0) {
                reply = connection.send("GET", kFeed + "?showfolders=true&showhidden=true&max-results=100");
                ++tally->kinds[PageRequest];
            } else {
                const QByteArray &key = folders[std::uniform_int_distribution<size_t>(0, folders.size() - 1)(rng)];
                reply = connection.send("GET", kFeed + "/folder%3A" + key + "/contents?showfolders=true&max-results=100");
                ++tally->kinds[PageRequest];
            }
        } else if (roll < 65) {
            item = pick(pool.all());
            reply = connection.send("GET", pool.path(item));
            ++tally->kinds[EntryGet];
        } else if (roll < 80 && !pool.editable().empty()) {
            item = pick(pool.editable());
            const QByteArray title = "Load " + QByteArray::number(client) + '-' + QByteArray::number(++serial);
            // The ETag is copied before sending and no lock is held during the request, so another
            // client can change the entry in between; the service then sees an outdated If-Match.
            reply = connection.send("PUT", pool.path(item), entryBody(title, QByteArray(), {}), pool.etag(item));
            ++tally->kinds[TitlePut];
        } else if (roll < 90) {
            item = pick(pool.all());
            // Shared by the client threads: it is built once and only read afterwards. Each set is
            // drawn about a third of the time.
            static const QList<QList<QByteArray>> labelSets{{"starred"}, {}, {"hidden"}};
            const auto &labels = labelSets[rng() % labelSets.size()];
            reply = connection.send("PUT", pool.path(item), entryBody(QByteArray(), QByteArray(), labels), pool.etag(item));
            ++tally->kinds[LabelPut];
        } else if (roll < 95) {
            const QByteArray kind = rng() % 4 == 0 ? "folder" : "document";
            const QByteArray title = "New " + QByteArray::number(client) + '-' + QByteArray::number(++serial);
            reply = connection.send("POST", kFeed, entryBody(title, kind, {}));
            ++tally->kinds[Create];
            if (reply.status == 201) {
                // The path and ETag come from the entry in the reply. New items stay in this
                // client's own list, because the pool must not grow while the other clients read
                // it.
                const auto facts = entriesOf(reply.body);
                if (!facts.empty())
                    created.emplace_back(entryPath(facts.front().resourceId), facts.front().etag);
            }
        } else if (!created.empty()) {
            // Taken off the list before the answer is known, so a delete that fails is not tried
            // again.
            const auto own = created.back();
            created.pop_back();
            reply = connection.send("DELETE", own.first + "?delete=true", QByteArray(), own.second);
            ++tally->kinds[Delete];
        } else if (!pool.ownDocuments().empty()) {
            item = pick(pool.ownDocuments());
            // Draws again at most eight times to avoid items already in the trash. The limit keeps
            // the loop from running forever when all of them are there; the last draw is then used
            // anyway.
            for (int tries = 0; tries < 8 && pool.trashed(item); ++tries)
                item = pick(pool.ownDocuments());
            reply = connection.send("DELETE", pool.path(item), QByteArray(), pool.etag(item));
            ++tally->kinds[Delete];
            if (reply.status == 200)
                pool.markTrashed(item);
            // Keeps the ETag step below from running for a delete.
            item = -1;
        } else {
            // Reached on a delete roll when there is nothing to delete, so that each turn still
            // makes one request.
            reply = connection.send("GET", kFeed + "?max-results=100");
            ++tally->kinds[PageRequest];
        }
        tally->latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++tally->statuses[reply.status];
        // Plain reads renew the shared ETag too. After a conflict the outdated one stays until
        // some client gets a 2xx answer for that entry.
        if (item >= 0 && reply.status / 100 == 2)
            pool.setEtag(item, reply.etag);
    }
}

LoadResult runLoad(quint16 port, const QByteArray &authorization, ItemPool &pool, unsigned seed)
{
    // Sized before the threads start, because each holds a pointer to its element and a growing
    // vector would move them.
    std::vector<ClientTally> tallies(kClients);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point deadline = Clock::time_point::max();
    for (int client = 0; client < kClients; ++client)
        threads.emplace_back(runClient, client, port, std::cref(authorization), std::ref(pool), seed, std::ref(ready),
                             std::cref(go), std::ref(deadline), &tallies[size_t(client)]);
    // Waits for each client to have tried to connect, so the clock starts with all of them ready.
    while (ready.load() < kClients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    // Has to be written before go is set, since the clients read it without a lock as soon as they
    // see go.
    deadline = start + std::chrono::seconds(loadSeconds());
    go.store(true);
    for (std::thread &thread : threads)
        thread.join();

    LoadResult result;
    // Measured after the joins, so it includes the requests still running at the deadline and can
    // exceed the configured length.
    result.seconds = secondsSince(start);
    std::vector<double> latencies;
    for (const ClientTally &tally : tallies) {
        latencies.insert(latencies.end(), tally.latencies.begin(), tally.latencies.end());
        for (const auto &[status, count] : tally.statuses)
            result.statuses[status] += count;
        for (int kind = 0; kind < RequestKinds; ++kind)
            result.kinds[size_t(kind)] += tally.kinds[size_t(kind)];
    }
    // The maximum is read from the end of the list, and the percentiles are taken from the sorted
    // values.
    std::sort(latencies.begin(), latencies.end());
    result.requests = qint64(latencies.size());
    // Each turn of a client adds one latency and one kind. A new branch in runClient that forgets
    // its kind ends the bench here instead of giving wrong shares.
    const qint64 counted = std::accumulate(result.kinds.begin(), result.kinds.end(), qint64(0));
    if (counted != result.requests)
        qFatal("the clients counted %lld requests by kind but timed %lld", static_cast<long long>(counted),
               static_cast<long long>(result.requests));
    result.requestsPerSecond = double(result.requests) / result.seconds;
    result.p50 = BenchFigures::percentile(latencies, 0.50);
    result.p99 = BenchFigures::percentile(latencies, 0.99);
    result.max = latencies.empty() ? 0 : latencies.back();
    for (const auto &[status, count] : result.statuses) {
        if (status / 100 == 2)
            result.ok += count;
        else if (status == 409 || status == 412)
            result.conflicts += count;
        else if (status == 0 || status / 100 == 5)
            result.errors += count;
    }
    return result;
}

void reportLoad(benchmark::State &state, const LoadResult &load, const QString &prefix = QString())
{
    auto name = [&prefix](const char *counter) { return (prefix + QLatin1String(counter)).toStdString(); };
    state.counters[name("requests")] = double(load.requests);
    state.counters[name("requests_per_s")] = load.requestsPerSecond;
    state.counters[name("p50_ms")] = load.p50;
    state.counters[name("p99_ms")] = load.p99;
    state.counters[name("max_ms")] = load.max;
    state.counters[name("ok")] = double(load.ok);
    state.counters[name("conflicts")] = double(load.conflicts);
    state.counters[name("errors")] = double(load.errors);
    for (const auto &[status, count] : load.statuses) {
        // Requests without an answer show up as http_0.
        if (status != 200 && status != 201)
            state.counters[name("http_") + std::to_string(status)] = double(count);
    }
    for (int kind = 0; kind < RequestKinds; ++kind)
        state.counters[name(kRequestKindNames[kind])] = double(load.kinds[size_t(kind)]);
}

// ------------------------------------------------------------ the two runs

void skip(benchmark::State &state, const QString &error)
{
    // SkipWithError only marks the benchmark as failed and does not leave the function, so each
    // caller returns right after this.
    state.SkipWithError(error.toStdString().c_str());
}

struct MemoryRun {
    bool done = false;
    QString error;
    Listing listing;
    LoadResult load;
    double rssMb = 0, peakMb = 0;
};

// The same program without --data, once a run (both benchmarks report it).
const MemoryRun &memoryRun()
{
    static MemoryRun run;
    if (run.done)
        return run;
    // Set before the work, so a failed run is remembered as well: the second benchmark reports the
    // same error instead of trying again.
    run.done = true;
    // Declared before the service so that it is destroyed after it: the program is gone before the
    // directory with its error file is removed.
    QTemporaryDir scratch;
    ServiceProcess service;
    if (!scratch.isValid()) {
        run.error = QStringLiteral("no temporary directory");
        return run;
    }
    if (!service.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--sample"), QString::number(itemCount()),
                        QStringLiteral("--user"), QString::fromUtf8(kUser), QStringLiteral("--password"), QString::fromUtf8(kPassword)},
                       scratch.filePath(QStringLiteral("service.err")), kFillTimeoutSec, &run.error))
        return run;
    const QByteArray authorization = signIn(service.port(), service.email(), &run.error);
    if (authorization.isEmpty())
        return run;
    ItemPool pool;
    Connection connection(service.port(), authorization);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(service.port());
    if (!listEverything(connection, base, &pool, &run.listing, &run.error))
        return run;
    if (pool.empty()) {
        run.error = QStringLiteral("the listing has no items");
        return run;
    }
    run.load = runLoad(service.port(), authorization, pool, 1);
    // Read before the stop, while the process still exists.
    run.rssMb = service.statusMegabytes("VmRSS");
    run.peakMb = service.statusMegabytes("VmHWM");
    // A failed stop puts its message into run.error, so both benchmarks are skipped even though
    // the load figures are filled in.
    service.stop(&run.error);
    return run;
}

void DocsServiceLoadMemory(benchmark::State &state)
{
    for (auto _ : state) {
        const MemoryRun &run = memoryRun();
        if (!run.error.isEmpty()) {
            skip(state, run.error);
            return;
        }
        state.SetIterationTime(run.load.seconds);
        state.counters["listing_s"] = run.listing.seconds;
        state.counters["listing_items"] = run.listing.items;
        state.counters["listing_pages"] = run.listing.pages;
        state.counters["listing_items_per_s"] = run.listing.seconds > 0 ? run.listing.items / run.listing.seconds : 0;
        state.counters["rss_load_mb"] = run.rssMb;
        state.counters["peak_load_mb"] = run.peakMb;
        reportLoad(state, run.load);
    }
}

void DocsServiceLoadDurable(benchmark::State &state)
{
    for (auto _ : state) {
        // Done first, and taken from the stored result if the other benchmark has run already, so
        // the two services do not compete for the machine. It also works when this benchmark is
        // selected alone.
        const MemoryRun &memory = memoryRun();
        if (!memory.error.isEmpty()) {
            skip(state, "the run without --data failed: " + memory.error);
            return;
        }
        QTemporaryDir scratch;
        if (!scratch.isValid()) {
            skip(state, QStringLiteral("no temporary directory"));
            return;
        }
        const QString data = scratch.filePath(QStringLiteral("data"));
        const QString errors = scratch.filePath(QStringLiteral("service.err"));
        // Shared by both starts; only the filling one adds --sample, so the second has to take its
        // items from the directory.
        const QStringList account{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                                  QStringLiteral("--user"), QString::fromUtf8(kUser), QStringLiteral("--password"),
                                  QString::fromUtf8(kPassword)};
        QString error;
        {
            // The block ends this process before the next one opens the same directory. Waiting
            // for its clean exit matters, since the program saves while stopping.
            ServiceProcess filling;
            if (!filling.start(account + QStringList{QStringLiteral("--sample"), QString::number(itemCount())}, errors, kFillTimeoutSec,
                               &error)
                || !filling.stop(&error)) {
                skip(state, "filling the data directory: " + error);
                return;
            }
        }
        ServiceProcess service;
        if (!service.start(account, errors, kStartTimeoutSec, &error)) {
            skip(state, "starting on the filled directory: " + error);
            return;
        }
        // Start-up time and memory are taken before the sign-in and the listing, whose work would
        // raise the memory figures.
        state.counters["startup_s"] = service.startupSeconds();
        state.counters["rss_mb"] = service.statusMegabytes("VmRSS");
        state.counters["peak_mb"] = service.statusMegabytes("VmHWM");

        const QByteArray authorization = signIn(service.port(), service.email(), &error);
        if (authorization.isEmpty()) {
            skip(state, error);
            return;
        }
        ItemPool pool;
        Listing listing;
        Connection connection(service.port(), authorization);
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(service.port());
        // An empty listing leaves error empty, so it gets its own message below; without items the
        // clients would have nothing to pick.
        if (!listEverything(connection, base, &pool, &listing, &error) || pool.empty()) {
            skip(state, error.isEmpty() ? QStringLiteral("the listing has no items") : error);
            return;
        }
        // Closed so that the clients' connections are the only ones the bench holds during the
        // load.
        connection.close();
        state.counters["listing_s"] = listing.seconds;
        state.counters["listing_items"] = listing.items;
        state.counters["listing_pages"] = listing.pages;
        state.counters["listing_items_per_s"] = listing.seconds > 0 ? listing.items / listing.seconds : 0;

        const LoadResult load = runLoad(service.port(), authorization, pool, 1);
        state.SetIterationTime(load.seconds);
        state.counters["rss_load_mb"] = service.statusMegabytes("VmRSS");
        state.counters["peak_load_mb"] = service.statusMegabytes("VmHWM");
        reportLoad(state, load);
        state.counters["memory_requests_per_s"] = memory.load.requestsPerSecond;
        state.counters["memory_p99_ms"] = memory.load.p99;
        // 9000 requests per second here against 10000 in memory give 0.9; without a memory rate
        // the figure is 0 rather than a division by zero.
        state.counters["vs_memory"] = memory.load.requestsPerSecond > 0 ? load.requestsPerSecond / memory.load.requestsPerSecond : 0;
        // Checked although the figures are already set: a service that does not end cleanly makes
        // the whole benchmark count as failed.
        if (!service.stop(&error)) {
            skip(state, error);
            return;
        }
    }
}

} // namespace

// Manual time makes the benchmark report what SetIterationTime was given, the load alone, without
// filling, start-up and listing. One iteration is fixed so that the library does not repeat the
// whole run.
BENCHMARK(DocsServiceLoadMemory)->Name("DocsServiceLoad/memory")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(DocsServiceLoadDurable)->Name("DocsServiceLoad/durable")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

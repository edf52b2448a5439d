// Feed pages asked for ahead: what a reading asked for before anyone wanted
// it goes with the reading when it is stopped, and is never handed, old, to a
// later one.
#include "dataapi/GDataFeedPagePrefetcher.h"
#include "foundation/QCError.h"
#include "foundation/QCURLResponse.h"
#include "platform/tests/EventLoopWait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A page server on loopback, on a thread of its own so that it answers
// whatever the test's thread is doing. "/first" answers a page's head and
// then holds its connection open, its body unfinished, for as long as the
// server runs. "/second" answers a page naming the generation the test has
// set.
class PageServer {
public:
    PageServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PageServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    QUrl url(const char *path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path))); }
    bool listening() const { return m_port != 0; }

    std::atomic<int> generation{0};
    std::atomic<int> secondAnswered{0};

private:
    static std::string readRequest(int socket)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::read(socket, buffer, sizeof(buffer));
            if (got <= 0)
                return std::string();
            request.append(buffer, size_t(got));
        }
        return request;
    }
    static void send(int socket, const std::string &bytes) { (void)!::write(socket, bytes.data(), bytes.size()); }

    void serve()
    {
        int heldFirst = -1;
        while (true) {
            const int socket = ::accept(m_listener, nullptr, nullptr);
            if (socket < 0)
                break;
            const std::string request = readRequest(socket);
            if (request.rfind("GET /first ", 0) == 0) {
                send(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/atom+xml\r\nContent-Length: 100000\r\n\r\n"
                             "<feed><title>Pages</title><entry><title>one");
                heldFirst = socket;
                continue;
            }
            if (request.rfind("GET /pieces?size=", 0) == 0) {
                // A body of the size asked for, written in three goes some time apart.
                const size_t size = std::stoul(request.substr(17));
                const std::string body = "<feed>" + std::string(size - 13, 'x') + "</feed>";
                send(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/atom+xml\r\nConnection: close\r\nContent-Length: "
                                 + std::to_string(body.size()) + "\r\n\r\n");
                for (size_t part = 0; part < 3; ++part) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    send(socket, body.substr(part * body.size() / 3, (part + 1) * body.size() / 3 - part * body.size() / 3));
                }
                ::close(socket);
                continue;
            }
            const std::string body = "<feed><entry><title>generation " + std::to_string(generation.load()) + "</title></entry></feed>";
            send(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/atom+xml\r\nConnection: close\r\nContent-Length: "
                             + std::to_string(body.size()) + "\r\n\r\n" + body);
            ::close(socket);
            ++secondAnswered;
        }
        if (heldFirst >= 0)
            ::close(heldFirst);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

struct Heard {
    QByteArray body;
    bool finished = false;
    bool failed = false;
};

GDataFeedPagePrefetcher::PagePtr read(const QUrl &url, const std::shared_ptr<Heard> &heard, const GDataFeedPagePrefetcher::NextLinkReader &next)
{
    QCURLRequest request;
    request.url = url;
    QCURLConnectionDelegate delegate;
    delegate.didReceiveData = [heard](QCURLConnection *, const QByteArray &data) { heard->body += data; };
    delegate.didFinishLoading = [heard](QCURLConnection *) { heard->finished = true; };
    delegate.didFailWithError = [heard](QCURLConnection *, const QCError &) { heard->failed = true; };
    return GDataFeedPagePrefetcher::start(request, delegate, next);
}

TEST(GDataFeedPagePrefetcherTest, APageAskedForAheadOfAStoppedReadingIsNotTakenByALaterReading)
{
    PageServer server;
    ASSERT_TRUE(server.listening());
    const QUrl second = server.url("/second");
    const auto nextOfFirst = [second](const QByteArray &head) { return head.contains("<title>Pages</title>") ? second : QUrl(); };

    auto first = std::make_shared<Heard>();
    GDataFeedPagePrefetcher::PagePtr firstPage = read(server.url("/first"), first, nextOfFirst);
    // The first page's head has the second asked for, and answered, while the first is still coming.
    ASSERT_TRUE(testwait::waitFor([&] { return server.secondAnswered.load() == 1; }, 20000));
    EXPECT_FALSE(first->failed || first->finished);
    // The reading is stopped there.
    GDataFeedPagePrefetcher::cancel(firstPage);

    // The list changes; a later reading of the second page hears of it as it is now.
    server.generation = 1;
    auto later = std::make_shared<Heard>();
    GDataFeedPagePrefetcher::PagePtr laterPage = read(second, later, nullptr);
    ASSERT_TRUE(testwait::waitFor([&] { return later->failed || later->finished; }, 20000));
    EXPECT_TRUE(later->finished);
    EXPECT_TRUE(later->body.contains("generation 1")) << later->body.toStdString();
    EXPECT_EQ(server.secondAnswered.load(), 2);
    GDataFeedPagePrefetcher::cancel(laterPage);
    GDataFeedPagePrefetcher::stop();
}

TEST(GDataFeedPagePrefetcherTest, APageBodyReachesItsTakerWholeAndALongOneInPieces)
{
    PageServer server;
    ASSERT_TRUE(server.listening());
    const struct Case {
        const char *name;
        qsizetype size;
        bool whole;
    } cases[] = {
        {"a page", 30000, true},
        {"a body past the longest piece", 2 * GDataFeedPagePrefetcher::kLongestPiece + 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto heard = std::make_shared<Heard>();
        auto pieces = std::make_shared<QList<qsizetype>>();
        QCURLRequest request;
        request.url = server.url(("/pieces?size=" + std::to_string(c.size)).c_str());
        QCURLConnectionDelegate delegate;
        delegate.didReceiveData = [heard, pieces](QCURLConnection *, const QByteArray &data) {
            heard->body += data;
            pieces->append(data.size());
        };
        delegate.didFinishLoading = [heard](QCURLConnection *) { heard->finished = true; };
        delegate.didFailWithError = [heard](QCURLConnection *, const QCError &) { heard->failed = true; };
        GDataFeedPagePrefetcher::PagePtr page = GDataFeedPagePrefetcher::start(request, delegate, nullptr);
        ASSERT_TRUE(testwait::waitFor([&] { return heard->failed || heard->finished; }, 20000));
        EXPECT_TRUE(heard->finished);
        EXPECT_EQ(heard->body.size(), c.size);
        EXPECT_TRUE(heard->body.startsWith("<feed>") && heard->body.endsWith("</feed>"));
        if (c.whole)
            EXPECT_EQ(pieces->size(), 1);
        else
            EXPECT_GT(pieces->size(), 1);
        // However fast the bytes came, none is handed on longer than that.
        for (const qsizetype piece : std::as_const(*pieces))
            EXPECT_LE(piece, GDataFeedPagePrefetcher::kLongestPiece);
    }
    GDataFeedPagePrefetcher::stop();
}

} // namespace

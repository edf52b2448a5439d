// The image view that downloads its image: statuses, progress with and
// without a known length, failures (error status, dropped connection, a body
// that is not an image, addresses it must not fetch), cancelling and
// destroying it mid-download, against the local document service; and the
// geometry of its progress display.
#include "interfacekit/QCURLImageView.h"
#include "docs-service/DocsService.h"
#include "foundation/QCLogger.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <memory>
#include <vector>

namespace {

// A manager that signs every request in to the service, for addresses that
// need an account (exports).
class SignedInManager : public QNetworkAccessManager {
public:
    explicit SignedInManager(const QString &token) : m_token(token) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkRequest signedRequest(request);
        signedRequest.setRawHeader("Authorization", "GoogleLogin auth=" + m_token.toLatin1());
        return QNetworkAccessManager::createRequest(op, signedRequest, data);
    }

private:
    QString m_token;
};

std::string hexOf(QRgb pixel)
{
    return QString::number(pixel, 16).rightJustified(8, QLatin1Char('0')).toStdString();
}

QList<int> statusesOf(const QSignalSpy &spy)
{
    QList<int> statuses;
    for (const QList<QVariant> &arguments : spy)
        statuses << arguments.at(0).toInt();
    return statuses;
}

// What the view paints by itself, on a transparent canvas.
QImage urlViewPainted(QCURLImageView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The progress display of a 100 × 60 view with a border of 2: the circle of
// diameter 48 centred on (50, 30), the pie of radius 22 inside it. The
// probes lie 14 from the centre at angles measured clockwise from twelve
// o'clock.
constexpr QRgb kUrlViewBlue = 0xff0000ffu;
const QPoint kUrlViewRingTop(50, 6);
const QPoint kUrlViewRingLeft(26, 30);
constexpr double kUrlViewProbeAngles[] = {20.0, 100.0, 190.0, 280.0, 340.0};

QPoint urlViewProbe(double clockwiseDegrees)
{
    const double radians = clockwiseDegrees * std::numbers::pi / 180.0;
    return QPoint(static_cast<int>(std::lround(50.0 + 14.0 * std::sin(radians))),
                  static_cast<int>(std::lround(30.0 - 14.0 * std::cos(radians))));
}

// One picture of the view taken while it received, with its progress then.
struct ReceivingFrame {
    double progress;
    qint64 expectedLength;
    QImage picture;
};

// The local document service with the account "alice" and the log written to
// a file the test reads.
class URLImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        email = server.addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
        ASSERT_TRUE(logDir.isValid());
        QCLogger::sharedLogger().setLogFilePath(logDir.filePath(QStringLiteral("test.log")));
    }

    static QString log() { return QCLogger::sharedLogger().logContents(); }

    // A fresh captcha token from a sign-in the service refuses for want of one.
    QString captchaToken()
    {
        server.faults().requireCaptcha(email);
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("accountType"), QStringLiteral("HOSTED_OR_GOOGLE"));
        form.addQueryItem(QStringLiteral("Email"), email);
        form.addQueryItem(QStringLiteral("Passwd"), QStringLiteral("secret"));
        form.addQueryItem(QStringLiteral("service"), QStringLiteral("writely"));
        form.addQueryItem(QStringLiteral("source"), QStringLiteral("cordwyn-tests"));
        QNetworkRequest request(QUrl(base + QStringLiteral("/accounts/ClientLogin")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.post(request, form.query(QUrl::FullyEncoded).toUtf8()));
        EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); }));
        const QList<QByteArray> lines = reply->readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("CaptchaToken="))
                return QString::fromLatin1(line.mid(13));
        }
        ADD_FAILURE() << "no captcha token";
        return QString();
    }

    // The export address of a 64 x 48 green picture stored in the account;
    // empty when it could not be stored.
    QString storedPictureAddress()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x22, 0x88, 0x44));
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
            return QString();
        const QString id = server.addFile(email, QStringLiteral("picture.png"), QStringLiteral("image/png"), png);
        const DocsItem *item = server.item(email, id);
        if (!item)
            return QString();
        return base + QStringLiteral("/feeds/download/file/Export?id=") + item->key;
    }

    QString captchaAddress(const QString &token) const
    {
        return base + QStringLiteral("/accounts/Captcha?ctoken=")
            + QString::fromLatin1(QUrl::toPercentEncoding(token));
    }

    int captchaRequests() const { return int(server.requestsAt(QStringLiteral("/accounts/Captcha")).size()); }

    static bool settled(const QCURLImageView &view)
    {
        const int status = view.downloadStatus();
        return status != QCURLImageView::DownloadRequested && status != QCURLImageView::DownloadReceiving;
    }

    // Whether every request the view made has ended (answered or aborted):
    // the service has had all of them, and none waits for an answer.
    static bool requestsEnded(const QCURLImageView &view)
    {
        for (const QNetworkReply *reply : view.networkAccessManager()->findChildren<QNetworkReply *>()) {
            if (!reply->isFinished())
                return false;
        }
        return true;
    }

    DocsService server;
    QString base;
    QString email;
    QTemporaryDir logDir;
};

} // namespace

TEST_F(URLImageViewTest, TheImageArrives)
{
    const QString address = captchaAddress(captchaToken());
    QCURLImageView view;
    view.resize(120, 40);
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadNone);
    QSignalSpy statuses(&view, &QCURLImageView::downloadStatusChanged);
    QSignalSpy progress(&view, &QCURLImageView::downloadProgressChanged);

    view.setImageAddress(address);
    EXPECT_EQ(view.imageAddress(), address);
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadRequested);
    ASSERT_TRUE(spinUntil([&] { return settled(view); }));

    EXPECT_EQ(statusesOf(statuses), (QList<int> {1, 2, 4}));
    ASSERT_FALSE(view.image().isNull());
    EXPECT_EQ(view.image().size(), QSize(120, 40));
    EXPECT_EQ(view.image().pixel(5, 5), 0xff3366ccu);
    // The answer gave its length, so the progress reached the whole.
    bool whole = false;
    for (const QList<QVariant> &arguments : progress)
        whole = whole || arguments.at(0).toDouble() == 1.0;
    EXPECT_TRUE(whole);
    EXPECT_EQ(view.downloadProgress(), 0.0);
    EXPECT_FALSE(log().contains(QLatin1String("QCURLImageView")));

    // The view shows it.
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixel(5, 5), 0xff3366ccu);
}

TEST_F(URLImageViewTest, TheSameAddressTwiceDownloadsOnce)
{
    const QString address = captchaAddress(captchaToken());
    QCURLImageView view;
    view.setImageAddress(address);
    view.setImageAddress(address);
    ASSERT_TRUE(spinUntil([&] { return settled(view); }));
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadFinished);
    view.setImageAddress(address);
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadFinished);
    ASSERT_TRUE(spinUntil([&] { return requestsEnded(view); }));
    EXPECT_EQ(captchaRequests(), 1);
    EXPECT_FALSE(view.image().isNull());

    // A download going on refuses a second start.
    view.setImageAddress(captchaAddress(QStringLiteral("other")));
    view.beginDownload();
    EXPECT_TRUE(log().contains(
        QLatin1String("QCURLImageView received beginDownload message but a download is already in progress")));
    ASSERT_TRUE(spinUntil([&] { return settled(view); }));
    EXPECT_EQ(captchaRequests(), 2);
}

TEST_F(URLImageViewTest, WithoutALengthTheProgressStaysZero)
{
    const QString exportAddress = storedPictureAddress();
    ASSERT_FALSE(exportAddress.isEmpty());
    server.faults().setChunkedExports(true);
    SignedInManager manager(server.issueToken(email, QStringLiteral("writely")));

    QCURLImageView view;
    view.setNetworkAccessManager(&manager);
    EXPECT_EQ(view.networkAccessManager(), &manager);
    QSignalSpy statuses(&view, &QCURLImageView::downloadStatusChanged);
    QSignalSpy progress(&view, &QCURLImageView::downloadProgressChanged);
    view.setImageAddress(exportAddress);
    ASSERT_TRUE(spinUntil([&] { return settled(view); }));

    EXPECT_EQ(statusesOf(statuses), (QList<int> {1, 2, 4}));
    ASSERT_FALSE(view.image().isNull());
    EXPECT_EQ(view.image().size(), QSize(64, 48));
    EXPECT_FALSE(progress.isEmpty());
    for (const QList<QVariant> &arguments : progress)
        EXPECT_EQ(arguments.at(0).toDouble(), 0.0);
}

TEST_F(URLImageViewTest, WhileReceivingTheCircleShowsAndThePieFollowsTheProgress)
{
    // Without a length (a chunked answer) and with one (an answer cut off
    // halfway, so a part of it arrives first).
    const QString exportAddress = storedPictureAddress();
    ASSERT_FALSE(exportAddress.isEmpty());
    SignedInManager manager(server.issueToken(email, QStringLiteral("writely")));

    for (const bool knownLength : {false, true}) {
        SCOPED_TRACE(knownLength ? "with a length" : "without a length");
        QString address = exportAddress;
        if (knownLength) {
            address = captchaAddress(captchaToken());
            server.faults().setDropMidBody(QStringLiteral("clientlogin"));
        } else {
            server.faults().setChunkedExports(true);
        }
        QCURLImageView view;
        view.resize(100, 60);
        view.setBorderColor(Qt::blue);
        view.setNetworkAccessManager(&manager);
        std::vector<ReceivingFrame> frames;
        // While receiving, not at the moment the download is cleared on its
        // way to its end (its length is then 0 again).
        const auto capture = [&view, &frames] {
            if (view.downloadStatus() == QCURLImageView::DownloadReceiving && view.image().isNull()
                && view.expectedDownloadLength() != 0)
                frames.push_back({view.downloadProgress(), view.expectedDownloadLength(), urlViewPainted(view)});
        };
        QObject::connect(&view, &QCURLImageView::downloadStatusChanged, &view, capture);
        QObject::connect(&view, &QCURLImageView::downloadProgressChanged, &view, capture);
        view.setImageAddress(address);
        ASSERT_TRUE(spinUntil([&] { return settled(view); }));
        EXPECT_EQ(view.downloadStatus(),
                  knownLength ? QCURLImageView::DownloadFailed : QCURLImageView::DownloadFinished);
        EXPECT_EQ(view.expectedDownloadLength(), 0);
        ASSERT_FALSE(frames.empty());

        bool partial = false;
        for (const ReceivingFrame &frame : frames) {
            EXPECT_EQ(hexOf(frame.picture.pixel(kUrlViewRingTop)), hexOf(kUrlViewBlue)) << "progress " << frame.progress;
            EXPECT_EQ(hexOf(frame.picture.pixel(kUrlViewRingLeft)), hexOf(kUrlViewBlue)) << "progress " << frame.progress;
            if (!knownLength) {
                EXPECT_EQ(frame.expectedLength, -1);
                EXPECT_EQ(frame.progress, 0.0);
            } else {
                EXPECT_GT(frame.expectedLength, 0);
            }
            partial = partial || (frame.progress > 0.0 && frame.progress < 1.0);
            // The pie covers the probes clockwise from twelve o'clock up to
            // 360 × progress degrees (with some room at its edges).
            for (const double angle : kUrlViewProbeAngles) {
                const QRgb pixel = frame.picture.pixel(urlViewProbe(angle));
                const double reached = 360.0 * frame.progress;
                if (angle < reached - 10.0) {
                    EXPECT_EQ(hexOf(pixel), hexOf(kUrlViewBlue)) << "progress " << frame.progress << " at " << angle;
                } else if (angle > reached + 10.0) {
                    EXPECT_EQ(qAlpha(pixel), 0) << "progress " << frame.progress << " at " << angle;
                }
            }
        }
        if (knownLength) {
            EXPECT_TRUE(partial) << "no picture was taken with a part of the answer in";
        }
        server.faults().clear();
    }
}

TEST(URLImageViewDrawing, RefusesBorderWidthsThatAreNoSize)
{
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    QCLogger::sharedLogger().setLogFilePath(logDir.filePath(QStringLiteral("test.log")));
    const struct {
        double width;
        double kept;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 2.0},
        {std::numeric_limits<double>::infinity(), 2.0},
        {-1.0, 2.0},
        {0.0, 0.0},
        {3.5, 3.5},
    };
    for (const auto &c : cases) {
        QCLogger::sharedLogger().clearLog();
        QCURLImageView view;
        view.resize(100, 60);
        view.setBorderWidth(c.width);
        EXPECT_EQ(view.borderWidth(), c.kept) << c.width;
        EXPECT_EQ(QCLogger::sharedLogger().logContents().contains(QLatin1String("QCURLImageView refused the border width")),
                  c.kept != c.width)
            << c.width;
        // The progress square stays a square inside the view.
        const QRectF square = view.progressDrawingRect();
        EXPECT_TRUE(QRectF(view.rect()).contains(square)) << c.width;
        EXPECT_EQ(square.width(), square.height()) << c.width;
    }
}

TEST_F(URLImageViewTest, FailuresAndBodiesThatAreNoImage)
{
    struct Case {
        const char *name;
        std::function<QString()> prepare; // answers the address
        int status;
        QString logLine;                  // "%1" is the address
    };
    const std::vector<Case> cases = {
        // The error page is never taken for the image.
        {"unknown captcha: 404", [&] { return captchaAddress(QStringLiteral("unknown")); },
         QCURLImageView::DownloadFailed, QStringLiteral("QCURLImageView failed download with error: ")},
        {"forced server error",
         [&] {
             const QString address = captchaAddress(captchaToken());
             server.faults().setForcedStatusCount(QStringLiteral("clientlogin"), 503, QStringLiteral("Unavailable"), 1);
             return address;
         },
         QCURLImageView::DownloadFailed, QStringLiteral("QCURLImageView failed download with error: ")},
        {"connection dropped mid-body",
         [&] {
             const QString address = captchaAddress(captchaToken());
             server.faults().setDropMidBody(QStringLiteral("clientlogin"));
             return address;
         },
         QCURLImageView::DownloadFailed, QStringLiteral("QCURLImageView failed download with error: ")},
        {"connection dropped before the answer",
         [&] {
             const QString address = captchaAddress(captchaToken());
             // Qt sends a GET again once when its connection drops before an
             // answer, so the fault covers the retries too.
             server.faults().setDropBeforeAnswer(QStringLiteral("clientlogin"), 5);
             return address;
         },
         QCURLImageView::DownloadFailed, QStringLiteral("QCURLImageView failed download with error: ")},
        {"a web page", [&] { return base + QStringLiteral("/o/oauth2/auth?redirect_uri=http://127.0.0.1/"); },
         QCURLImageView::DownloadFinished, QStringLiteral("QCURLImageView could not download image from address: %1")},
    };
    for (const Case &c : cases) {
        QCLogger::sharedLogger().clearLog();
        const QString address = c.prepare();
        QCURLImageView view;
        view.setImageAddress(address);
        ASSERT_TRUE(spinUntil([&] { return settled(view); })) << c.name;
        EXPECT_EQ(view.downloadStatus(), c.status) << c.name;
        EXPECT_TRUE(view.image().isNull()) << c.name;
        EXPECT_EQ(view.downloadProgress(), 0.0) << c.name;
        const QString expected = c.logLine.contains(QLatin1String("%1")) ? c.logLine.arg(address) : c.logLine;
        EXPECT_TRUE(log().contains(expected)) << c.name << ": " << log().toStdString();
        server.faults().clear();
    }
}

TEST_F(URLImageViewTest, OnlyHttpAddressesAreFetched)
{
    const QStringList addresses = {
        QStringLiteral("file:///tmp/picture.png"),
        QStringLiteral("ftp://127.0.0.1/picture.png"),
        QStringLiteral("not an address"),
        QStringLiteral("http://"),
        base.mid(base.indexOf(QLatin1Char(':')) + 1) + QStringLiteral("/accounts/Captcha?ctoken=x"), // no scheme
    };
    for (const QString &address : addresses) {
        QCLogger::sharedLogger().clearLog();
        QCURLImageView view;
        view.setImageAddress(address);
        EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadFailed) << address.toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral("QCURLImageView could not download image from address: ") + address))
            << address.toStdString();
    }
    // An empty address is refused the same way.
    QCURLImageView view;
    view.beginDownload();
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadFailed);
    ASSERT_TRUE(spinUntil([&] { return requestsEnded(view); }));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(URLImageViewTest, CancelStopsTheDownload)
{
    const QString address = captchaAddress(captchaToken());
    server.faults().setDelay(QStringLiteral("clientlogin"), 400);
    QCURLImageView view;
    view.setImageAddress(address);
    ASSERT_TRUE(spinUntil([&] { return captchaRequests() == 1; }));
    view.cancelDownload();
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadCancelled);
    EXPECT_EQ(view.downloadProgress(), 0.0);
    // The answer the service sends later changes nothing: no request of the
    // view waits for it any more.
    ASSERT_TRUE(spinUntil([&] { return requestsEnded(view); }));
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadCancelled);
    EXPECT_TRUE(view.image().isNull());
    EXPECT_FALSE(log().contains(QLatin1String("QCURLImageView")));

    // A new start after the cancel downloads again.
    view.beginDownload();
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadRequested);
    ASSERT_TRUE(spinUntil([&] { return settled(view); }));
    EXPECT_EQ(view.downloadStatus(), QCURLImageView::DownloadFinished);
    EXPECT_FALSE(view.image().isNull());
}

TEST_F(URLImageViewTest, DestroyingTheViewMidDownloadIsSafe)
{
    const QString address = captchaAddress(captchaToken());
    constexpr int kAnswerDelayMs = 300;
    server.faults().setDelay(QStringLiteral("clientlogin"), kAnswerDelayMs);
    QNetworkAccessManager shared;
    for (bool ownManager : {true, false}) {
        const int before = captchaRequests();
        auto *view = new QCURLImageView;
        if (!ownManager)
            view->setNetworkAccessManager(&shared);
        view->setImageAddress(address);
        ASSERT_TRUE(spinUntil([&] { return captchaRequests() == before + 1; }));
        delete view;
        // Past the service's delay (started when it took the request): its
        // answer has gone out to the view that is no more.
        ASSERT_TRUE(testwait::waitPast(kAnswerDelayMs + kAnswerDelayMs / 2));
    }
    // The shared manager keeps no answer of the gone view: it was aborted and
    // goes with the deferred deletes.
    for (QNetworkReply *reply : shared.findChildren<QNetworkReply *>())
        EXPECT_TRUE(reply->isFinished());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shared.findChildren<QNetworkReply *>().isEmpty());
}

TEST_F(URLImageViewTest, DrawsADashedBorderWhileRequested)
{
    const QString address = captchaAddress(captchaToken());
    server.faults().setDelay(QStringLiteral("clientlogin"), 2000);
    QCURLImageView view;
    view.resize(100, 60);
    view.setBorderColor(Qt::blue);
    view.setImageAddress(address);
    ASSERT_EQ(view.downloadStatus(), QCURLImageView::DownloadRequested);

    const auto paint = [&view] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    // A 2-pixel line along the bounds inset by 2: rows 1 and 2 on top; no
    // progress circle yet.
    QImage solid = paint();
    for (int x = 10; x < 90; ++x) {
        EXPECT_EQ(solid.pixel(x, 1), 0xff0000ffu) << "x " << x;
        EXPECT_EQ(solid.pixel(x, 2), 0xff0000ffu) << "x " << x;
    }
    EXPECT_EQ(solid.pixel(50, 0), 0u);
    EXPECT_EQ(solid.pixel(50, 3), 0u);
    EXPECT_EQ(solid.pixel(50, 30), 0u);

    // Dashed: 12 on, 6 off along the edge.
    view.setDashedBorder(true);
    const QImage dashed = paint();
    int on = 0;
    int off = 0;
    for (int x = 10; x < 90; ++x) {
        if (dashed.pixel(x, 2) == 0xff0000ffu)
            ++on;
        else if (dashed.pixel(x, 2) == 0u)
            ++off;
    }
    EXPECT_GE(on, 40);
    EXPECT_GE(off, 18);

    // Nothing once cancelled.
    view.cancelDownload();
    EXPECT_EQ(paint().pixel(50, 2), 0u);
}

TEST(URLImageViewDrawing, ProgressRectBySize)
{
    struct Case {
        QSize size;
        double borderWidth;
        QRectF expected;
    };
    const std::vector<Case> cases = {
        {QSize(100, 60), 2.0, QRectF(26, 6, 48, 48)},    // capped at 48
        {QSize(20, 30), 2.0, QRectF(5, 10, 10, 10)},     // side less four border widths and 2
        {QSize(8, 8), 2.0, QRectF(3.5, 3.5, 1, 1)},      // an eighth of the side
        {QSize(400, 400), 0.0, QRectF(175, 175, 50, 50)},  // an eighth when that is more than 48
    };
    for (const Case &c : cases) {
        QCURLImageView view;
        view.resize(c.size);
        view.setBorderWidth(c.borderWidth);
        EXPECT_EQ(view.progressDrawingRect(), c.expected) << c.size.width() << "x" << c.size.height();
    }
}

TEST(URLImageViewDrawing, ThePieFillsClockwiseFromTwelve)
{
    // A 40-pixel square centred on (20, 20); radius 18 with a border of 2.
    const QRectF square(0, 0, 40, 40);
    const QPointF upperRight(28, 10), lowerRight(28, 30), lowerLeft(12, 30), upperLeft(12, 10);
    struct Case {
        double progress;
        std::vector<QPointF> inside;
        std::vector<QPointF> outside;
    };
    const std::vector<Case> cases = {
        {0.0, {}, {upperRight, lowerRight, lowerLeft, upperLeft}},
        {0.25, {upperRight}, {lowerRight, lowerLeft, upperLeft}},
        {0.5, {upperRight, lowerRight}, {lowerLeft, upperLeft}},
        {0.75, {upperRight, lowerRight, lowerLeft}, {upperLeft}},
        {1.0, {upperRight, lowerRight, lowerLeft, upperLeft}, {}},
    };
    for (const Case &c : cases) {
        const QPainterPath pie = QCURLImageView::progressPiePath(c.progress, square, 2.0);
        for (const QPointF &point : c.inside)
            EXPECT_TRUE(pie.contains(point)) << c.progress << " (" << point.x() << ", " << point.y() << ")";
        for (const QPointF &point : c.outside)
            EXPECT_FALSE(pie.contains(point)) << c.progress << " (" << point.x() << ", " << point.y() << ")";
        // Never beyond the radius.
        EXPECT_FALSE(pie.contains(QPointF(20, 1))) << c.progress;
    }
}

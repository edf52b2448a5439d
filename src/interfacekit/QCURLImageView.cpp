/*
 * Downloads an image over http or https and paints it, or paints a border and a progress pie while
 * the answer is on its way. setImageAddress() or beginDownload() starts a request, and the reply's
 * signals then run responseArrived(), dataArrived() and downloadFinished(). These share the byte
 * buffer and the expected length, from which downloadProgress() is worked out. m_reply marks a
 * running download: beginDownload() sets it, clearDownload() drops it, and the reply handlers
 * return at once while it is null. Status changes pass through setDownloadStatus(), which repaints
 * and signals.
 */
#include "interfacekit/QCURLImageView.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCImageExtensions.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPen>
#include <QUrl>

#include <algorithm>
#include <cmath>

QCURLImageView::QCURLImageView(QWidget *parent)
    : QWidget(parent),
      m_borderColor(QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f)),
      m_ownManager(new QNetworkAccessManager(this))
{
}

QCURLImageView::~QCURLImageView()
{
    // The answer may outlive the view in a shared manager: it must neither
    // call back nor keep the connection.
    if (QNetworkReply *reply = m_reply.data()) {
        // Disconnecting comes before abort() because aborting makes the reply emit finished(),
        // which would run downloadFinished() on a view being destroyed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void QCURLImageView::setImage(const QImage &image)
{
    // Copies of one image share a cache key; two null images are the same.
    if (image.cacheKey() == m_image.cacheKey() || (image.isNull() && m_image.isNull()))
        return;
    m_image = image;
    // sizeHint() follows the image's size, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void QCURLImageView::setBorderColor(const QColor &color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    update();
}

void QCURLImageView::setBorderWidth(double width)
{
    // The finite test also catches NaN, which a plain comparison with zero would let through.
    if (!std::isfinite(width) || width < 0.0) {
        QCLOG(2, QStringLiteral("QCURLImageView refused the border width %1").arg(width));
        return;
    }
    m_borderWidth = width;
}

void QCURLImageView::setDashedBorder(bool dashed)
{
    m_dashedBorder = dashed;
}

void QCURLImageView::setImageAddress(const QString &address)
{
    if (address == m_imageAddress)
        return;
    // The old download is cancelled before the address changes, so listeners to Cancelled still
    // read the old address from imageAddress().
    if (m_reply)
        cancelDownload();
    m_imageAddress = address;
    // Requested is set before the address is checked, so an unusable one, the empty string
    // included, signals Requested and then Failed.
    setDownloadStatus(DownloadRequested);
    setImage(QImage());
    beginDownload();
}

void QCURLImageView::beginDownload()
{
    if (m_reply) {
        QCLOG(2, QStringLiteral("QCURLImageView received beginDownload message but a download is already in progress"));
        return;
    }
    // Strict mode rejects a malformed address instead of repairing it. The host test below also
    // turns away forms such as "http:/picture.png".
    const QUrl url(m_imageAddress, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QCLOG(2, QStringLiteral("QCURLImageView could not download image from address: %1").arg(m_imageAddress));
        setDownloadStatus(DownloadFailed);
        return;
    }
    m_downloadedData.clear();
    m_expectedDownloadLength = 0;
    setDownloadStatus(DownloadRequested);
    QNetworkReply *reply = networkAccessManager()->get(QNetworkRequest(url));
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &QCURLImageView::responseArrived);
    connect(reply, &QNetworkReply::readyRead, this, &QCURLImageView::dataArrived);
    connect(reply, &QNetworkReply::finished, this, &QCURLImageView::downloadFinished);
}

void QCURLImageView::cancelDownload()
{
    // The reply is dropped before the status is signalled, so a listener to Cancelled may call
    // beginDownload() again. With no download running, the status still becomes Cancelled.
    clearDownload();
    setDownloadStatus(DownloadCancelled);
}

double QCURLImageView::downloadProgress() const
{
    // Covers both 0 (no answer yet) and -1 (no length announced), and keeps the division from a
    // zero divisor. 512 bytes of 2048 give 0.25. The quotient is not clamped here;
    // progressPiePath() does that.
    if (m_expectedDownloadLength <= 0)
        return 0.0;
    return static_cast<double>(m_downloadedData.size()) / static_cast<double>(m_expectedDownloadLength);
}

void QCURLImageView::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    m_manager = manager;
}

QNetworkAccessManager *QCURLImageView::networkAccessManager() const
{
    // m_manager is a guarded pointer: once a shared manager is destroyed it reads as null, and the
    // view's own manager takes over.
    return m_manager ? m_manager.data() : m_ownManager;
}

QRectF QCURLImageView::progressDrawingRect() const
{
    const QRectF bounds(rect());
    const double side = std::min(bounds.width(), bounds.height());
    // The diameter is an eighth of the shorter side, or up to 48 pixels where the border leaves
    // room. With a border width of 2, a side of 40 gives min(48, 30) = 30, a side of 100 gives 48,
    // and a side of 400 gives 50, the eighth.
    double diameter = side * 0.125;
    const double larger = std::min(48.0, side - 4.0 * m_borderWidth - 2.0);
    if (larger > diameter)
        diameter = larger;
    const QPointF centre = bounds.center();
    return QRectF(centre.x() - diameter / 2.0, centre.y() - diameter / 2.0, diameter, diameter);
}

QPainterPath QCURLImageView::progressPiePath(double progress, const QRectF &progressRect, double borderWidth)
{
    // NaN needs its own test because std::clamp compares, and comparisons with NaN are false, so
    // it would come out unchanged.
    if (std::isnan(progress))
        progress = 0.0;
    progress = std::clamp(progress, 0.0, 1.0);
    QPainterPath path;
    const double radius = progressRect.width() * 0.5 - borderWidth;
    if (radius <= 0.0)
        return path;
    // Bottom-up the arc ran counter-clockwise from trunc(90 - 360 × progress)
    // to 90. Qt's arc angles are also counter-clockwise as seen on screen with
    // 90 at twelve o'clock, so the same numbers give the same slice: it ends
    // at twelve o'clock and reaches back clockwise as the progress grows.
    const double start = std::trunc(90.0 - 360.0 * progress);
    const QPointF centre = progressRect.center();
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius);
    path.moveTo(centre);
    // At 0.25 the start is 0 and the sweep 90, the quarter from twelve to three o'clock; at 1 the
    // start is -270 and the sweep the full 360. Truncating makes the pie grow in whole degrees.
    path.arcTo(circle, start, 90.0 - start);
    path.closeSubpath();
    return path;
}

QSize QCURLImageView::sizeHint() const
{
    if (!m_image.isNull())
        return m_image.size();
    return QSize(160, 80);
}

void QCURLImageView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!m_image.isNull()) {
        // Scaled down to fit when too large, centred.
        painter.drawImage(QCImageExtensions::scaledDrawingRectForSize(m_image.size(), QRectF(rect()), true), m_image);
        return;
    }
    if (m_downloadStatus != DownloadRequested && m_downloadStatus != DownloadReceiving)
        return;
    if (!m_borderColor.isValid())
        return;

    QPen pen(m_borderColor, m_borderWidth);
    // Qt's default square cap would lengthen each dash by the pen width and shorten the gaps by as
    // much.
    pen.setCapStyle(Qt::FlatCap);
    if (m_downloadStatus == DownloadReceiving) {
        const QRectF progressRect = progressDrawingRect();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(progressRect);
        // The outline is centred on the square's edge while the pie stops a border width inside
        // it. For a 48 pixel square and a width of 2, the outline covers radii 23 to 25 and the
        // pie ends at 22, so a thin gap stays between them.
        painter.fillPath(progressPiePath(downloadProgress(), progressRect, m_borderWidth), m_borderColor);
    }
    if (m_dashedBorder) {
        // Qt measures dashes in pen widths: 12 on, 6 off in pixels.
        const double unit = m_borderWidth > 0.0 ? m_borderWidth : 1.0;
        // A width of 2 gives the pattern {6, 3}. A width of 0 is Qt's one-pixel pen, hence the
        // unit of 1. The circle was stroked earlier, so it stays solid.
        pen.setDashPattern({12.0 / unit, 6.0 / unit});
    }
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth), 4.0,
                          4.0);
    painter.strokePath(border, pen);
}

void QCURLImageView::setDownloadStatus(int status)
{
    if (status == m_downloadStatus)
        return;
    // Stored before the signal, so a listener that calls downloadStatus() reads the new value.
    m_downloadStatus = status;
    // What is drawn follows the status.
    update();
    emit downloadStatusChanged(status);
}

// Runs when the reply's metadata changes, which can happen more than once, so the buffer and the
// length start afresh each time. An answer without a length is stored as -1, which
// downloadProgress() reports as 0.
void QCURLImageView::responseArrived()
{
    if (!m_reply)
        return;
    m_downloadedData.clear();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_expectedDownloadLength = length.isValid() ? length.toLongLong() : -1;
    emit downloadProgressChanged(downloadProgress());
    setDownloadStatus(DownloadReceiving);
}

void QCURLImageView::dataArrived()
{
    if (!m_reply)
        return;
    m_downloadedData += m_reply->readAll();
    emit downloadProgressChanged(downloadProgress());
    update();
}

void QCURLImageView::downloadFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return;
    // Takes the bytes that arrived after the last readyRead().
    m_downloadedData += reply->readAll();
    // An error page is never taken for the image.
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A missing status attribute reads as 0 and so counts as a failure below.
    QString failure;
    if (reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    else if (httpStatus < 200 || httpStatus > 299)
        failure = QStringLiteral("HTTP status %1").arg(httpStatus);
    if (!failure.isEmpty()) {
        QCLOG(2, QStringLiteral("QCURLImageView failed download with error: %1").arg(failure));
        clearDownload();
        setDownloadStatus(DownloadFailed);
        return;
    }
    // The format is recognised from the bytes themselves. The image is set before the status
    // becomes Finished, so listeners to that status can already read it.
    const QImage image = QImage::fromData(m_downloadedData);
    if (!image.isNull())
        setImage(image);
    else
        QCLOG(2, QStringLiteral("QCURLImageView could not download image from address: %1").arg(m_imageAddress));
    clearDownload();
    setDownloadStatus(DownloadFinished);
}

void QCURLImageView::clearDownload()
{
    if (QNetworkReply *reply = m_reply.data()) {
        // Cleared first, so that code run by the signals below sees no download in progress.
        // Disconnecting before abort() keeps finished() from re-entering downloadFinished(), and
        // deleteLater() is needed because this may run inside one of the reply's own signals.
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    m_downloadedData = QByteArray();
    m_expectedDownloadLength = 0;
    emit downloadProgressChanged(downloadProgress());
}

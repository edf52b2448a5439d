#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

// An image view whose image is downloaded from an http or https address.
// The image is scaled down to fit when too large and centred. While the
// download is requested or receiving and no image is shown, the view draws a
// border (rounded, inset by the border width, dashed when asked) and, once
// the answer has begun, a progress circle with a pie that fills clockwise from
// twelve o'clock. Progress is known only when the answer gives its length;
// without one it stays 0.
//
// An HTTP error status, a dropped connection or an address that is not http
// or https fails the download (status Failed, logged); a body that is not an
// image finishes it without an image (logged). Destroying the view during a
// download aborts it.
class QCURLImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(int downloadStatus READ downloadStatus NOTIFY downloadStatusChanged)
public:
    enum DownloadStatus {
        DownloadNone = 0,
        DownloadRequested = 1,
        DownloadReceiving = 2,
        DownloadCancelled = 3,
        DownloadFinished = 4,
        DownloadFailed = 5,
    };
    Q_ENUM(DownloadStatus)

    explicit QCURLImageView(QWidget *parent = nullptr);
    ~QCURLImageView() override;

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    // A width that is not a number, infinite or negative is refused (logged);
    // the width stays.
    void setBorderWidth(double width);
    bool dashedBorder() const { return m_dashedBorder; }
    void setDashedBorder(bool dashed);

    QString imageAddress() const { return m_imageAddress; }
    // A new address cancels any download, clears the image and downloads
    // from the address; the address already set does nothing.
    void setImageAddress(const QString &address);
    // Starts downloading the current address (logged and refused while a
    // download is going on).
    void beginDownload();
    // Stops the download: status Cancelled.
    void cancelDownload();

    int downloadStatus() const { return m_downloadStatus; }
    // The length the answer announced: 0 before an answer and once the
    // download is over, -1 when the answer gave none.
    qint64 expectedDownloadLength() const { return m_expectedDownloadLength; }
    // The bytes received so far of the running download.
    qint64 receivedDownloadLength() const { return m_downloadedData.size(); }
    // Received bytes over the answer's length; 0 when the length is unknown
    // or nothing is being received.
    double downloadProgress() const;

    // Downloads go through this manager instead of the view's own (which
    // is the default, and comes back for null). The manager is not owned.
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    QNetworkAccessManager *networkAccessManager() const;

    // The square of the progress circle, centred in the view.
    QRectF progressDrawingRect() const;
    // The pie of a progress fraction (clamped to [0, 1]) in the progress
    // square: a slice whose arc runs counter-clockwise on screen from
    // trunc(90 − 360 × progress) degrees to 90 (twelve o'clock), so it grows
    // clockwise from twelve o'clock, with a radius of half the square less the
    // border width. Empty at 0, the whole disc at 1.
    static QPainterPath progressPiePath(double progress, const QRectF &progressRect, double borderWidth);

    QSize sizeHint() const override;

signals:
    void downloadProgressChanged(double progress);
    void downloadStatusChanged(int status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setDownloadStatus(int status);
    void responseArrived();
    void dataArrived();
    void downloadFinished();
    // Drops the answer, its data and its length.
    void clearDownload();

    QImage m_image;
    QColor m_borderColor;
    double m_borderWidth = 2.0;
    bool m_dashedBorder = false;
    QString m_imageAddress;
    QByteArray m_downloadedData;
    QPointer<QNetworkReply> m_reply;
    qint64 m_expectedDownloadLength = 0;
    int m_downloadStatus = DownloadNone;
    QNetworkAccessManager *m_ownManager = nullptr;
    QPointer<QNetworkAccessManager> m_manager;
};

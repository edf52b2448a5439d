#pragma once

#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class GDataEntryContactBase;
class GDataHTTPFetcher;
using GDataEntryContactBasePtr = std::shared_ptr<GDataEntryContactBase>;
using GDataHTTPFetcherPtr = std::shared_ptr<GDataHTTPFetcher>;

// Posted with the contact proxy as object whenever its picture changed or must
// be downloaded again.
CORDWYN_CONSTANT(QGDataEntryContactBaseProxyIconChangedNotificationName);
// For observers of finished picture downloads; the contact proxy does not post it.
CORDWYN_CONSTANT(QGDataEntryContactBaseProxyIconDownloadedNotificationName);

// One contact of the account: its current contacts entry and its picture,
// downloaded on first use and again only when the photo's ETag changes.
// Observed keys ("icon", "downloadingIcon", "downloadedIcon", ...) are
// announced by `valueChanged(key)` and by a signal named after the key.
// Main thread only, except `identifier()` and `representedObject()`, which
// may be read from any thread.
class QGDataEntryContactBaseProxy : public QObject {
    Q_OBJECT
public:
    QGDataEntryContactBaseProxy();
    ~QGDataEntryContactBaseProxy() override;

    QString identifier() const;
    void setIdentifier(const QString &identifier);
    GDataEntryContactBasePtr representedObject() const;
    // Takes the newer entry; a photo ETag other than the one last downloaded
    // stops a running download and makes the next `icon()` download again.
    void setRepresentedObject(const GDataEntryContactBasePtr &entry);

    QString primaryEmailAddress() const;
    bool hasPrimaryEmailAddress() const { return !primaryEmailAddress().isNull(); }
    bool hasEmailAddresses() const;

    // The picture; the first call (and the first after the photo changed)
    // starts its download and answers what is known meanwhile (the previous
    // picture, or a null image).
    QImage icon();
    // The bytes the current picture was made from; empty while there is none.
    QByteArray iconData() const { return m_iconData; }
    bool downloadingIcon() const { return m_downloadingIcon; }
    // The download for the current photo has ended, with or without success.
    bool downloadedIcon() const { return m_downloadedIcon; }
    // The photo ETag when the last download ended.
    QString lastIconETag() const { return m_lastIconETag; }
    // Why the last picture download failed; null after a success.
    QCError iconDownloadError() const { return m_iconDownloadError; }

    // The picture download's callbacks.
    void fetcherFinishedWithData(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data);
    void fetcherFailedWithError(const GDataHTTPFetcherPtr &fetcher, const QCError &error);
    void fetcherReceivedData(const GDataHTTPFetcherPtr &fetcher, const QByteArray &dataReceivedSoFar);

signals:
    void valueChanged(const QString &key);
    void identifierChanged();
    void representedObjectChanged();
    void primaryEmailAddressChanged();
    void hasPrimaryEmailAddressChanged();
    void hasEmailAddressesChanged();
    void iconChanged();
    void downloadingIconChanged();
    void downloadedIconChanged();

private:
    void cancelIconDownload();
    void setDownloadIconFetcher(const GDataHTTPFetcherPtr &fetcher);
    void setLastIconETag(const QString &ETag) { m_lastIconETag = ETag; }
    void setDownloadedIcon(bool value);
    void setDownloadingIcon(bool value);
    void setIcon(const QImage &icon, const QByteArray &data);
    QString currentPhotoETag() const;
    void didChange(const QString &key);

    mutable QMutex m_mutex; // guards the identifier and the entry
    QString m_identifier;
    GDataEntryContactBasePtr m_representedObject;
    QImage m_icon;
    QByteArray m_iconData;
    bool m_downloadingIcon = false;
    bool m_downloadedIcon = false;
    QString m_lastIconETag;
    GDataHTTPFetcherPtr m_downloadIconFetcher;
    QCError m_iconDownloadError;
};

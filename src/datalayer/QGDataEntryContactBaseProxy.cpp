/*
 * Wraps a contact's entry for the interface and fetches its picture on demand. The first icon()
 * call starts a download and returns at once with the picture held so far; the answer arrives in a
 * callback, which stores the image and posts a notification. Two flags, downloading and
 * downloaded, keep further calls from starting another fetch. A new entry whose photo ETag differs
 * from the last one recorded resets them, so the next icon() call fetches again. The mutex covers
 * the identifier and the entry, not the picture's state.
 */
#include "datalayer/QGDataEntryContactBaseProxy.h"

#include "dataapi/GDataEntryContactBase.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGKeyObservation.h"
#include "foundation/QCLogger.h"

#include <QMutexLocker>
#include <QPointer>

QGDataEntryContactBaseProxy::QGDataEntryContactBaseProxy() = default;

QGDataEntryContactBaseProxy::~QGDataEntryContactBaseProxy()
{
    // The finish and failure callbacks capture a bare pointer to this object, so a running fetch
    // must not outlive it.
    if (m_downloadIconFetcher)
        m_downloadIconFetcher->stopFetching();
}

QString QGDataEntryContactBaseProxy::identifier() const
{
    QMutexLocker lock(&m_mutex);
    return m_identifier;
}

void QGDataEntryContactBaseProxy::setIdentifier(const QString &identifier)
{
    {
        // The inner block releases the lock before the change is announced, so an observer that
        // calls the getter does not do so while the mutex is held.
        QMutexLocker lock(&m_mutex);
        if (m_identifier == identifier)
            return;
        m_identifier = identifier;
    }
    didChange(QStringLiteral("identifier"));
}

GDataEntryContactBasePtr QGDataEntryContactBaseProxy::representedObject() const
{
    QMutexLocker lock(&m_mutex);
    return m_representedObject;
}

void QGDataEntryContactBaseProxy::setRepresentedObject(const GDataEntryContactBasePtr &entry)
{
    {
        QMutexLocker lock(&m_mutex);
        // Pointers are compared, not contents: a new entry object with equal data is still
        // announced.
        if (m_representedObject == entry)
            return;
        m_representedObject = entry;
    }
    didChange(QStringLiteral("representedObject"));
    didChange(QStringLiteral("primaryEmailAddress"));
    didChange(QStringLiteral("hasPrimaryEmailAddress"));
    didChange(QStringLiteral("hasEmailAddresses"));

    // The picture is the same while the photo's ETag is: both absent, or both
    // present and equal. The one shown stays until a new download replaces it.
    const QString ETag = currentPhotoETag();
    // Null and empty ETags count alike as "no photo". With "a" recorded, a new "a" keeps the
    // picture, while "b" or no ETag resets it.
    const bool unchanged = ETag.isEmpty() ? m_lastIconETag.isEmpty() : ETag == m_lastIconETag;
    if (unchanged)
        return;
    // Nothing is fetched here. The flags are cleared before the notification, so that an observer
    // answering it with icon() starts the new download.
    cancelIconDownload();
    setDownloadedIcon(false);
    NotificationCenter::defaultCenter().post(QGDataEntryContactBaseProxyIconChangedNotificationName, this);
}

QString QGDataEntryContactBaseProxy::primaryEmailAddress() const
{
    // The shared pointer is copied under the lock and used after it, so the entry stays alive even
    // if another replaces it meanwhile.
    const GDataEntryContactBasePtr entry = representedObject();
    return entry ? entry->primaryEmailAddress() : QString();
}

bool QGDataEntryContactBaseProxy::hasEmailAddresses() const
{
    const GDataEntryContactBasePtr entry = representedObject();
    return entry && !entry->emailAddresses().isEmpty();
}

QString QGDataEntryContactBaseProxy::currentPhotoETag() const
{
    const GDataEntryContactBasePtr entry = representedObject();
    return entry ? entry->photoLink().ETag() : QString();
}

QImage QGDataEntryContactBaseProxy::icon()
{
    // Covers both a running and a finished attempt. The picture returned may be an earlier one, or
    // null when there has been none or the attempt failed.
    if (m_downloadedIcon || m_downloadingIcon)
        return m_icon;
    const GDataEntryContactBasePtr entry = representedObject();
    // No flag is set on this way out, so a later call tries again once there is an entry with an
    // address.
    if (!entry || entry->primaryEmailAddress().isNull())
        return QImage();

    // Set before the fetch begins, so that a call to icon() from an observer returns above and
    // does not start a second one.
    setDownloadingIcon(true);
    const GDataLink photo = entry->photoLink();
    if (photo.ETag().isEmpty()) {
        // The contact has no photo.
        setIcon(QImage(), QByteArray());
        // An empty ETag is recorded, so another entry without a photo counts as unchanged.
        setLastIconETag(QString());
        setDownloadingIcon(false);
        setDownloadedIcon(true);
        return QImage();
    }

    const QUrl url = QGDataLayer::URLForContactsFeedURL(photo.URL(), QGDataLayer::shouldUseHTTPSForContactsService());
    const GDataHTTPFetcherPtr fetcher =
        GDataHTTPFetcher::httpFetcherWithRequest(QGDataLayer::sharedDataLayer().contactsService()->requestForURL(url));
    // Stored before the fetch begins, because the callbacks accept an answer only from the fetcher
    // held here.
    setDownloadIconFetcher(fetcher);
    // The data callback checks this guarded pointer, which becomes null when the proxy is
    // destroyed.
    QPointer<QGDataEntryContactBaseProxy> self(this);
    fetcher->setReceivedDataSelector([self](const GDataHTTPFetcherPtr &sender, const QByteArray &data) {
        if (self)
            self->fetcherReceivedData(sender, data);
    });
    fetcher->beginFetchWithDelegate(
        this, [this](const GDataHTTPFetcherPtr &sender, const QByteArray &data) { fetcherFinishedWithData(sender, data); },
        [this](const GDataHTTPFetcherPtr &sender, const QCError &error) { fetcherFailedWithError(sender, error); });
    return m_icon;
}

void QGDataEntryContactBaseProxy::fetcherFinishedWithData(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data)
{
    // An answer for a picture that has been replaced since.
    if (!fetcher || fetcher != m_downloadIconFetcher)
        return;
    QImage image;
    image.loadFromData(data);
    // The attempt is closed before the image is looked at, so data that is no picture also counts
    // as downloaded and is not requested again for the same ETag.
    setDownloadIconFetcher(nullptr);
    setDownloadingIcon(false);
    setDownloadedIcon(true);
    setLastIconETag(currentPhotoETag());
    m_iconDownloadError = QCError();
    // An answer that is no picture leaves the one shown.
    if (image.isNull())
        return;
    // The picture is stored before the notification, so observers that call icon() in answer get
    // the new one.
    setIcon(image, data);
    NotificationCenter::defaultCenter().post(QGDataEntryContactBaseProxyIconChangedNotificationName, this);
}

void QGDataEntryContactBaseProxy::fetcherFailedWithError(const GDataHTTPFetcherPtr &fetcher, const QCError &error)
{
    if (!fetcher || fetcher != m_downloadIconFetcher)
        return;
    // The picture shown is left alone, so unlike success this posts no notification.
    setDownloadIconFetcher(nullptr);
    setDownloadingIcon(false);
    // Not tried again until the contact's photo changes.
    setDownloadedIcon(true);
    setLastIconETag(currentPhotoETag());
    m_iconDownloadError = error;
    QCLOG(2, QStringLiteral("Error occurred while downloading icon for user with email address: %1. Error: %2")
                 .arg(primaryEmailAddress(), error.localizedDescription()));
}

void QGDataEntryContactBaseProxy::fetcherReceivedData(const GDataHTTPFetcherPtr &, const QByteArray &)
{
}

void QGDataEntryContactBaseProxy::cancelIconDownload()
{
    if (m_downloadIconFetcher)
        m_downloadIconFetcher->stopFetching();
    // With the fetcher forgotten, an answer that still arrives from it fails the identity test in
    // the callbacks and is dropped.
    setDownloadIconFetcher(nullptr);
    setDownloadingIcon(false);
}

void QGDataEntryContactBaseProxy::setDownloadIconFetcher(const GDataHTTPFetcherPtr &fetcher)
{
    m_downloadIconFetcher = fetcher;
}

void QGDataEntryContactBaseProxy::setDownloadedIcon(bool value)
{
    if (m_downloadedIcon == value)
        return;
    m_downloadedIcon = value;
    didChange(QStringLiteral("downloadedIcon"));
}

void QGDataEntryContactBaseProxy::setDownloadingIcon(bool value)
{
    if (m_downloadingIcon == value)
        return;
    m_downloadingIcon = value;
    didChange(QStringLiteral("downloadingIcon"));
}

void QGDataEntryContactBaseProxy::setIcon(const QImage &icon, const QByteArray &data)
{
    // Null replacing null is no change and is not announced. Other images are not compared, so
    // setting an equal picture again is announced.
    if (icon.isNull() && m_icon.isNull())
        return;
    m_icon = icon;
    // The bytes are kept as received, next to the decoded image, and are cleared with it so that
    // the two always belong together.
    m_iconData = icon.isNull() ? QByteArray() : data;
    didChange(QStringLiteral("icon"));
}

void QGDataEntryContactBaseProxy::didChange(const QString &key)
{
    QGKeyObservation::didChange(this, key);
}

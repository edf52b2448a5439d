// The shared state of one volume: account, listener, timings and scratch files.
#include "disk/QGDocsFileSystemContext.h"

#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "platform/Places.h"

// Built in steps because the manager is handed a shared_ptr to the context, which exists once
// make_shared has returned; the constructor could not supply it.
std::shared_ptr<QGDocsFileSystemContext> QGDocsFileSystemContext::create()
{
    auto context = std::make_shared<QGDocsFileSystemContext>();
    context->m_temporaryFilesManager = std::make_shared<QGDocsFileSystemTemporaryFilesManager>(context);
    context->m_hierarchy.setTemporaryFilesSource(context->m_temporaryFilesManager);
    return context;
}

QGDocsFileSystemContext::QGDocsFileSystemContext() = default;

QGDocsFileSystemContext::~QGDocsFileSystemContext()
{
    // The observation's lambda holds a raw this and the data layer may outlive the context, so the
    // connection is cut here.
    QObject::disconnect(m_maxUploadSizesObservation);
}

QGDataLayer *QGDocsFileSystemContext::dataLayer() const
{
    std::lock_guard lock(m_mutex);
    // The QPointer reads null once the data layer is destroyed. The lock covers the pointer, not
    // the use of the object behind it.
    return m_dataLayer.data();
}

void QGDocsFileSystemContext::setDataLayer(QGDataLayer *dataLayer)
{
    // The old account is let go of first, so a later change in it cannot overwrite the sizes of
    // the new one.
    QObject::disconnect(m_maxUploadSizesObservation);
    {
        // The lock must end with this block: setMaxUploadSizes() below takes the same
        // non-recursive mutex and would deadlock.
        std::lock_guard lock(m_mutex);
        m_dataLayer = dataLayer;
    }
    if (!dataLayer)
        return;
    // The file-system threads ask for the limits; the data layer is the main thread's.
    setMaxUploadSizes(dataLayer->accountMaxUploadSizes());
    // With the data layer as the receiver too, the connection ends when it is destroyed, so the
    // captured pointer is not used after that.
    m_maxUploadSizesObservation = QObject::connect(dataLayer, &QGDataLayer::accountMetadataEntryChanged, dataLayer,
                                                   [this, dataLayer] { setMaxUploadSizes(dataLayer->accountMaxUploadSizes()); });
}

qint64 QGDocsFileSystemContext::maxUploadSizeForKind(const QString &kind) const
{
    // The account names kinds by their short name ("file"), entries by their term.
    const QString name = kind.section(QLatin1Char('#'), -1);
    std::lock_guard lock(m_mutex);
    // A kind ending in "#file" is looked up as "file"; a kind without '#' is looked up whole. A
    // name the account does not list gives 0.
    return m_maxUploadSizes.value(name, 0);
}

void QGDocsFileSystemContext::setMaxUploadSizes(const QMap<QString, qint64> &sizes)
{
    std::lock_guard lock(m_mutex);
    m_maxUploadSizes = sizes;
}

GDataServiceGoogleDocs *QGDocsFileSystemContext::docsService() const
{
    std::lock_guard lock(m_mutex);
    return m_docsService.data();
}

GDataServiceGoogleSpreadsheet *QGDocsFileSystemContext::spreadsheetsService() const
{
    std::lock_guard lock(m_mutex);
    return m_spreadsheetsService.data();
}

void QGDocsFileSystemContext::setServices(GDataServiceGoogleDocs *docs, GDataServiceGoogleSpreadsheet *spreadsheets)
{
    std::lock_guard lock(m_mutex);
    m_docsService = docs;
    m_spreadsheetsService = spreadsheets;
}

void QGDocsFileSystemContext::setChangeListener(std::weak_ptr<QGDocsFileSystemChangeListener> listener)
{
    std::lock_guard lock(m_mutex);
    m_changeListener = std::move(listener);
}

std::shared_ptr<QGDocsFileSystemChangeListener> QGDocsFileSystemContext::changeListener() const
{
    std::lock_guard lock(m_mutex);
    // The strong pointer keeps the listener alive for the caller's whole call. The mutex is free
    // again by then, so a listener may call back into the context.
    return m_changeListener.lock();
}

void QGDocsFileSystemContext::noteFileSystemChangedOnPath(const QString &path) const
{
    if (const auto listener = changeListener())
        listener->noteFileSystemChangedOnPath(path);
}

void QGDocsFileSystemContext::noteFileSystemChangedOnPaths(const QStringList &paths) const
{
    if (const auto listener = changeListener())
        listener->noteFileSystemChangedOnPaths(paths);
}

void QGDocsFileSystemContext::refreshMountedVolume() const
{
    if (const auto listener = changeListener())
        listener->refreshMountedVolume();
}

QGDocsFileSystemContext::Timing QGDocsFileSystemContext::timing() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so a wait already using its figures is not touched by a later setTiming().
    return m_timing;
}

void QGDocsFileSystemContext::setTiming(const Timing &timing)
{
    std::lock_guard lock(m_mutex);
    m_timing = timing;
}

QString QGDocsFileSystemContext::unsentUploadsFolder() const
{
    std::lock_guard lock(m_mutex);
    // An empty path means the default, so setting an empty one brings the default back.
    return m_unsentUploadsFolder.isEmpty() ? Places::cordwynSupportDir() + QStringLiteral("/Unsent uploads") : m_unsentUploadsFolder;
}

void QGDocsFileSystemContext::setUnsentUploadsFolder(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_unsentUploadsFolder = path;
}

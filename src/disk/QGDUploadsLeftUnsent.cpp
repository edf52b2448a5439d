// New files an earlier run of the helper left unsent, settled once the
// account's document list says which of them arrived.
#include "disk/QGDUploadsLeftUnsent.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "disk/QGDocsFileSystemTitles.h"
#include "disk/QGFinderDialog.h"
#include "foundation/QCLogger.h"
#include "platform/NotificationCenter.h"
#include "sync/QCPathUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

// Starts the whole course: the files are taken from the uploads folder, the new object waits for
// the first news of the document list, listFetched() or listFailed() builds the candidates, and
// settle() drops or keeps each file and ends the object. The context made here is handed on,
// because settle() needs the same temporary files manager to clear the emptied folders.
void QGDUploadsLeftUnsent::takeUploadsLeftUnsent()
{
    const QGDocsFileSystemContextPtr scratch = QGDocsFileSystemContext::create();
    const QList<LeftUpload> uploads = scratch->temporaryFilesManager()->takeLeftUploads(scratch->unsentUploadsFolder());
    if (uploads.isEmpty())
        return;
    for (const LeftUpload &upload : uploads)
        QCLOG(1, QStringLiteral("%1, made at %2 in an earlier run, waits for the account to say whether it arrived").arg(upload.path, upload.volumePath));
    // Lives with the application until it has settled them.
    new QGDUploadsLeftUnsent(uploads, scratch);
}

QGDUploadsLeftUnsent::QGDUploadsLeftUnsent(const QList<LeftUpload> &uploads, QGDocsFileSystemContextPtr scratch)
    : QObject(QCoreApplication::instance())
    , m_uploads(uploads)
    , m_scratch(std::move(scratch))
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Only the shared data layer's notifications are heard. Whichever of the two comes first
    // decides, and beginSettling() stops the other.
    QGDataLayer *dataLayer = &QGDataLayer::sharedDataLayer();
    center.addObserver(this, QGDataLayerFetchDocumentsFeedFinishedNotification, dataLayer, [this](const Notification &) { listFetched(); });
    center.addObserver(this, QGDataLayerFetchDocumentsFeedFailedNotification, dataLayer, [this](const Notification &) { listFailed(); });
}

// The checksum is looked up among the entry's unknown children. It is trimmed and lowercased,
// "AB12" becoming "ab12", because md5OfFile() gives lowercase hex and the two are compared byte by
// byte.
QByteArray QGDUploadsLeftUnsent::md5OfDocument(const GDataEntryDocBase &entry)
{
    for (const GDataXMLNode &node : entry.unknownChildren()) {
        if (node.name == QLatin1String("md5Checksum"))
            return node.stringValue().trimmed().toLower().toLatin1();
    }
    return {};
}

// A first sieve that reads no file content. A document without an MD5 is turned down even if all
// else fits, as nothing could then prove that it holds the same bytes.
bool QGDUploadsLeftUnsent::documentMayHoldUpload(const GDataEntryDocBase &entry, const QString &volumePath, qint64 size)
{
    if (entry.isDeleted() || entry.title() != QCPathUtils::lastPathComponent(volumePath) || entry.quotaBytesUsed() != size
        || md5OfDocument(entry).isEmpty())
        return false;
    // "/<group>/<folder>.../<name>": the folder it was made in, or none.
    const QStringList components = volumePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QList<GDataLink> parents = entry.parentLinks();
    // "/Group/a.txt" has 2 components, so the document must have no parent. "/Group/Work/a.txt"
    // has 3, so one of the parents must be titled "Work", the component at index 1. Folders
    // further up are not compared.
    if (components.size() <= 2)
        return parents.isEmpty();
    const QString folder = components.at(components.size() - 2);
    return std::any_of(parents.cbegin(), parents.cend(),
                       [&](const GDataLink &parent) { return QGDocsFileSystemTitles::titleForItemTitle(parent.title()) == folder; });
}

QByteArray QGDUploadsLeftUnsent::md5OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A failed read gives an empty array, as a failed open does. It can match no candidate, whose
    // MD5s are never empty, so an unreadable file counts as not arrived and is kept.
    return hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

// Lets one caller through. The list may be fetched again while the files are still being hashed,
// and a second pass would settle the same files twice; removing the observers also ends the
// notifications.
bool QGDUploadsLeftUnsent::beginSettling()
{
    if (m_settling)
        return false;
    m_settling = true;
    NotificationCenter::defaultCenter().removeObserver(this);
    return true;
}

void QGDUploadsLeftUnsent::listFetched()
{
    if (!beginSettling())
        return;
    // The documents that could be one of the files: the title and the size
    // tell; the MD5 is read only of the files that such a document may be.
    const QHash<QString, QGDocProxyPtr> documents = QGDataLayer::sharedDataLayer().docProxiesDictionary();
    // A file may collect several MD5s, one for each document that fits its title, size and place;
    // a match with any one of them counts as arrived.
    QList<Candidate> candidates;
    bool anyToRead = false;
    for (const LeftUpload &upload : std::as_const(m_uploads)) {
        Candidate candidate {upload, QFileInfo(upload.path).size(), {}, false};
        for (const QGDocProxyPtr &document : documents) {
            const GDataEntryDocBasePtr entry = document ? document->representedObject() : nullptr;
            if (entry && documentMayHoldUpload(*entry, upload.volumePath, candidate.size))
                candidate.md5s.append(md5OfDocument(*entry));
        }
        anyToRead = anyToRead || !candidate.md5s.isEmpty();
        candidates.append(candidate);
    }
    // No document fits any file, so there is nothing to hash and all are settled as not arrived,
    // without a trip to the thread pool.
    if (!anyToRead) {
        settle(candidates);
        return;
    }
    // Files may be large: they are read off the main thread.
    const QPointer<QGDUploadsLeftUnsent> self(this);
    // The job works on its own copy of the candidates and does not touch the object, which may be
    // deleted while files are read.
    QThreadPool::globalInstance()->start([self, candidates]() mutable {
        for (Candidate &candidate : candidates) {
            if (!candidate.md5s.isEmpty())
                candidate.arrived = candidate.md5s.contains(md5OfFile(candidate.upload.path));
        }
        // Posted to the application object, which outlasts this one, so that the pointer is tested
        // and settle() called on the main thread, where no deletion can fall between the two.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, candidates] {
            if (self)
                self->settle(candidates);
        }, Qt::QueuedConnection);
    });
}

void QGDUploadsLeftUnsent::listFailed()
{
    if (!beginSettling())
        return;
    // Without the list nothing can be told to have arrived: all are kept.
    QList<Candidate> candidates;
    // The size of -1 and the empty MD5 list are placeholders: settle() looks only at the upload
    // and at arrived, which is false here.
    for (const LeftUpload &upload : std::as_const(m_uploads))
        candidates.append({upload, -1, {}, false});
    settle(candidates);
}

void QGDUploadsLeftUnsent::settle(const QList<Candidate> &candidates)
{
    const QString unsent = m_scratch->unsentUploadsFolder();
    QStringList kept;
    for (const Candidate &candidate : candidates) {
        const LeftUpload &upload = candidate.upload;
        // Set only after the content's MD5 matched, so the copy removed here is one the account
        // already has.
        if (candidate.arrived) {
            QCLOG(1, QStringLiteral("%1 arrived before the last run ended: the account holds it").arg(upload.volumePath));
            QFile::remove(upload.path);
            continue;
        }
        // One that could not be set aside is in the folder already.
        const QString target = QFileInfo(upload.path).absolutePath() == QFileInfo(unsent).absoluteFilePath()
                                   ? upload.path
                                   : QGDocsFileSystemTemporaryFilesManager::keepFileInFolder(upload.path, unsent,
                                                                                             QCPathUtils::lastPathComponent(upload.volumePath));
        if (target.isEmpty())
            continue;
        QCLOG(2, QStringLiteral("Kept %1, left unsent when the volume last ended, as %2").arg(upload.volumePath, target));
        kept.append(target);
    }
    // Comes after the loop, since a folder is empty only once its files were removed or moved
    // away.
    m_scratch->temporaryFilesManager()->removeEmptyLeftUploadFolders();
    if (!kept.isEmpty()) {
        QStringList names;
        // Uses the name the file has in the folder now, which is what the user will look for
        // there.
        for (const QString &path : std::as_const(kept))
            names.append(QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName()));
        QGFinderDialog::finderDialogWithTitle(QStringLiteral("Files not uploaded"),
                                              QStringLiteral("Tarndisk ended before it could upload %1. They are kept in \"%2\".")
                                                  .arg(names.join(QStringLiteral(", ")), unsent),
                                              QGFinderDialogIconCaution, {QStringLiteral("OK")}, QStringLiteral("OK"))
            .show();
    }
    // Deferred, because settle() can run inside one of this object's own notification callbacks,
    // which is still to return.
    deleteLater();
}

/*
 * Walks a list of folders one after another, sorts what each listing gives into a batch, and hands
 * the batch to the delegate once it is large enough and once more at the end. Both public scans
 * run through scanFolders, which asks the virtual itemsInFolder for each listing. An atomic
 * running flag keeps a second scan out; stopScan or a false answer from the delegate clears it,
 * which ends the walk between two folders.
 */
#include "sync/QCFSScanner.h"

#include "sync/QCFileAttributes.h"

#include <QThread>

QCFSScanner::QCFSScanner(const QString &basePath, QCFSScannerDelegateProtocol *delegate)
    : m_basePath(basePath)
    , m_delegate(delegate)
{
}

QCFSScanner::~QCFSScanner()
{
    m_delegate = nullptr;
}

QCFSFolderListing QCFSScanner::itemsInFolder(const QString &)
{
    QCFSFolderListing listing;
    listing.error = QStringLiteral("This scanner lists no folders.");
    return listing;
}

void QCFSScanner::throttle()
{
    ++m_sleepCounter;
    // The counter carries over from folder to folder and scan to scan. With a threshold of 100 and
    // an interval of 0.5, the 100th item sleeps 500000 microseconds and the count starts again at
    // 0.
    if (m_sleepThreshold != -1 && m_sleepCounter >= m_sleepThreshold) {
        if (m_sleepTimeInterval > 0)
            QThread::usleep(static_cast<unsigned long>(m_sleepTimeInterval * 1e6));
        m_sleepCounter = 0;
    }
}

void QCFSScanner::takeListing(const QString &folder, const QCFSFolderListing &listing, QCFSScanBatch &batch)
{
    // A folder that failed stays out of parentFolders, so entries absent from it are not taken for
    // removed ones.
    if (listing.listed)
        batch.parentFolders.append(folder);
    else if (!listing.missing)
        batch.failedFolders.insert(folder, listing.error);
    batch.problems.append(listing.problems);
}

void QCFSScanner::deliver(QCFSScanBatch &batch, int &count, bool useAnswer)
{
    if (m_delegate) {
        const bool goOn = m_delegate->scannedFiles(batch, this);
        if (useAnswer && !goOn)
            m_isRunning = false;
    }
    batch = QCFSScanBatch();
    count = 0;
}

void QCFSScanner::deepScanFolders(const QStringList &folders)
{
    scanFolders(folders, true);
}

void QCFSScanner::shallowScanFolders(const QStringList &folders)
{
    scanFolders(folders, false);
}

void QCFSScanner::scanFolders(const QStringList &folders, bool deep)
{
    if (m_isRunning.exchange(true))
        return;
    if (m_delegate)
        m_delegate->scannerWillBeginScan(this);
    QCFSScanBatch batch;
    int count = 0;
    for (const QString &folder : folders) {
        if (!m_isRunning)
            break;
        // A deep scan goes on with the folders it finds, breadth first.
        QStringList queue{folder};
        for (qsizetype next = 0; next < queue.size() && m_isRunning; ++next) {
            // A copy, because appending below may move the queue's elements and leave a reference
            // dangling.
            const QString current = queue[next];
            const QCFSFolderListing listing = itemsInFolder(current);
            takeListing(current, listing, batch);
            for (const QCFSScanItem &item : listing.items) {
                const QString type = item.attributes.value(NSFileType).toString();
                // Links count as files and are never queued, so a link back to a parent cannot
                // make the walk endless.
                const bool isFile = type == NSFileTypeRegular || type == NSFileTypeSymbolicLink;
                if (type == NSFileTypeDirectory) {
                    if (deep)
                        queue.append(item.path);
                    batch.folders.insert(item.path, item);
                } else if (isFile) {
                    batch.files.insert(item.path, item);
                }
                // Deep batches count files; shallow ones every item.
                if (isFile || !deep)
                    ++count;
                throttle();
            }
            // Tested between folders only: 498 files and then a folder of 10 more give one batch
            // of 508.
            if (count > BatchThreshold)
                deliver(batch, count, true);
        }
    }
    deliver(batch, count, false);
    if (m_delegate)
        m_delegate->scannerDidFinishScan(this);
    m_isRunning = false;
}

/*
 * Runs a folder scanner on the operation's thread and passes its callbacks to the delegate on the
 * main thread, one at a time. Each callback loads the delegate anew once it is on the main thread,
 * so a cancel made in between silences it. The scanner lives on the stack of main() and is
 * reachable by cancel() only through a pointer guarded by a mutex.
 */
#include "sync/QCFMScanOperation.h"

#include "sync/QCFMScanOperationDelegateProtocol.h"
#include "sync/QCFMScanner.h"

QCFMScanOperation::QCFMScanOperation(const QString &basePath, const QStringList &folders, bool isShallowScan,
                                     QCFMScanOperationDelegateProtocol *delegate)
    : m_basePath(basePath)
    , m_folders(folders)
    , m_isShallowScan(isShallowScan)
    , m_delegate(delegate)
{
}

QCFMScanOperation::~QCFMScanOperation() = default;

void QCFMScanOperation::cancel()
{
    // Cleared before anything else, so a callback already waiting for the main thread finds no
    // delegate.
    m_delegate = nullptr;
    Operation::cancel();
    std::lock_guard lock(m_scannerMutex);
    if (m_scanner)
        m_scanner->stopScan();
}

void QCFMScanOperation::main()
{
    QCFMScanner scanner(m_basePath, this);
    scanner.setSleepThreshold(DefaultSleepThreshold);
    scanner.setSleepTimeInterval(m_sleepTimeInterval);
    {
        std::lock_guard lock(m_scannerMutex);
        m_scanner = &scanner;
    }
    // A cancel that came before the scanner was published had nothing to stop; this check catches
    // it.
    if (!isCancelled()) {
        if (m_isShallowScan)
            scanner.shallowScanFolders(m_folders);
        else
            scanner.deepScanFolders(m_folders);
    }
    // cancel() holds this lock during stopScan(), so the scanner can't be destroyed while it is
    // being stopped.
    std::lock_guard lock(m_scannerMutex);
    m_scanner = nullptr;
}

void QCFMScanOperation::scannerWillBeginScan(QCFSScanner *)
{
    performOnMainThreadAndWait([this] {
        if (auto *delegate = m_delegate.load())
            delegate->scanWillBeginForOperation(this);
    });
}

bool QCFMScanOperation::scannedFiles(const QCFSScanBatch &batch, QCFSScanner *)
{
    if (isCancelled())
        return false;
    performOnMainThreadAndWait([this, batch] {
        if (auto *delegate = m_delegate.load())
            delegate->scannedFiles(batch, this);
    });
    // Asked again because the delegate may have cancelled during the call; false ends the scan.
    return !isCancelled();
}

void QCFMScanOperation::scannerDidFinishScan(QCFSScanner *)
{
    performOnMainThreadAndWait([this] {
        if (auto *delegate = m_delegate.load())
            delegate->scanDidFinishForOperation(this);
    });
}

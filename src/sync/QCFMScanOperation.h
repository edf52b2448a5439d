#pragma once

#include "platform/Operation.h"
#include "sync/QCFSScannerDelegateProtocol.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

class QCFMScanner;
class QCFMScanOperationDelegateProtocol;

// Runs one deep or shallow scan of the local disk on an operation queue,
// pausing 0.1 s after every 100 items, and hands each batch, its beginning and
// its end to its delegate on the main thread. A cancelled scan stops at its
// next batch and tells its delegate nothing more, not even that it finished.
class QCFMScanOperation : public Operation, public QCFSScannerDelegateProtocol {
public:
    static constexpr int DefaultSleepThreshold = 100;
    static constexpr double DefaultSleepTimeInterval = 0.1;

    QCFMScanOperation(const QString &basePath, const QStringList &folders, bool isShallowScan,
                      QCFMScanOperationDelegateProtocol *delegate);
    ~QCFMScanOperation() override;

    QString basePath() const { return m_basePath; }
    QStringList folders() const { return m_folders; }
    bool isShallowScan() const { return m_isShallowScan; }
    // Not owned; forgotten at cancel.
    QCFMScanOperationDelegateProtocol *delegate() const { return m_delegate.load(); }
    // The pause after every DefaultSleepThreshold items (seconds).
    double sleepTimeInterval() const { return m_sleepTimeInterval; }
    void setSleepTimeInterval(double seconds) { m_sleepTimeInterval = seconds; }

    void cancel() override;

    void scannerWillBeginScan(QCFSScanner *scanner) override;
    bool scannedFiles(const QCFSScanBatch &batch, QCFSScanner *scanner) override;
    void scannerDidFinishScan(QCFSScanner *scanner) override;

protected:
    void main() override;

private:
    QString m_basePath;
    QStringList m_folders;
    bool m_isShallowScan;
    double m_sleepTimeInterval = DefaultSleepTimeInterval;
    std::atomic<QCFMScanOperationDelegateProtocol *> m_delegate;
    std::mutex m_scannerMutex;
    QCFMScanner *m_scanner = nullptr;
};

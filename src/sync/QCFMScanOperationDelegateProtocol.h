#pragma once

class QCFMScanOperation;
struct QCFSScanBatch;

// What a scan operation tells its delegate, on the main thread and with the
// scanning thread waiting until the call returns. Nothing follows a cancel.
class QCFMScanOperationDelegateProtocol {
public:
    virtual ~QCFMScanOperationDelegateProtocol() = default;
    virtual void scanWillBeginForOperation(QCFMScanOperation *) {}
    virtual void scanDidFinishForOperation(QCFMScanOperation *) {}
    virtual void scannedFiles(const QCFSScanBatch &, QCFMScanOperation *) {}
};

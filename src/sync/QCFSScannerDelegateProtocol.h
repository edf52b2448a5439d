#pragma once

class QCFSScanner;
struct QCFSScanBatch;

// What a scanner tells its delegate, on the scanning thread.
class QCFSScannerDelegateProtocol {
public:
    virtual ~QCFSScannerDelegateProtocol() = default;
    virtual void scannerWillBeginScan(QCFSScanner *) {}
    // False asks the scanner to stop after this batch.
    virtual bool scannedFiles(const QCFSScanBatch &, QCFSScanner *) { return true; }
    virtual void scannerDidFinishScan(QCFSScanner *) {}
};

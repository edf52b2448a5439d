#pragma once

#include "foundation/QCError.h"

#include <QtGlobal>

class QCFMTransferOperation;

// What a stream copy tells its delegate, always on the main thread and with
// the copying thread waiting until the call returns. Nothing follows a cancel.
class QCFMTransferOperationDelegateProtocol {
public:
    virtual ~QCFMTransferOperationDelegateProtocol() = default;
    virtual void transferWillBeginForOperation(QCFMTransferOperation *) {}
    virtual void transferDidFinishForOperation(QCFMTransferOperation *) {}
    virtual void transferFailedWithErrorOperation(const QCError &, QCFMTransferOperation *) {}
    virtual void transferredBytes(qint64, qint64, QCFMTransferOperation *) {}
};

#pragma once

#include "foundation/QCError.h"

#include <QtGlobal>

// Where a stream copy writes, on the copying thread. Made unopened on the main
// thread; opened, written and closed on the copying one. close() tells whether
// every byte arrived: a stream that writes a file puts it in place only then,
// so an interrupted copy never leaves a half-written file behind.
class QCOutputStream {
public:
    virtual ~QCOutputStream() = default;
    virtual bool open() = 0;
    // Bytes written, -1 on an error.
    virtual qint64 write(const char *data, qint64 length) = 0;
    // Ends the stream; `complete` when the copy got to the end of its source.
    // False when what was written could not be kept.
    virtual bool close(bool complete) = 0;
    virtual QCError streamError() const = 0;
    // Makes close(true) keep the copy only while the destination is still the
    // item it is at this call, with the same size and modification time. When
    // it changed meanwhile (someone saved over it, replaced or removed it) the
    // destination is left as it is, and close answers false with
    // `changedError` as the stream's error. Called on the main thread before
    // the copy begins; false when this stream cannot watch its destination.
    virtual bool guardDestination(const QCError &changedError)
    {
        Q_UNUSED(changedError);
        return false;
    }
};

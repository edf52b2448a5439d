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
};

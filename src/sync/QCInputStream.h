#pragma once

#include "foundation/QCError.h"

#include <QtGlobal>

// A source of bytes read by a stream copy, on the copying thread. Made
// unopened on the main thread; opened, read and closed on the copying one.
class QCInputStream {
public:
    virtual ~QCInputStream() = default;
    // False when the stream cannot be read; streamError() tells why.
    virtual bool open() = 0;
    // Bytes read (more than 0), 0 at the end, -1 on an error.
    virtual qint64 read(char *buffer, qint64 maxLength) = 0;
    virtual void close() = 0;
    virtual QCError streamError() const = 0;
};

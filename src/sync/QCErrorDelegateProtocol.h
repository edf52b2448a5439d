#pragma once

#include "foundation/QCError.h"

// Receives the errors that the sync manager posts for the user (the data
// layer, the diagnostics window).
class QCErrorDelegateProtocol {
public:
    virtual ~QCErrorDelegateProtocol() = default;
    virtual void encounteredError(const QCError &error) = 0;
};

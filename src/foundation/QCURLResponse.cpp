/*
 * Finds a response's header field by name regardless of case, the first match winning.
 */
#include "foundation/QCURLResponse.h"

QByteArray QCURLResponse::valueForHTTPHeaderField(const QByteArray &field) const
{
    for (const auto &[name, value] : headerFields) {
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

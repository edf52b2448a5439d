#include "foundation/QCURLRequest.h"

QCURLRequest::QCURLRequest(const QUrl &url, double timeoutInterval)
    : url(url)
    , timeoutInterval(timeoutInterval)
{
}

QByteArray QCURLRequest::valueForHTTPHeaderField(const QByteArray &field) const
{
    for (const auto &[name, value] : headerFields) {
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

void QCURLRequest::setValueForHTTPHeaderField(const QByteArray &value, const QByteArray &field)
{
    headerFields.removeIf([&field](const auto &pair) { return pair.first.compare(field, Qt::CaseInsensitive) == 0; });
    if (!value.isEmpty())
        headerFields.append({field, value});
}

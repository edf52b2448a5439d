/*
 * Looks up, replaces and checks a request's header fields, and reduces an address to its origin.
 * Names match without regard to case, and a lookup takes the first match in list order.
 */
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
    // Removing first leaves a single entry for the name, at the end of the list, however many
    // stood there before.
    headerFields.removeIf([&field](const auto &pair) { return pair.first.compare(field, Qt::CaseInsensitive) == 0; });
    if (!value.isEmpty())
        headerFields.append({field, value});
}

bool QCURLRequest::isSafeHeaderText(const QByteArray &text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

QByteArray QCURLRequest::firstUnsafeHeaderField() const
{
    for (const auto &[name, value] : headerFields) {
        // An unnamed field is reported under a placeholder, since an empty answer means that
        // nothing was found.
        if (name.isEmpty() || !isSafeHeaderText(name) || !isSafeHeaderText(value))
            return name.isEmpty() ? QByteArrayLiteral("(unnamed)") : name;
    }
    return QByteArray();
}

bool QCURLRequest::carriesCredentials() const
{
    for (const auto &[name, value] : headerFields) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0 || name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0
            || name.compare("Cookie", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString QCURLRequest::originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    int port = url.port();
    if (port < 0)
        port = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

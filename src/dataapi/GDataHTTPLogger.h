#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

class QCError;

// The HTTP fetcher's log: while it is on, every request the fetchers send and
// every answer or failure they get is appended, as HTML, to
// "<process>_http_log_newest.html" in a folder of the program's own under the
// data folder (mode 0700; the file 0600). The first entry a process writes
// starts the file anew, so it holds the newest run only.
//
// Nothing secret reaches the file: the values of Authorization, Cookie and
// similar header fields, of form fields, query items and "name=value" lines
// whose name speaks of a password, token, secret, signature or session
// ("Passwd", "Auth", "SID", "LSID", "access_token", ...), and of such keys in
// JSON answers are replaced by "(masked)"; addresses lose their user info.
// Bodies are shown as text only when they are text, cut after
// MaximumLoggedBodyLength bytes.
//
// Off by default; while off, the fetchers pay one atomic read per request.
// Any thread may log: the entries are written one at a time.
class GDataHTTPLogger {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static constexpr qsizetype MaximumLoggedBodyLength = 16 * 1024;

    static void setIsLoggingEnabled(bool enabled);
    static bool isLoggingEnabled();
    // "Quenlo/Cordwyn/HTTPLogs" in the data folder (not created by asking).
    static QString loggingDirectory();
    // The running program's file name ("cordwyn", "cordwyn-tarndisk", ...).
    static QString loggingProcessName();
    // The log file inside loggingDirectory().
    static QString logFilePath();

    // Writes the request and answers the number that its answer's entry
    // carries too; 0 (nothing written) while logging is off.
    static quint64 logRequest(const QByteArray &method, const QUrl &url, const Headers &headers, const QByteArray &body);
    // The answer of request `serial`: its status, header fields and body.
    // `bodyLength` counts the bytes that arrived when `body` does not hold
    // them (saved into `savedTo`, or handed on piece by piece).
    static void logResponse(quint64 serial, int status, const Headers &headers, const QByteArray &body, qint64 bodyLength,
                            const QString &savedTo);
    // Request `serial` failed below HTTP, or was given up.
    static void logFailure(quint64 serial, const QCError &error);

    // --- masking (what the entries are made of) ---
    static const QString &maskedValue();
    // Whether a field, item or key of that name holds a secret (case ignored).
    static bool isSecretName(QStringView name);
    static QByteArray maskedHeaderValue(const QByteArray &name, const QByteArray &value);
    static QString maskedURL(const QUrl &url);
    // The text of a body of that content type with its secrets masked, cut
    // after MaximumLoggedBodyLength bytes; a short note instead for a body that
    // is not text.
    static QString maskedBodyText(const QByteArray &body, const QByteArray &contentType);

private:
    static void append(const QString &html);
};

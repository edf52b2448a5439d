#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Unpacks an HTTP body sent with Content-Encoding gzip or deflate as it
// arrives, handing the bytes on in small pieces: whoever takes them counts
// what the body really holds, and can stop a small answer that unpacks to
// gigabytes after its first piece past a bound.
class QCURLContentDecoder {
public:
    // The most handed on at once.
    static constexpr qsizetype kPieceSize = 256 * 1024;

    // Whether the encoding (a Content-Encoding value) is one this unpacks.
    static bool handles(const QByteArray &encoding);

    explicit QCURLContentDecoder(const QByteArray &encoding);
    ~QCURLContentDecoder();
    QCURLContentDecoder(const QCURLContentDecoder &) = delete;
    QCURLContentDecoder &operator=(const QCURLContentDecoder &) = delete;

    // Unpacks the next bytes of the body, calling `take` with each piece;
    // `take` answers false to stop (the rest is dropped). False when the
    // bytes cannot be unpacked (see error()).
    bool decode(const QByteArray &data, const std::function<bool(const QByteArray &)> &take);
    // Some of the body has arrived (an empty body, as a HEAD's, never starts).
    bool started() const { return m_started; }
    // The packed stream came to its end.
    bool finished() const { return m_finished; }
    QString error() const { return m_error; }
    QByteArray encoding() const { return m_encoding; }

private:
    bool start(bool raw);

    struct Stream;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_encoding;
    bool m_gzip = false;
    bool m_started = false;
    bool m_finished = false;
    QString m_error;
};

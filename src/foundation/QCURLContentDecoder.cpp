#include "foundation/QCURLContentDecoder.h"

#include <zlib.h>

struct QCURLContentDecoder::Stream {
    z_stream z {};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

namespace {

QByteArray normalized(const QByteArray &encoding)
{
    return encoding.trimmed().toLower();
}

// A zlib header: compression method 8 and a check value making the first two bytes a multiple of 31.
bool startsWithZlibHeader(const QByteArray &data)
{
    if (data.size() < 2)
        return true; // too early to tell: taken as the standard form
    const auto cmf = uchar(data.at(0));
    const auto flg = uchar(data.at(1));
    return (cmf & 0x0F) == 8 && ((cmf << 8) | flg) % 31 == 0;
}

} // namespace

bool QCURLContentDecoder::handles(const QByteArray &encoding)
{
    const QByteArray name = normalized(encoding);
    return name == "gzip" || name == "x-gzip" || name == "deflate";
}

QCURLContentDecoder::QCURLContentDecoder(const QByteArray &encoding)
    : m_stream(std::make_unique<Stream>())
    , m_encoding(normalized(encoding))
    , m_gzip(m_encoding != "deflate")
{
}

QCURLContentDecoder::~QCURLContentDecoder() = default;

bool QCURLContentDecoder::start(bool raw)
{
    m_stream = std::make_unique<Stream>();
    // gzip: a gzip or zlib header, told apart by zlib; deflate: zlib's form, or
    // the bare stream some servers send under that name.
    const int window = raw ? -MAX_WBITS : (m_gzip ? MAX_WBITS + 32 : MAX_WBITS);
    if (inflateInit2(&m_stream->z, window) != Z_OK) {
        m_error = QStringLiteral("the %1 body cannot be unpacked: out of memory").arg(QString::fromLatin1(m_encoding));
        return false;
    }
    m_stream->open = true;
    m_started = true;
    return true;
}

bool QCURLContentDecoder::decode(const QByteArray &data, const std::function<bool(const QByteArray &)> &take)
{
    if (!m_error.isEmpty())
        return false;
    if (data.isEmpty())
        return true;
    if (!m_started && !start(!m_gzip && !startsWithZlibHeader(data)))
        return false;
    z_stream &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    QByteArray piece;
    while (z.avail_in > 0) {
        if (m_finished) {
            // Another gzip member may follow; anything else after the end is not body.
            if (!m_gzip || z.avail_in < 2 || uchar(z.next_in[0]) != 0x1f || uchar(z.next_in[1]) != 0x8b)
                return true;
            inflateReset(&z);
            m_finished = false;
        }
        piece.resize(kPieceSize);
        z.next_out = reinterpret_cast<Bytef *>(piece.data());
        z.avail_out = uInt(piece.size());
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            m_error = QStringLiteral("the %1 body is damaged and cannot be unpacked (%2)")
                          .arg(QString::fromLatin1(m_encoding), QString::fromLatin1(z.msg ? z.msg : "zlib error"));
            return false;
        }
        m_finished = result == Z_STREAM_END;
        piece.resize(piece.size() - qsizetype(z.avail_out));
        if (!piece.isEmpty() && !take(piece))
            return true;
        if (result == Z_BUF_ERROR && z.avail_out > 0)
            break; // all input taken, more needed
    }
    return true;
}

#include "platform/PropertyListChecks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace PropertyListCheck {

void DateMillis::add(qint64 reportedSeconds, qint64 millis)
{
    m_queues[reportedSeconds].millis.append(millis);
}

std::optional<qint64> DateMillis::take(qint64 reportedSeconds)
{
    const auto it = m_queues.find(reportedSeconds);
    if (it == m_queues.end() || it->next == it->millis.size())
        return std::nullopt;
    return it->millis.at(it->next++);
}

namespace {

// Layout: "bplist00", the objects, the offset table (one offset per object),
// then a 32-byte trailer: 6 unused bytes, the width of an offset, the width of
// an object reference, the number of objects, the root object and the offset
// table's position (each 8 bytes, big-endian).
constexpr quint64 kHeaderSize = 8;
constexpr quint64 kTrailerSize = 32;

quint64 readBigEndian(const uchar *p, quint64 width)
{
    quint64 value = 0;
    for (quint64 i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

bool validWidth(quint64 width)
{
    return width == 1 || width == 2 || width == 4 || width == 8;
}

class BinaryWalk {
public:
    BinaryWalk(const QByteArray &data, DateMillis *dates, QString *error)
        : m_data(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(static_cast<quint64>(data.size()))
        // Shared containers let a small file stand for a huge tree.
        , m_budget(std::max<quint64>(1'000'000, 8 * m_size))
        , m_dates(dates)
        , m_error(error)
    {
    }

    bool run()
    {
        if (!readTrailer() || !visit(m_root, false))
            return false;
        while (!m_stack.empty()) {
            Container &container = m_stack.back();
            if (container.next == container.total) {
                m_stack.pop_back();
                continue;
            }
            // Children in the order libplist builds them: a dict's refs are all
            // its keys, then all its values; pair i is key i and value i.
            const quint64 slot = container.next++;
            bool isKey = false;
            quint64 index = slot;
            if (container.dict) {
                isKey = slot % 2 == 0;
                index = isKey ? slot / 2 : container.count + slot / 2;
            }
            // `container` may move once visit() pushes another.
            if (!visit(readBigEndian(m_data + container.refs + index * m_refSize, m_refSize), isKey))
                return false;
        }
        return true;
    }

private:
    struct Container {
        quint64 refs = 0;
        quint64 count = 0;
        quint64 total = 0; // children: a dict has two per pair
        quint64 next = 0;
        bool dict = false;
    };

    bool malformed(const QString &why)
    {
        *m_error = QStringLiteral("malformed binary property list: %1").arg(why);
        return false;
    }

    // True when `count` items of `unit` bytes from `start` end before the trailer.
    bool fits(quint64 start, quint64 count, quint64 unit) const
    {
        return start <= m_end && count <= (m_end - start) / unit;
    }

    bool readTrailer()
    {
        if (m_size < kHeaderSize + kTrailerSize + 2)
            return malformed(QStringLiteral("too short"));
        m_end = m_size - kTrailerSize;
        const uchar *trailer = m_data + m_end;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_objects = readBigEndian(trailer + 8, 8);
        m_root = readBigEndian(trailer + 16, 8);
        m_table = readBigEndian(trailer + 24, 8);
        if (!validWidth(m_offsetSize) || !validWidth(m_refSize))
            return malformed(QStringLiteral("offsets of %1 bytes, references of %2 bytes").arg(m_offsetSize).arg(m_refSize));
        if (m_objects == 0 || m_root >= m_objects)
            return malformed(QStringLiteral("root object %1 of %2").arg(m_root).arg(m_objects));
        if (m_table < kHeaderSize || !fits(m_table, m_objects, m_offsetSize))
            return malformed(QStringLiteral("offset table of %1 objects at %2 outside the data").arg(m_objects).arg(m_table));
        return true;
    }

    // A count in the marker's low nibble, or 0xF and an integer object after it.
    bool readCount(quint64 offset, quint8 info, quint64 *count, quint64 *contentStart)
    {
        if (info != 0x0F) {
            *count = info;
            *contentStart = offset + 1;
            return true;
        }
        if (!fits(offset + 1, 1, 1))
            return malformed(QStringLiteral("count of the object at %1 outside the data").arg(offset));
        const quint8 marker = m_data[offset + 1];
        const quint64 width = quint64(1) << (marker & 0x0F);
        if ((marker >> 4) != 0x1 || width > 8 || !fits(offset + 2, width, 1))
            return malformed(QStringLiteral("bad count for the object at %1").arg(offset));
        *count = readBigEndian(m_data + offset + 2, width);
        *contentStart = offset + 2 + width;
        return true;
    }

    bool checkDate(quint64 offset)
    {
        const double seconds = std::bit_cast<double>(readBigEndian(m_data + offset + 1, 8));
        if (!std::isfinite(seconds) || seconds * 1000 < double(kFirstDateMillis) - 0.5 || seconds * 1000 > double(kLastDateMillis) + 0.5) {
            *m_error = QStringLiteral("binary property list holds a date outside the years 1 to 9999 (%1 s from 2001)").arg(seconds);
            return false;
        }
        // libplist reports whole seconds toward zero and the fraction unsigned, so
        // within a second of the epoch the sign is lost; outside its 32 bits it
        // reports one of the ends.
        const double whole = std::trunc(seconds);
        if (whole <= std::numeric_limits<int32_t>::min() || whole >= std::numeric_limits<int32_t>::max())
            m_dates->add(kEdgeDatesKey, std::llround(seconds * 1000));
        else if (seconds > -1 && seconds < 1)
            m_dates->add(0, std::llround(seconds * 1000));
        return true;
    }

    bool visit(quint64 object, bool isKey)
    {
        if (m_stack.size() > static_cast<size_t>(kMaxDepth)) {
            *m_error = QStringLiteral("property list nested too deeply (more than %1 levels)").arg(kMaxDepth);
            return false;
        }
        if (++m_visited > m_budget) {
            *m_error = QStringLiteral("binary property list holds too many values (more than %1 reached from its root)").arg(m_budget);
            return false;
        }
        if (object >= m_objects)
            return malformed(QStringLiteral("reference to object %1 of %2").arg(object).arg(m_objects));
        const quint64 offset = readBigEndian(m_data + m_table + object * m_offsetSize, m_offsetSize);
        if (offset < kHeaderSize || offset >= m_end)
            return malformed(QStringLiteral("object %1 at %2 outside the data").arg(object).arg(offset));
        const quint8 marker = m_data[offset];
        const quint8 kind = marker >> 4;
        const quint8 info = marker & 0x0F;
        if (isKey && kind != 0x5 && kind != 0x6)
            return malformed(QStringLiteral("a dictionary key at %1 is not a string").arg(offset));
        quint64 count = 0;
        quint64 content = 0;
        switch (kind) {
        case 0x0: // null, false, true, fill
            if (info == 0x0 || info == 0x8 || info == 0x9 || info == 0xF)
                return true;
            break;
        case 0x1: // integer of 2^info bytes
        case 0x2: // real of 2^info bytes
            if (info > 4 || (kind == 0x2 && (info < 2 || info > 3)))
                break;
            return fits(offset + 1, quint64(1) << info, 1) || malformed(QStringLiteral("number at %1 cut short").arg(offset));
        case 0x3: // date: seconds from 2001 as an 8-byte real
            if (info != 0x3)
                break;
            if (!fits(offset + 1, 8, 1))
                return malformed(QStringLiteral("date at %1 cut short").arg(offset));
            return checkDate(offset);
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x6: // UTF-16 string, count in code units
            if (!readCount(offset, info, &count, &content))
                return false;
            return fits(content, count, kind == 0x6 ? 2 : 1) || malformed(QStringLiteral("object at %1 runs past the data").arg(offset));
        case 0x8: // UID of info + 1 bytes
            if (info > 7)
                break;
            return fits(offset + 1, info + 1, 1) || malformed(QStringLiteral("UID at %1 cut short").arg(offset));
        case 0xA: // array
        case 0xC: // set
        case 0xD: { // dict: count keys, then count values
            if (!readCount(offset, info, &count, &content))
                return false;
            const bool dict = kind == 0xD;
            if (!fits(content, count, (dict ? 2 : 1) * m_refSize))
                return malformed(QStringLiteral("container at %1 runs past the data").arg(offset));
            if (count > 0)
                m_stack.push_back(Container{content, count, dict ? 2 * count : count, 0, dict});
            return true;
        }
        default:
            break;
        }
        return malformed(QStringLiteral("unknown object 0x%1 at %2").arg(marker, 2, 16, QLatin1Char('0')).arg(offset));
    }

    const uchar *m_data;
    const quint64 m_size;
    const quint64 m_budget;
    DateMillis *m_dates;
    QString *m_error;
    quint64 m_end = 0; // where the trailer starts
    quint64 m_offsetSize = 0;
    quint64 m_refSize = 0;
    quint64 m_objects = 0;
    quint64 m_root = 0;
    quint64 m_table = 0;
    quint64 m_visited = 0;
    std::vector<Container> m_stack;
};

} // namespace

bool checkBinary(const QByteArray &data, DateMillis *dates, QString *error)
{
    return BinaryWalk(data, dates, error).run();
}

} // namespace PropertyListCheck

/*
 * Turns byte counts and durations into display texts, and builds QVariant numbers from text or raw
 * memory by one-letter type codes. Both size formatters go through the same scaling step, so for
 * one value they agree on the unit and differ just in how the digits are printed. That step reads
 * a process-wide kilobyte size held in an atomic, which a registered reset callback can put back
 * to the default. The two number builders share a dispatcher that hands a C++ type to a generic
 * lambda, so each lambda has to compile for all the types it names.
 */
#include "foundation/QCNumberExtensions.h"

#include "foundation/QCNumberScanner.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <type_traits>

namespace {
constexpr int32_t kDefaultKbSize = 1000;
std::atomic<int32_t> g_kbSize{kDefaultKbSize};
std::atomic<bool> g_resetRegistered{false};

enum class Unit { Zero, Bytes, KB, MB, GB };

struct Scaled {
    Unit unit;
    float number;
};

// Upper limits are exclusive: with a size of 1000, 999 stays in bytes, 1000 is already 1.0 KB and
// 1500 gives 1.5 KB.
Scaled scale(uint64_t value)
{
    const int32_t k = g_kbSize.load();
    // Kept in 32 bits, as the texts have always been computed.
    const int32_t k2 = int32_t(uint32_t(k) * uint32_t(k));
    // Multiplying as unsigned avoids signed overflow, which is undefined. The cube fits 32 signed
    // bits for sizes up to 1290 (2146689000); 1024 gives 1073741824.
    const int32_t k3 = int32_t(uint32_t(k2) * uint32_t(k));
    if (value == 0)
        return {Unit::Zero, 0};
    if (value < uint64_t(k))
        return {Unit::Bytes, float(value)};
    if (value < uint64_t(k2))
        return {Unit::KB, float(value) / float(k)};
    if (value >= uint64_t(k3))
        return {Unit::GB, float(value) / float(k3)};
    return {Unit::MB, float(value) / float(k2)};
}

QString unitName(Unit unit)
{
    switch (unit) {
    case Unit::Bytes:
        return QStringLiteral("B");
    case Unit::KB:
        return QStringLiteral("KB");
    case Unit::GB:
        return QStringLiteral("GB");
    // Both formatters return "0 MB" for Zero before asking for a name. With no default label, the
    // compiler can warn when a new unit is not handled here.
    case Unit::Zero:
    case Unit::MB:
        break;
    }
    return QStringLiteral("MB");
}

template<typename T>
QVariant readValue(const void *bytes)
{
    T value;
    // Copying puts no alignment demand on the pointer, but sizeof(T) bytes must be readable there.
    std::memcpy(&value, bytes, sizeof value);
    return QVariant::fromValue(value);
}
// Calls `make` with a value of the type the code names; invalid for other codes.
template<typename Make>
QVariant withTypeCode(const char *objCType, Make make)
{
    if (!objCType)
        return {};
    // The whole code is compared, so "ii" matches nothing. The zero passed to `make` just carries
    // its type.
    const QByteArray code(objCType);
    if (code == "c")
        return make(bool{});
    if (code == "C")
        return make(static_cast<unsigned char>(0));
    if (code == "s")
        return make(short{});
    if (code == "S")
        return make(static_cast<unsigned short>(0));
    if (code == "i")
        return make(int{});
    if (code == "I")
        return make(0u);
    if (code == "l")
        return make(0L);
    if (code == "L")
        return make(0UL);
    if (code == "q" || code == "Q")
        return make(qint64{});
    if (code == "f")
        return make(float{});
    if (code == "d")
        return make(double{});
    return {};
}
} // namespace

int32_t QCNumberExtensions::formatterKbSize()
{
    return g_kbSize.load();
}

void QCNumberExtensions::setFormatterKbSize(int32_t size)
{
    g_kbSize.store(size);
    // exchange() returns the old flag, so of several concurrent callers one alone registers the
    // callback. The callback clears the flag as well, so the next set after a reset registers
    // again.
    if (!g_resetRegistered.exchange(true)) {
        SingletonRegistry::registerReset([] {
            g_kbSize.store(kDefaultKbSize);
            g_resetRegistered.store(false);
        });
    }
}

QString QCNumberExtensions::formattedSize(uint64_t value)
{
    const Scaled s = scale(value);
    QString number;
    switch (s.unit) {
    case Unit::Zero:
        return QStringLiteral("0 MB");
    case Unit::Bytes:
        number = QString::number(int(value));
        break;
    case Unit::GB:
        number = QString::asprintf("%1.2f", double(s.number));
        break;
    default:
        number = QString::asprintf("%1.1f", double(s.number));
        break;
    }
    // The test for a point protects whole byte counts: "500" must not shrink to "5". For 2000000
    // at size 1000, "2.0" loses its zero, then its point, and becomes "2 MB".
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return QStringLiteral("%1 %2").arg(number, unitName(s.unit));
}

QString QCNumberExtensions::formattedFileSize(uint64_t value)
{
    const Scaled s = scale(value);
    switch (s.unit) {
    case Unit::Zero:
        return QStringLiteral("0 MB");
    case Unit::Bytes:
        return QStringLiteral("%1 B").arg(int(value));
    case Unit::GB:
        return QString::asprintf("%1.2f GB", double(s.number));
    default:
        return QString::asprintf("%1.1f %s", double(s.number), qPrintable(unitName(s.unit)));
    }
}

QString QCNumberExtensions::formattedTime(double seconds)
{
    // The limits are strict, so 3600 gives "60 minutes" and 60 gives "60 seconds". Fractions are
    // cut, not rounded: 3661 leaves 61 seconds after the hour, hence "1 hours 1 minutes".
    if (seconds > 3600) {
        const int hours = int(seconds / 3600);
        const int minutes = int((seconds - hours * 3600) / 60);
        return QCoreApplication::translate("QCNumberExtensions", "%1 hours %2 minutes").arg(hours).arg(minutes);
    }
    if (seconds > 60)
        return QCoreApplication::translate("QCNumberExtensions", "%1 minutes").arg(int(seconds / 60));
    return QCoreApplication::translate("QCNumberExtensions", "%1 seconds").arg(int(seconds));
}

QVariant QCNumberExtensions::numberWithString(const QString &string, const char *objCType)
{
    return withTypeCode(objCType, [&](auto tag) {
        using T = decltype(tag);
        // A bool is judged by its leading number, so "2" is true and "yes" is false. Types without
        // a branch of their own are clamped to 32 bits by scanInt and then cast: "300" as "C"
        // gives 44.
        if constexpr (std::is_same_v<T, bool>)
            return QVariant(QCNumberScanner::scanInt(string) != 0);
        else if constexpr (std::is_same_v<T, qint64>)
            return QVariant::fromValue(static_cast<qint64>(QCNumberScanner::scanLongLong(string)));
        else if constexpr (std::is_same_v<T, float>)
            return QVariant::fromValue(QCNumberScanner::scanFloat(string));
        else if constexpr (std::is_same_v<T, double>)
            return QVariant::fromValue(QCNumberScanner::scanDouble(string));
        else
            return QVariant::fromValue(static_cast<T>(QCNumberScanner::scanInt(string)));
    });
}

QVariant QCNumberExtensions::numberWithBytes(const void *bytes, const char *objCType)
{
    if (!bytes)
        return {};
    return withTypeCode(objCType, [&](auto tag) {
        using T = decltype(tag);
        // A bool is made by comparing one byte with zero, because copying a byte other than 0 or 1
        // into a bool would be undefined.
        if constexpr (std::is_same_v<T, bool>)
            return QVariant(*static_cast<const char *>(bytes) != 0);
        else
            return readValue<T>(bytes);
    });
}

bool QCNumberExtensions::isIntegral(const QVariant &value)
{
    // The stored type decides, not convertibility. Long and LongLong are separate type ids even
    // where their widths are equal.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool QCNumberExtensions::isFloatingPoint(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

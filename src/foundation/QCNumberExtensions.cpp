#include "foundation/QCNumberExtensions.h"

#include "foundation/QCNumberScanner.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>

namespace {
constexpr int32_t kDefaultKbSize = 1000;
std::atomic<int32_t> g_kbSize{kDefaultKbSize};
std::atomic<bool> g_resetRegistered{false};

enum class Unit { Zero, Bytes, KB, MB, GB };

struct Scaled {
    Unit unit;
    float number;
};

Scaled scale(uint64_t value)
{
    const int32_t k = g_kbSize.load();
    // Kept in 32 bits, as the texts have always been computed.
    const int32_t k2 = int32_t(uint32_t(k) * uint32_t(k));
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
    std::memcpy(&value, bytes, sizeof value);
    return QVariant::fromValue(value);
}
} // namespace

int32_t QCNumberExtensions::formatterKbSize()
{
    return g_kbSize.load();
}

void QCNumberExtensions::setFormatterKbSize(int32_t size)
{
    g_kbSize.store(size);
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
    if (!objCType)
        return {};
    const QByteArray code(objCType);
    const int32_t i = QCNumberScanner::scanInt(string);
    if (code == "c")
        return QVariant(i != 0);
    if (code == "C")
        return QVariant::fromValue(static_cast<unsigned char>(i));
    if (code == "s")
        return QVariant::fromValue(static_cast<short>(i));
    if (code == "S")
        return QVariant::fromValue(static_cast<unsigned short>(i));
    if (code == "i")
        return QVariant::fromValue(i);
    if (code == "I")
        return QVariant::fromValue(static_cast<unsigned int>(i));
    if (code == "l")
        return QVariant::fromValue(static_cast<long>(i));
    if (code == "L")
        return QVariant::fromValue(static_cast<unsigned long>(i));
    if (code == "q" || code == "Q")
        return QVariant::fromValue(static_cast<qint64>(QCNumberScanner::scanLongLong(string)));
    if (code == "f")
        return QVariant::fromValue(QCNumberScanner::scanFloat(string));
    if (code == "d")
        return QVariant::fromValue(QCNumberScanner::scanDouble(string));
    return {};
}

QVariant QCNumberExtensions::numberWithBytes(const void *bytes, const char *objCType)
{
    if (!bytes || !objCType)
        return {};
    const QByteArray code(objCType);
    if (code == "c")
        return QVariant(*static_cast<const char *>(bytes) != 0);
    if (code == "C")
        return readValue<unsigned char>(bytes);
    if (code == "s")
        return readValue<short>(bytes);
    if (code == "S")
        return readValue<unsigned short>(bytes);
    if (code == "i")
        return readValue<int>(bytes);
    if (code == "I")
        return readValue<unsigned int>(bytes);
    if (code == "l")
        return readValue<long>(bytes);
    if (code == "L")
        return readValue<unsigned long>(bytes);
    if (code == "q" || code == "Q")
        return readValue<qint64>(bytes);
    if (code == "f")
        return readValue<float>(bytes);
    if (code == "d")
        return readValue<double>(bytes);
    return {};
}

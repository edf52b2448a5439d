/*
 * Turns the text values of QCSystemInformation's readers into numbers and labels, with a fixed
 * fallback wherever a value is missing or malformed, so callers need no error path. The machine
 * name is the one result kept between calls, in g_machineName, until JVResetMachineName() clears
 * it; the other facts are read afresh on each call.
 */
#include "reporting/JVSystemInfo.h"

#include "platform/SingletonRegistry.h"
#include "reporting/QCSystemInformation.h"

#include <QSysInfo>

#include <cmath>

namespace {

QString g_machineName;

QString unknownWith(const QString &found)
{
    return QStringLiteral("Unknown (%1)").arg(found);
}

QString kernelMachine()
{
    const QString machine = QCSystemInformation::kernelMachine();
    return machine.isEmpty() ? QStringLiteral("?") : machine;
}

} // namespace

int JVClockSpeed()
{
    bool ok = false;
    const double mhz = QCSystemInformation::cpuInfoValue(QStringLiteral("cpu MHz")).toDouble(&ok);
    if (!ok || !std::isfinite(mhz) || mhz <= 0 || mhz > 1e6)
        return 0;
    return static_cast<int>(std::lround(mhz));
}

int JVCountCores()
{
    const int count = QCSystemInformation::processorCount();
    return count > 0 ? count : 1;
}

qint64 JVPhysicalRAMSize()
{
    // "16323844 kB"
    const QString total = QCSystemInformation::memInfoValue(QStringLiteral("MemTotal"));
    bool ok = false;
    const qint64 kilobytes = total.section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    // The division drops the fraction: 16323844 kB gives 15941 MB.
    return ok && kilobytes > 0 ? kilobytes / 1024 : 0;
}

QString JVSystemVersionString()
{
    const QString pretty = QCSystemInformation::osReleaseValue(QStringLiteral("PRETTY_NAME"));
    if (!pretty.isEmpty())
        return pretty;
    const QString name = QCSystemInformation::osReleaseValue(QStringLiteral("NAME"));
    const QString version = QCSystemInformation::osReleaseValue(QStringLiteral("VERSION_ID"));
    // Without a NAME the version stands alone, so "Unknown" is left for the case where both are
    // missing.
    if (name.isEmpty())
        return version.isEmpty() ? QStringLiteral("Unknown") : version;
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

QString JVMachineName()
{
    // Null means not worked out yet. Each branch below builds a non-null text, so even an "Unknown
    // (...)" answer is kept and not looked up again.
    if (!g_machineName.isNull())
        return g_machineName;
    SingletonRegistry::registerResetOnce(&g_machineName, &JVResetMachineName);
    const QString vendor = QCSystemInformation::dmiValue(QStringLiteral("sys_vendor"));
    const QString product = QCSystemInformation::dmiValue(QStringLiteral("product_name"));
    if (!vendor.isEmpty() && !product.isEmpty())
        g_machineName = vendor + QLatin1Char(' ') + product;
    else if (!vendor.isEmpty() || !product.isEmpty())
        g_machineName = unknownWith(vendor.isEmpty() ? product : vendor);
    else
        g_machineName = unknownWith(kernelMachine());
    return g_machineName;
}

void JVResetMachineName()
{
    g_machineName = QString();
}

QString JVCPUName()
{
    const QString model = QCSystemInformation::cpuInfoValue(QStringLiteral("model name"));
    if (!model.isEmpty())
        return model;
    // ARM systems name the board or the processor on other lines, if at all.
    for (const char *key : {"Hardware", "Processor"}) {
        const QString value = QCSystemInformation::cpuInfoValue(QLatin1String(key));
        if (!value.isEmpty())
            return unknownWith(value);
    }
    return unknownWith(QSysInfo::currentCpuArchitecture().isEmpty() ? kernelMachine() : QSysInfo::currentCpuArchitecture());
}

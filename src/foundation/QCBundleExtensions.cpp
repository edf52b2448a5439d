/*
 * Reads product settings by key and supplies a default where a text or the timer interval is
 * missing. The text settings share one helper for this, while the interval and the version apply
 * the same validity test themselves.
 */
#include "foundation/QCBundleExtensions.h"

#include "platform/BundleInfo.h"

namespace {
QString stringOr(const QString &key, const QString &fallback)
{
    const QVariant value = BundleInfo::value(key);
    // Validity decides, not content: a key that is present with an empty text gives that empty
    // text, not the fallback.
    return value.isValid() ? value.toString() : fallback;
}
} // namespace

QVariantMap QCBundleExtensions::crashReporterDict()
{
    return BundleInfo::value(QStringLiteral("QCCrashReporter")).toMap();
}

QString QCBundleExtensions::feedbackArea()
{
    return stringOr(QStringLiteral("QCScoutArea"), QStringLiteral("Mac"));
}

QString QCBundleExtensions::feedbackProject()
{
    return stringOr(QStringLiteral("QCScoutProject"), QStringLiteral("Feedback - All Products"));
}

QString QCBundleExtensions::scoutUsername()
{
    return stringOr(QStringLiteral("QCScoutUsername"), QStringLiteral("RadeRiv"));
}

double QCBundleExtensions::simulatedEventTimerInterval()
{
    const QVariant value = BundleInfo::value(QStringLiteral("QCSimulatedEventTimerInterval"));
    // A value that is present but not numeric converts to 0.0, not to the default.
    return value.isValid() ? value.toDouble() : 10.0;
}

QString QCBundleExtensions::fullVersion()
{
    const QVariant shortVersion = BundleInfo::value(QStringLiteral("CFBundleShortVersionString"));
    const QVariant build = BundleInfo::value(QStringLiteral("CFBundleVersion"));
    // With "1.4" and "512" this gives "1.4.512"; the cases below avoid a stray dot when one part
    // is missing.
    if (shortVersion.isValid() && build.isValid())
        return QStringLiteral("%1.%2").arg(shortVersion.toString(), build.toString());
    if (shortVersion.isValid())
        return shortVersion.toString();
    if (build.isValid())
        return build.toString();
    return QString();
}

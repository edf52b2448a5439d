/*
 * Parses dotted version strings into four numbers and compares them. The factory methods only
 * shape their input into a dotted string for the constructor, where the number of parts decides
 * which field each part fills. The compare overloads reduce a variant or a string to a version
 * before the numbers are looked at.
 */
#include "foundation/QCVersion.h"

#include "foundation/QCNumberScanner.h"
#include "platform/BundleInfo.h"

#include <QStringList>

QCVersion::QCVersion(const QString &versionString)
{
    Q_ASSERT_X(!versionString.isNull(), "QCVersion", "Invalid parameter not satisfying: versionString");
    const QStringList parts = versionString.split(QLatin1Char('.'));
    auto number = [&](int i) { return QCNumberScanner::scanInt(parts.at(i)); };
    switch (parts.size()) {
    case 0:
        break;
    case 1:
        m_v1 = number(0);
        break;
    case 2:
        m_v1 = number(0);
        m_v2 = number(1);
        break;
    case 3:
        m_v1 = number(0);
        m_v2 = number(1);
        m_buildNumber = number(2);
        break;
    // Parts after the fourth are ignored.
    default:
        m_v1 = number(0);
        m_v2 = number(1);
        m_v3 = number(2);
        m_buildNumber = number(3);
        break;
    }
}

QCVersion QCVersion::versionWithString(const QString &versionString)
{
    return QCVersion(versionString);
}

QCVersion QCVersion::versionWithBundleDictionary(const QVariantMap &bundleDictionary)
{
    return QCVersion(QStringLiteral("%1.%2").arg(bundleDictionary.value(QStringLiteral("CFBundleShortVersionString")).toString(),
                                                bundleDictionary.value(QStringLiteral("CFBundleVersion")).toString()));
}

QCVersion QCVersion::versionWithBundle()
{
    const QString keys[] = {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("CFBundleVersion")};
    QVariantMap info;
    for (const QString &key : keys)
        info.insert(key, BundleInfo::value(key));
    return versionWithBundleDictionary(info);
}

QCVersion QCVersion::versionWithCrashReporterString(const QString &string)
{
    QString flat = string;
    // The opening bracket has to become a dot, not vanish, or the build would run into the number
    // before it.
    flat.replace(QLatin1Char('('), QLatin1Char('.'));
    flat.remove(QLatin1Char(')'));
    flat.remove(QLatin1Char(' '));
    return QCVersion(flat);
}

int QCVersion::compare(const QCVersion &other) const
{
    const int32_t mine[] = {m_v1, m_v2, m_v3, m_buildNumber};
    const int32_t theirs[] = {other.m_v1, other.m_v2, other.m_v3, other.m_buildNumber};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] > theirs[i] ? 1 : -1;
    }
    return 0;
}

int QCVersion::compare(const QString &other) const
{
    // A null string is answered here because the constructor asserts against it.
    return other.isNull() ? 0 : compare(QCVersion(other));
}

int QCVersion::compare(const QVariant &other) const
{
    // The stored type must match exactly; a number in the variant is not converted and compares as
    // 0.
    if (other.metaType() == QMetaType::fromType<QCVersion>())
        return compare(other.value<QCVersion>());
    if (other.metaType() == QMetaType::fromType<QString>())
        return compare(other.toString());
    return 0;
}

QString QCVersion::description() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(m_v1).arg(m_v2).arg(m_v3).arg(m_buildNumber);
}

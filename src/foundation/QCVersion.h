#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

// A four-part program version: major, minor, third number and build number.
// Dotted strings of three parts fill the build number, not the third number:
// "2.1.37" is 2.1.0.37.
class QCVersion {
public:
    QCVersion() = default;
    explicit QCVersion(const QString &versionString);

    static QCVersion versionWithString(const QString &versionString);
    // "<CFBundleShortVersionString>.<CFBundleVersion>" of an information dictionary.
    static QCVersion versionWithBundleDictionary(const QVariantMap &bundleDictionary);
    // The same from the program's own information keys.
    static QCVersion versionWithBundle();
    // A crash report's version line, "1.2.3 (456)", gives 1.2.3.456.
    static QCVersion versionWithCrashReporterString(const QString &string);

    // 1 when this version is greater, -1 when smaller, 0 when equal. A string is
    // parsed first; anything that is neither a string nor a QCVersion answers 0.
    int compare(const QCVersion &other) const;
    int compare(const QString &other) const;
    int compare(const QVariant &other) const;

    int32_t v1() const { return m_v1; }
    int32_t v2() const { return m_v2; }
    int32_t v3() const { return m_v3; }
    int32_t buildNumber() const { return m_buildNumber; }

    // "v1.v2.v3.buildNumber".
    QString description() const;

    bool operator==(const QCVersion &other) const { return compare(other) == 0; }

private:
    int32_t m_v1 = 0;
    int32_t m_v2 = 0;
    int32_t m_v3 = 0;
    int32_t m_buildNumber = 0;
};

Q_DECLARE_METATYPE(QCVersion)

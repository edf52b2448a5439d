#pragma once

#include <QVariant>
#include <QVariantMap>

// The program's own information keys (what the old platform kept in the
// bundle's Info.plist): product settings read by the common library, such as
// the log-size limit, the agreement version and the bug-submission settings.
class BundleInfo {
public:
    static QVariant value(const QString &key);
    static void setValue(const QString &key, const QVariant &value);
    static void reset();
};

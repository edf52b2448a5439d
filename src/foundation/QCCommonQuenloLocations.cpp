/*
 * Builds support folder paths by adding fixed endings to a base folder; it neither creates the
 * folders nor checks that they exist.
 */
#include "foundation/QCCommonQuenloLocations.h"

#include "platform/Places.h"

#include <QStringList>

namespace {
QString systemDataDir()
{
    // The variable is read on each call. "/opt/share:/usr/share" gives "/opt/share", and empty
    // entries are skipped, so ":/usr/share" gives "/usr/share".
    const QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs.isEmpty() ? QStringLiteral("/usr/local/share") : dirs.first();
}
} // namespace

QString QCCommonQuenloLocations::quenloSharedSupportFolder()
{
    return systemDataDir() + QStringLiteral("/Quenlo2/Shared");
}

QString QCCommonQuenloLocations::companySupportFolder()
{
    return systemDataDir() + QStringLiteral("/Quenlo");
}

QString QCCommonQuenloLocations::companyUserSupportFolder()
{
    return Places::applicationSupportDir() + QStringLiteral("/Quenlo");
}

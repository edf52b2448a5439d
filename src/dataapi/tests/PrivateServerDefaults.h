#pragma once

#include "platform/UserDefaults.h"

#include <QString>

// Points the private-server defaults at servers on loopback: the feeds under
// `feedsBase` + "/feeds/", the uploads under `uploadBase` + "/feeds/" (the
// feeds' server when empty). The services talk to no other server.
inline void pointPrivateServersAt(const QString &feedsBase, const QString &uploadBase = QString())
{
    auto &defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("QGUsePrivateServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateServerAddress"), feedsBase + QStringLiteral("/feeds/"));
    defaults.setValue(QStringLiteral("QGUsePrivateUploadServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateUploadServerAddress"), (uploadBase.isEmpty() ? feedsBase : uploadBase) + QStringLiteral("/feeds/"));
}

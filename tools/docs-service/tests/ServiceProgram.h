#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// The cordwyn-docs-service program as the tests run it.
namespace ServiceProgram {
// Starts it on a free port with `arguments`; answers its base URL, empty when it did not come up.
QString start(QProcess &process, const QStringList &arguments);
// Signs in as the program's default account: the Authorization header value, empty on failure.
QByteArray signIn(const QString &base);
} // namespace ServiceProgram

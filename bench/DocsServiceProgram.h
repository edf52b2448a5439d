#pragma once

// The local document service as a program of its own (cordwyn-docs-service),
// on a free loopback port; it goes with the bench process, however that ends.
#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

// Starts `program` on a free port with `arguments` after "--port 0" and waits
// (at most `timeoutMsec` for each piece of its output) until it says where it
// listens: its address and the account it made. False when it never said so.
inline bool startDocsServiceProgram(QProcess &process, const QString &program, const QStringList &arguments, int timeoutMsec,
                                    QString *base, QString *email)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, QStringList {QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+) \\(account ([^)]+)\\)"));
    QByteArray output;
    while (process.waitForReadyRead(timeoutMsec)) {
        output += process.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            *base = match.captured(1);
            *email = match.captured(2);
            return true;
        }
    }
    return false;
}

/*
 * Runs the service as a separate process and signs in to it over HTTP. start() asks for port 0,
 * which lets the system pick a free one, and learns the real port from the line the program
 * prints; signIn() then takes that base URL.
 */
#include "ServiceProgram.h"

#include "HttpTestClient.h"

#include <QProcess>
#include <QRegularExpression>

namespace ServiceProgram {
QString start(QProcess &process, const QStringList &arguments)
{
    process.start(QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    QByteArray output;
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    // The 20 seconds apply to each wait, not to the whole start. The wait also answers false when
    // the program exits early, and the result is then empty.
    while (process.waitForReadyRead(20000)) {
        output += process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

QByteArray signIn(const QString &base)
{
    const auto answer = HttpTestClient(base).send("POST", QStringLiteral("/accounts/ClientLogin"),
                                                  "accountType=HOSTED&Email=demo&Passwd=demo&service=writely&source=test",
                                                  {{"Content-Type", "application/x-www-form-urlencoded"}});
    // The answer is a list of name=value lines; "Auth=" has five characters, so mid(5) is the bare
    // token.
    for (const QByteArray &line : answer.body.split('\n'))
        if (line.startsWith("Auth="))
            return "GoogleLogin auth=" + line.mid(5);
    return QByteArray();
}
} // namespace ServiceProgram

#include "AtomTestReader.h"
#include "HttpTestClient.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Starts the service program on a free port; answers its base URL, empty when it did not come up.
QString startProgram(QProcess &process, const QStringList &arguments)
{
    process.start(QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    QByteArray output;
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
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
    for (const QByteArray &line : answer.body.split('\n'))
        if (line.startsWith("Auth="))
            return "GoogleLogin auth=" + line.mid(5);
    return QByteArray();
}

void stop(QProcess &process)
{
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}
} // namespace

TEST(ExecutableTest, ServesASampleAccountOnLoopback)
{
    QProcess process;
    const QString base = startProgram(process, {QStringLiteral("--sample"), QStringLiteral("200")});
    ASSERT_FALSE(base.isEmpty()) << process.readAllStandardError().constData();
    HttpTestClient client(base);
    client.setAuthorization(signIn(base));
    const auto page = client.get(QStringLiteral("/feeds/default/private/full?showfolders=true&showhidden=true&max-results=100"));
    EXPECT_EQ(page.status, 200);
    const auto feed = AtomTestReader::read(page.body);
    EXPECT_EQ(feed.entries.size(), 100);
    EXPECT_GT(feed.totalResults, 100);
    EXPECT_FALSE(feed.links.value(QStringLiteral("next")).isEmpty());
    stop(process);
}

TEST(ExecutableTest, ADataDirectoryKeepsChangesAcrossARestart)
{
    QTemporaryDir dir;
    QProcess process;
    QString base = startProgram(process, {QStringLiteral("--data"), dir.path()});
    ASSERT_FALSE(base.isEmpty()) << process.readAllStandardError().constData();
    HttpTestClient client(base);
    client.setAuthorization(signIn(base));
    const auto created = client.send("POST", QStringLiteral("/feeds/default/private/full"), "kept words",
                                     {{"Content-Type", "text/plain"}, {"Slug", "Kept"}});
    ASSERT_EQ(created.status, 201);
    const QString id = AtomTestReader::readEntry(created.body).resourceId;
    stop(process);

    QProcess again;
    base = startProgram(again, {QStringLiteral("--data"), dir.path()});
    ASSERT_FALSE(base.isEmpty());
    HttpTestClient second(base);
    second.setAuthorization(signIn(base));
    const auto entry = AtomTestReader::readEntry(
        second.get(QStringLiteral("/feeds/default/private/full/") + QString(id).replace(QLatin1Char(':'), QLatin1String("%3A"))).body);
    EXPECT_EQ(entry.title, QStringLiteral("Kept"));
    stop(again);
}

#include "AtomTestReader.h"
#include "HttpTestClient.h"
#include "ServiceProgram.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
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
    const QString base = ServiceProgram::start(process, {QStringLiteral("--sample"), QStringLiteral("200")});
    ASSERT_FALSE(base.isEmpty()) << process.readAllStandardError().constData();
    HttpTestClient client(base);
    client.setAuthorization(ServiceProgram::signIn(base));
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
    QString base = ServiceProgram::start(process, {QStringLiteral("--data"), dir.path()});
    ASSERT_FALSE(base.isEmpty()) << process.readAllStandardError().constData();
    HttpTestClient client(base);
    client.setAuthorization(ServiceProgram::signIn(base));
    const auto created = client.send("POST", QStringLiteral("/feeds/default/private/full"), "kept words",
                                     {{"Content-Type", "text/plain"}, {"Slug", "Kept"}});
    ASSERT_EQ(created.status, 201);
    const QString id = AtomTestReader::readEntry(created.body).resourceId;
    stop(process);

    QProcess again;
    base = ServiceProgram::start(again, {QStringLiteral("--data"), dir.path()});
    ASSERT_FALSE(base.isEmpty());
    HttpTestClient second(base);
    second.setAuthorization(ServiceProgram::signIn(base));
    const auto entry = AtomTestReader::readEntry(
        second.get(QStringLiteral("/feeds/default/private/full/") + QString(id).replace(QLatin1Char(':'), QLatin1String("%3A"))).body);
    EXPECT_EQ(entry.title, QStringLiteral("Kept"));
    stop(again);
}

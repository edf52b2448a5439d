/*
 * Starts the service as a separate process and talks to it over HTTP. `ServiceProgram::start`
 * gives the base address, empty when the start failed; a sign-in against it authorises the client,
 * and `stop` ends the run and checks that it ended well. The tests on a data directory run a
 * second process over the same files, so one run must be stopped before the next one starts.
 */
#include "AtomTestReader.h"
#include "HttpTestClient.h"
#include "ServiceProgram.h"

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Asks the process to end and gives it 20 seconds. A normal exit with code 0 is demanded, so a
// program that dies of the signal instead of handling it fails here.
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
    // With 200 sample items asked for and 100 to a page, a full page, a larger total and a next
    // link must come together.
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
    // The first process has exited before the second opens the directory, so what the second one
    // serves can only come from disk.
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

namespace {

// Every entry the account lists, by resource ID, with its title.
QMap<QString, QString> listing(const HttpTestClient &client)
{
    // A map sorted by ID makes two listings comparable whatever order the feeds came in.
    QMap<QString, QString> titles;
    QString next = QStringLiteral("/feeds/default/private/full?showfolders=true&showhidden=true&max-results=500");
    // Follows the next link from page to page; where a page has none, `value` yields an empty
    // string and the loop ends. A failed page ends it too, with the titles gathered so far.
    while (!next.isEmpty()) {
        const auto page = client.get(next);
        EXPECT_EQ(page.status, 200);
        if (page.status != 200)
            break;
        const auto feed = AtomTestReader::read(page.body);
        for (const auto &entry : feed.entries)
            titles.insert(entry.resourceId, entry.title);
        next = feed.links.value(QStringLiteral("next"));
    }
    return titles;
}

QString entryPath(const QString &resourceId)
{
    return QStringLiteral("/feeds/default/private/full/") + QString(resourceId).replace(QLatin1Char(':'), QLatin1String("%3A"));
}

} // namespace

// The demo's way: a data folder and a sample. The first start fills the
// account; later starts serve it as the user left it, and never fill it again.
TEST(ExecutableTest, ASampleFillsANewAccountOnlyAndLaterStartsServeItAsLeft)
{
    QTemporaryDir dir;
    const QStringList demo{QStringLiteral("--data"), dir.path(), QStringLiteral("--sample"), QStringLiteral("40")};
    QProcess first;
    QString base = ServiceProgram::start(first, demo);
    ASSERT_FALSE(base.isEmpty()) << first.readAllStandardError().constData();
    HttpTestClient client(base);
    client.setAuthorization(ServiceProgram::signIn(base));
    QMap<QString, QString> expected = listing(client);
    ASSERT_GE(expected.size(), 30);

    // A rename, an upload and a delete for good.
    QString renamed;
    QString deleted;
    // Tries items in ID order until one has accepted a rename and a different one a delete; an
    // item may refuse, and the loop goes on. The PUT is sent on every pass, so items other than
    // `renamed` may get the new title as well.
    for (auto it = expected.cbegin(); it != expected.cend() && (renamed.isEmpty() || deleted.isEmpty()); ++it) {
        const auto edit = client.send("PUT", entryPath(it.key()), "<entry xmlns=\"http://www.w3.org/2005/Atom\"><title>Renamed by the user</title></entry>",
                                      {{"Content-Type", "application/atom+xml"}, {"If-Match", "*"}});
        if (renamed.isEmpty() && edit.status == 200)
            renamed = it.key();
        else if (deleted.isEmpty() && it.key() != renamed
                 && client.send("DELETE", entryPath(it.key()) + QStringLiteral("?delete=true"), QByteArray(), {{"If-Match", "*"}}).status == 200)
            deleted = it.key();
    }
    ASSERT_FALSE(renamed.isEmpty());
    ASSERT_FALSE(deleted.isEmpty());
    const auto created = client.send("POST", QStringLiteral("/feeds/default/private/full"), "kept words",
                                     {{"Content-Type", "text/plain"}, {"Slug", "Uploaded by the user"}});
    ASSERT_EQ(created.status, 201);
    // Listed again from the running service, since the loop may have changed more titles than
    // `renamed` records. This is what the second start has to match.
    expected = listing(client);
    EXPECT_EQ(expected.value(renamed), QStringLiteral("Renamed by the user"));
    EXPECT_FALSE(expected.contains(deleted));
    stop(first);

    // Started again the same way: the same documents, as they were left.
    QProcess second;
    base = ServiceProgram::start(second, demo);
    ASSERT_FALSE(base.isEmpty()) << second.readAllStandardError().constData();
    HttpTestClient again(base);
    again.setAuthorization(ServiceProgram::signIn(base));
    // Equal maps rule out both a lost change and a sample item added again, the erased one
    // included.
    EXPECT_EQ(listing(again), expected);
    stop(second);

    // An account the folder already holds is not filled, even when empty.
    QTemporaryDir emptyDir;
    QProcess empty;
    // Run without a sample, this start leaves an account with no documents in the folder.
    base = ServiceProgram::start(empty, {QStringLiteral("--data"), emptyDir.path()});
    ASSERT_FALSE(base.isEmpty());
    stop(empty);
    QProcess sampled;
    base = ServiceProgram::start(sampled, {QStringLiteral("--data"), emptyDir.path(), QStringLiteral("--sample"), QStringLiteral("40")});
    ASSERT_FALSE(base.isEmpty());
    HttpTestClient emptied(base);
    emptied.setAuthorization(ServiceProgram::signIn(base));
    EXPECT_TRUE(listing(emptied).isEmpty());
    stop(sampled);
}

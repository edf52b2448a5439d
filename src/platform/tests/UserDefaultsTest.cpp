/*
 * Exercises the UserDefaults store through real domain files: values go in through setValue or
 * straight to disk, then typed reads and PropertyList check what came of it. Registered defaults
 * sit beneath saved values, and several tests write or damage the file at filePath() behind the
 * object's back to see the next read take that in. The store objects are shared references, one
 * per domain name, and some tests expect a key to be absent at first, so they depend on starting
 * without values from an earlier test. The last test runs a second program against the same two
 * domains.
 */
#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

TEST(UserDefaults, RegisteredDefaultsAnswerUntilAValueIsWritten)
{
    UserDefaults &d = UserDefaults::forDomain("com.quenlo.cordwyn");
    d.registerDefaults({{"QGKeepLoggedIn", true}, {"QGSyncPolicy", 3}, {"QCLogLevel", 2.0}, {"QGName", "x"}});
    EXPECT_TRUE(d.boolForKey("QGKeepLoggedIn"));
    EXPECT_EQ(d.integerForKey("QGSyncPolicy"), 3);
    EXPECT_DOUBLE_EQ(d.doubleForKey("QCLogLevel"), 2.0);
    // A registered default answers reads but does not count as saved, so the policy reads as 3
    // while no persistent value exists.
    EXPECT_FALSE(d.hasPersistentValue("QGSyncPolicy"));

    QSignalSpy spy(&d, &UserDefaults::changed);
    // The saved 6 now hides the registered 3. One write must give exactly one signal, with the key
    // as its first argument.
    ASSERT_TRUE(d.setValue("QGSyncPolicy", 6));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "QGSyncPolicy");
    EXPECT_EQ(d.integerForKey("QGSyncPolicy"), 6);

    // Written through at once: the file holds it.
    const QVariantMap onDisk = PropertyList::readFile(d.filePath()).toMap();
    EXPECT_EQ(onDisk.value("QGSyncPolicy").toInt(), 6);

    // Removing the key takes away only the saved 6; the registered 3 beneath it shows through
    // again.
    d.removeObjectForKey("QGSyncPolicy");
    EXPECT_EQ(d.integerForKey("QGSyncPolicy"), 3);
}

TEST(UserDefaults, TypedReadsOfEveryKind)
{
    UserDefaults &d = UserDefaults::standard();
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    d.setValue("date", when);
    d.setValue("array", QVariantList{"a", "b"});
    d.setValue("dict", QVariantMap{{"k", 1}});
    // Stored as text on purpose: the reads below must convert "12" to the number 12 and "YES" to
    // true.
    d.setValue("numberString", "12");
    d.setValue("yes", "YES");
    EXPECT_EQ(d.dateForKey("date"), when);
    EXPECT_EQ(d.arrayForKey("array").size(), 2);
    EXPECT_EQ(d.dictionaryForKey("dict").value("k").toInt(), 1);
    EXPECT_EQ(d.integerForKey("numberString"), 12);
    EXPECT_TRUE(d.boolForKey("yes"));
    // Wrong types answer the empty value of the asked type.
    EXPECT_FALSE(d.dateForKey("array").isValid());
    EXPECT_TRUE(d.arrayForKey("dict").isEmpty());
    EXPECT_TRUE(d.dictionaryForKey("array").isEmpty());
    EXPECT_TRUE(d.stringForKey("dict").isEmpty());
    EXPECT_FALSE(d.objectForKey("absent").isValid());
}

TEST(UserDefaults, SeesWhatAnotherWriterSaved)
{
    UserDefaults &mine = UserDefaults::forDomain("com.quenlo.cordwyn");
    // Reading before the outside write matters: the object has already answered once from the old
    // state, so the next read has to notice the new file.
    EXPECT_EQ(mine.stringForKey("QGLoginUsername"), QString());
    // Another process writes the same domain file.
    ASSERT_TRUE(PropertyList::writeFile(mine.filePath(), QVariantMap{{"QGLoginUsername", "someone@example.com"}}));
    EXPECT_EQ(mine.stringForKey("QGLoginUsername"), "someone@example.com");
}

TEST(UserDefaults, GenerationMovesWithEveryChangeOfTheAnswers)
{
    UserDefaults &d = UserDefaults::forDomain("com.quenlo.cordwyn");
    quint64 seen = d.generation();
    // The steps build on one another: 1 is registered, 2 is saved over it, then 3 replaces the
    // file from outside. Each must raise the generation above the value seen after the step
    // before.
    const std::function<void()> changes[] = {
        [&d] { d.registerDefaults({{"a", 1}}); },
        [&d] { d.setValue("a", 2); },
        // Written by another process: taken in at the next read.
        [&d] {
            // ASSERT_TRUE leaves only this lambda when it fails; the loop below still goes on to
            // its own check. The extra entry makes the new file differ in length as well as in
            // value.
            ASSERT_TRUE(PropertyList::writeFile(d.filePath(), QVariantMap{{"a", 3}, {"padding", "longer than before"}}));
            EXPECT_EQ(d.integerForKey("a"), 3);
        },
    };
    for (const auto &change : changes) {
        change();
        // Only growth is required, not a step of one, since a single change may move the counter
        // more than once.
        EXPECT_GT(d.generation(), seen);
        seen = d.generation();
    }
    // Reading an unchanged file changes nothing.
    EXPECT_EQ(d.integerForKey("a"), 3);
    EXPECT_EQ(d.generation(), seen);
}

TEST(UserDefaults, DamagedFileIsReportedAndKeptAside)
{
    UserDefaults &d = UserDefaults::forDomain("com.quenlo.cordwyndrive");
    d.registerDefaults({{"k", "registered"}});
    // QFile does not create missing folders, so the domain's folder must exist before the damaged
    // file can be opened for writing.
    QDir().mkpath(QFileInfo(d.filePath()).absolutePath());
    // The text breaks off inside the value of "k": the key is complete, its string is not. A
    // lenient reader could hand out "half".
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><dict><key>k</key><string>half";
    QFile f(d.filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();

    EXPECT_EQ(d.stringForKey("k"), "registered");
    EXPECT_FALSE(d.lastError().isEmpty());
    EXPECT_FALSE(d.hasPersistentValue("k")) << "never half a dictionary";

    // Saving has to work in spite of the damaged file, and a successful save clears the error that
    // the read left behind.
    ASSERT_TRUE(d.setValue("other", 1));
    EXPECT_TRUE(d.lastError().isEmpty()) << d.lastError().toStdString();
    EXPECT_EQ(d.integerForKey("other"), 1);

    // Later writes keep the damaged original aside and the good file in place.
    ASSERT_TRUE(d.setValue("more", 2));
    // Three saves follow the damage. The copy put aside must still hold the first, damaged bytes,
    // not one of the good files written since.
    ASSERT_TRUE(d.setValue("evenMore", 3));
    QFile aside(d.filePath() + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    const QVariantMap onDisk = PropertyList::readFile(d.filePath()).toMap();
    EXPECT_EQ(onDisk, (QVariantMap{{"other", 1}, {"more", 2}, {"evenMore", 3}}));
}

TEST(UserDefaults, UnwritableDomainFileIsAnErrorToTheCaller)
{
    UserDefaults &d = UserDefaults::standard();
    // The defaults folder's place is taken by a file: nothing can be saved.
    const QString folder = QFileInfo(d.filePath()).absolutePath();
    // Only the parent is created, which leaves the folder's own name free for the blocking file.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    QSignalSpy spy(&d, &UserDefaults::changed);
    EXPECT_FALSE(d.setValue("QGSyncPolicy", 6));
    EXPECT_FALSE(d.lastError().isEmpty());
    // No signal may go out for a failed save, or listeners would act on a value that is not there.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(d.objectForKey("QGSyncPolicy").isValid()) << "a value that was not saved is not claimed";
}

TEST(UserDefaults, ReadableByAnotherProcess)
{
    UserDefaults &application = UserDefaults::forDomain(UserDefaults::ApplicationDomain);
    UserDefaults &helper = UserDefaults::forDomain(UserDefaults::HelperDomain);
    ASSERT_TRUE(application.setValue("QGLoginUsername", "someone@example.com"));
    ASSERT_TRUE(application.setValue("QGLastLogin", QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC)));
    // The application also writes into the helper's domain.
    ASSERT_TRUE(helper.setValue("QGDDisplayOption", 4));
    // Shows that the answer is absent before the peer runs, so the value found at the end can only
    // be the peer's.
    EXPECT_FALSE(helper.objectForKey("QGDHelperAnswer").isValid());

    // A second program (standing in for the disk helper) reads both domains and
    // answers in its own. It inherits this test's home.
    QProcess peer;
    // Error output joins the normal output, so a stray warning from the peer breaks the exact
    // comparison below and appears in the failure message.
    peer.setProcessChannelMode(QProcess::MergedChannels);
    peer.start(QStringLiteral(USERDEFAULTS_PEER), {});
    ASSERT_TRUE(peer.waitForFinished(60000));
    const QString output = QString::fromUtf8(peer.readAll());
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output, "QGLoginUsername=someone@example.com\nQGLastLogin=2026-05-06T07:08:09Z\nQGDDisplayOption=4\n");

    // What the other process saved is seen here without a restart.
    EXPECT_EQ(helper.arrayForKey("QGDHelperAnswer"), (QVariantList{"seen", 2}));
    // The peer saved into the same file; the value this process had put there must survive that.
    EXPECT_EQ(helper.integerForKey("QGDDisplayOption"), 4);
}

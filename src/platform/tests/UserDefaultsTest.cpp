#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

TEST(UserDefaults, RegisteredDefaultsAnswerUntilAValueIsWritten)
{
    UserDefaults &d = UserDefaults::forDomain("com.quenlo.cordwyn");
    d.registerDefaults({{"QGKeepLoggedIn", true}, {"QGSyncPolicy", 3}, {"QCLogLevel", 2.0}, {"QGName", "x"}});
    EXPECT_TRUE(d.boolForKey("QGKeepLoggedIn"));
    EXPECT_EQ(d.integerForKey("QGSyncPolicy"), 3);
    EXPECT_DOUBLE_EQ(d.doubleForKey("QCLogLevel"), 2.0);
    EXPECT_FALSE(d.hasPersistentValue("QGSyncPolicy"));

    QSignalSpy spy(&d, &UserDefaults::changed);
    ASSERT_TRUE(d.setValue("QGSyncPolicy", 6));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "QGSyncPolicy");
    EXPECT_EQ(d.integerForKey("QGSyncPolicy"), 6);

    // Written through at once: the file holds it.
    const QVariantMap onDisk = PropertyList::readFile(d.filePath()).toMap();
    EXPECT_EQ(onDisk.value("QGSyncPolicy").toInt(), 6);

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
    EXPECT_EQ(mine.stringForKey("QGLoginUsername"), QString());
    // Another process writes the same domain file.
    ASSERT_TRUE(PropertyList::writeFile(mine.filePath(), QVariantMap{{"QGLoginUsername", "someone@example.com"}}));
    EXPECT_EQ(mine.stringForKey("QGLoginUsername"), "someone@example.com");
}

TEST(UserDefaults, DamagedFileIsReportedAndKeptAside)
{
    UserDefaults &d = UserDefaults::forDomain("com.quenlo.cordwyndrive");
    d.registerDefaults({{"k", "registered"}});
    QDir().mkpath(QFileInfo(d.filePath()).absolutePath());
    QFile f(d.filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><plist><dict><key>k</key><string>half");
    f.close();

    EXPECT_EQ(d.stringForKey("k"), "registered");
    EXPECT_FALSE(d.lastError().isEmpty());

    ASSERT_TRUE(d.setValue("other", 1));
    EXPECT_TRUE(QFile::exists(d.filePath() + ".damaged"));
    EXPECT_EQ(d.integerForKey("other"), 1);
    EXPECT_TRUE(d.lastError().isEmpty() || d.hasPersistentValue("other"));
}

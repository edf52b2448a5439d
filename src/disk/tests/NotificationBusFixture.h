#pragma once

// A stand-in desktop notification server on a private bus, and this process's
// log in a folder of the test's own: what the helper's messages to the user
// reach, and what it logs of those that reach nobody.
#include "foundation/QCLogger.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/FakeNotificationServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class NotificationBusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "no message bus daemon for a private bus";
        ASSERT_TRUE(logs.isValid());
        QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("test.log")));
        QCLogger::sharedLogger().setLogLevel(1);
    }
    static bool spinUntil(const std::function<bool()> &done, int msec = 20000) { return testwait::waitFor(done, msec); }
    static QString log() { return QCLogger::sharedLogger().logContents(); }

    NotificationBus bus;
    QTemporaryDir logs;
};

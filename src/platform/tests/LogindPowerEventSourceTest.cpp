// The logind power source where logind is not on the bus.
#include "platform/LogindPowerEventSource.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

TEST(LogindPowerEventSource, ABusWithoutLogindHasNoPowerEvents)
{
    // The session bus (or none at all) never carries logind.
    LogindPowerEventSource source(QDBusConnection::sessionBus());
    EXPECT_FALSE(source.start());
    EXPECT_FALSE(source.holdsInhibitor());
    source.allowPowerChange();
    source.stop();
}

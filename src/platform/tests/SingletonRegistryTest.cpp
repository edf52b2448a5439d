// Class-wide hooks that tests rely on to start from nothing.
#include "platform/SingletonRegistry.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

std::function<int()> g_hook;

} // namespace

TEST(SingletonRegistryTest, AResettableHookIsEmptiedOnceAtTheNextReset)
{
    int resets = 0;
    SingletonRegistry::registerResetOnce(&resets, [&resets] { ++resets; });
    SingletonRegistry::registerResetOnce(&resets, [&resets] { resets += 100; });
    SingletonRegistry::setResettable(g_hook, std::function<int()>([] { return 1; }));
    SingletonRegistry::setResettable(g_hook, std::function<int()>([] { return 2; }));
    ASSERT_TRUE(g_hook);
    EXPECT_EQ(g_hook(), 2);

    SingletonRegistry::resetAll();
    EXPECT_FALSE(g_hook);
    EXPECT_EQ(resets, 1);

    // After a reset the key may be registered again.
    SingletonRegistry::registerResetOnce(&resets, [&resets] { resets += 10; });
    SingletonRegistry::resetAll();
    EXPECT_EQ(resets, 11);
}

#include <gtest/gtest.h>
TEST(EngineEventsTest, Placeholder) {}

/*
 * Answers with the system's local time unless a replacement function is set, which then answers
 * instead.
 */
#include "platform/Clock.h"

namespace {
std::function<QDateTime()> g_override;
}

QDateTime Clock::now()
{
    return g_override ? g_override() : QDateTime::currentDateTime();
}

void Clock::setOverride(std::function<QDateTime()> now)
{
    g_override = std::move(now);
}

void Clock::clearOverride()
{
    g_override = nullptr;
}

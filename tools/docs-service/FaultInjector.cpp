/*
 * Keeps the faults a test has set up, keyed by route, until the service asks for them while
 * answering requests. Setting a fault replaces the route's former one. Lookups by route try its
 * own entry before "*", and the counted ones are used up by being asked for, so asking twice for
 * one request would spend two. Delays and captcha demands are only read.
 */
#include "docs-service/FaultInjector.h"

void FaultInjector::setForcedStatus(const QString &route, int status, const QString &reason)
{
    m_forced.insert(route, Forced{status, reason, -1});
}

void FaultInjector::setForcedStatusCount(const QString &route, int status, const QString &reason, int count)
{
    m_forced.insert(route, Forced{status, reason, count});
}

void FaultInjector::setDelay(const QString &route, int milliseconds)
{
    m_delays.insert(route, milliseconds);
}

void FaultInjector::setDrops(QHash<QString, Drops> &drops, const QString &route, int count, int skip)
{
    if (count <= 0)
        drops.remove(route);
    else
        drops.insert(route, Drops{count, qMax(0, skip)});
}

void FaultInjector::setDropBeforeAnswer(const QString &route, int count, int skip)
{
    setDrops(m_dropBefore, route, count, skip);
}

void FaultInjector::setDropMidBody(const QString &route, int count, int skip)
{
    setDrops(m_dropMid, route, count, skip);
}

void FaultInjector::requireCaptcha(const QString &email, const QString &answer)
{
    m_captcha.insert(email.toLower(), answer);
}

void FaultInjector::setBatchInterruptAfter(int processed)
{
    m_batchInterrupt = processed;
}

// Assigning a fresh object brings back every field's default, the -1 of the batch interrupt
// included.
void FaultInjector::clear()
{
    *this = FaultInjector();
}

std::optional<FaultInjector::Forced> FaultInjector::takeForced(const QString &route)
{
    for (const QString &key : {route, QStringLiteral("*")}) {
        auto it = m_forced.find(key);
        if (it == m_forced.end())
            continue;
        Forced forced = *it;
        // The copy above outlives the erase. With a count of 2 the first call leaves 1 and the
        // second removes the entry; -1 is not counted down.
        if (it->remaining > 0 && --it->remaining == 0)
            m_forced.erase(it);
        return forced;
    }
    return std::nullopt;
}

int FaultInjector::delayFor(const QString &route) const
{
    return m_delays.value(route, m_delays.value(QStringLiteral("*"), 0));
}

bool FaultInjector::takeCount(QHash<QString, Drops> &drops, const QString &route)
{
    for (const QString &key : {route, QStringLiteral("*")}) {
        auto it = drops.find(key);
        if (it == drops.end())
            continue;
        // The requests to let through come first; the fault holds for the route all the same.
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        // The last drop removes the entry, so later requests of the route can reach a "*" entry
        // again.
        if (--it->count <= 0)
            drops.erase(it);
        return true;
    }
    return false;
}

bool FaultInjector::takeDropBeforeAnswer(const QString &route)
{
    return takeCount(m_dropBefore, route);
}

bool FaultInjector::takeDropMidBody(const QString &route)
{
    return takeCount(m_dropMid, route);
}

std::optional<QString> FaultInjector::captchaAnswerFor(const QString &email) const
{
    const auto it = m_captcha.constFind(email.toLower());
    if (it == m_captcha.constEnd())
        return std::nullopt;
    return *it;
}

// Reading disarms the interrupt, so it strikes one batch; -1 means none is set.
int FaultInjector::takeBatchInterrupt()
{
    const int value = m_batchInterrupt;
    m_batchInterrupt = -1;
    return value;
}

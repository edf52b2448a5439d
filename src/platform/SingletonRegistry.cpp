/*
 * Collects reset callbacks under a mutex and runs them on demand, each registration serving for
 * one reset.
 */
#include "platform/SingletonRegistry.h"

#include <mutex>
#include <set>
#include <vector>

namespace {
std::mutex &registryMutex()
{
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>> &resets()
{
    static std::vector<std::function<void()>> r;
    return r;
}
// The keys of the resets registered once since the last reset.
std::set<const void *> &onceKeys()
{
    static std::set<const void *> keys;
    return keys;
}
} // namespace

void SingletonRegistry::registerReset(std::function<void()> reset)
{
    std::lock_guard lock(registryMutex());
    resets().push_back(std::move(reset));
}

bool SingletonRegistry::registerResetOnce(const void *key, std::function<void()> reset)
{
    std::lock_guard lock(registryMutex());
    // insert() reports false for a key already there, and the callback is then dropped.
    if (!onceKeys().insert(key).second)
        return false;
    resets().push_back(std::move(reset));
    return true;
}

void SingletonRegistry::resetAll()
{
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard lock(registryMutex());
        // Taken out under the lock but run after it, so a reset may register again without
        // deadlock.
        pending.swap(resets());
        onceKeys().clear();
    }
    // Registered A, B, C; run C, B, A.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        (*it)();
}

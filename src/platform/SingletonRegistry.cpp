#include "platform/SingletonRegistry.h"

#include <mutex>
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
} // namespace

void SingletonRegistry::registerReset(std::function<void()> reset)
{
    std::lock_guard lock(registryMutex());
    resets().push_back(std::move(reset));
}

void SingletonRegistry::resetAll()
{
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard lock(registryMutex());
        pending.swap(resets());
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        (*it)();
}

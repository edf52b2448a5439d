#pragma once

#include <functional>
#include <utility>

// Every process-wide singleton registers how to reset itself when it is first
// made; tests reset them all between cases so each starts fresh.
class SingletonRegistry {
public:
    static void registerReset(std::function<void()> reset);
    // Registers `reset` under the key unless one is registered under it since
    // the last reset; true when it registered it now.
    static bool registerResetOnce(const void *key, std::function<void()> reset);
    // Sets a class-wide hook (a callable or any value) that goes back to empty at the next reset.
    template <class Hook> static void setResettable(Hook &hook, Hook value)
    {
        registerResetOnce(&hook, [&hook] { hook = Hook(); });
        hook = std::move(value);
    }
    // Runs the registered resets, newest first, and forgets them.
    static void resetAll();
};

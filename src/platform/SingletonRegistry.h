#pragma once

#include <functional>

// Every process-wide singleton registers how to reset itself when it is first
// made; tests reset them all between cases so each starts fresh.
class SingletonRegistry {
public:
    static void registerReset(std::function<void()> reset);
    // Runs the registered resets, newest first, and forgets them.
    static void resetAll();
};

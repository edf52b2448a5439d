#pragma once

// Puts the sync engine under the data layer: the data layer makes the sync
// manager (over the library folder and the account's documents) on first use,
// each document asks the sync policies whether it is synced, and the policy
// that keeps the newest documents reads the documents provider's order.
// "Keep the last documents" is registered as the default policy.
//
// Both programs call install() once at start, before the first sign-in.
class QGSyncEngine {
public:
    static void install();

    // The system goes to sleep or has woken: the process's sync manager
    // hears of it (none is made for it; a mirror of the helper's engine has none).
    static void systemWillSleep();
    static void systemResumedFromSleep();
};

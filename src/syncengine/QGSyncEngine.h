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
};

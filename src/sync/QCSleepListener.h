#pragma once

// What an object registered for system sleep is asked and told. By default it
// allows sleep and does nothing; a target overrides what it needs.
class QCSleepListener {
public:
    virtual ~QCSleepListener() = default;
    virtual bool allowSleep() { return true; }
    virtual void systemWillSleep() {}
    virtual void systemResumedFromSleep() {}
};

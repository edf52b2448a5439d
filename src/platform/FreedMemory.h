#pragma once

// The allocator keeps what a program frees for later use, and the long-lived
// records made meanwhile pin the top of its heaps: after a burst of work
// (a large document list taken in) a program would otherwise keep the
// high-water mark of the burst.
class FreedMemory {
public:
    // Gives what is free back to the system now, on the calling thread.
    static void release();
    // The same on a thread of its own, so that the caller's loop goes on
    // meanwhile (the allocator's own locks keep it safe).
    static void releaseInBackground();
};

#pragma once

#include <cstddef>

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

    // From now on, every block of at least `bytes` is mapped on its own and
    // goes back to the system as soon as it is freed. The allocator would
    // otherwise raise that bound to the size of each large block freed, and
    // the large short-lived buffers of a long list (its pages, the tables it
    // regrows) would then come from the heap, where the small long-lived
    // records made meanwhile split the room they leave into holes that no
    // release can give back. Called once, early, by a program that takes in
    // large lists.
    static void mapLargeBlocksApart(std::size_t bytes = DefaultLargeBlockBytes);
    static constexpr std::size_t DefaultLargeBlockBytes = 128 * 1024;
};

/*
 * Hands memory the glibc allocator holds free back to the system, and fixes its mapping threshold;
 * with another C library both do nothing.
 */
#include "platform/FreedMemory.h"

#include <QThread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void FreedMemory::release()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

void FreedMemory::mapLargeBlocksApart(std::size_t bytes)
{
#ifdef __GLIBC__
    // A bound set here is kept: the allocator no longer moves it.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

void FreedMemory::releaseInBackground()
{
    QThread *thread = QThread::create([] { release(); });
    thread->setObjectName(QStringLiteral("Freed memory release"));
    // No pointer to the thread is kept, so it has to delete itself.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

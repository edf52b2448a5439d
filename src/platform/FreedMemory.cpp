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

void FreedMemory::releaseInBackground()
{
    QThread *thread = QThread::create([] { release(); });
    thread->setObjectName(QStringLiteral("Freed memory release"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

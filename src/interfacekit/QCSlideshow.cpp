#include "interfacekit/QCSlideshow.h"

#include "platform/SingletonRegistry.h"

namespace {
QCSlideshow *s_shared = nullptr;
}

QCSlideshow &QCSlideshow::sharedSlideshow()
{
    SingletonRegistry::registerResetOnce(&s_shared, [] {
        delete s_shared;
        s_shared = nullptr;
    });
    if (!s_shared)
        s_shared = new QCSlideshow;
    return *s_shared;
}

bool QCSlideshow::runSlideshowForFiles(const QStringList &filePaths, int startIndex)
{
    m_filePaths = filePaths;
    m_startIndex = startIndex < 0 ? 0 : startIndex;
    return false;
}

QString QCSlideshow::slideshowItemAtIndex(int index) const
{
    return index >= 0 && index < m_filePaths.size() ? m_filePaths.at(index) : QString();
}

/*
 * Holds the file list and start index of a slideshow and answers lookups by index. The shared
 * object is created on demand; the registered reset deletes it, so references obtained earlier
 * must not be kept across a reset.
 */
#include "interfacekit/QCSlideshow.h"

#include "platform/SingletonRegistry.h"

namespace {
QCSlideshow *s_sharedSlideshow = nullptr;
}

QCSlideshow &QCSlideshow::sharedSlideshow()
{
    SingletonRegistry::registerResetOnce(&s_sharedSlideshow, [] {
        delete s_sharedSlideshow;
        s_sharedSlideshow = nullptr;
    });
    if (!s_sharedSlideshow)
        s_sharedSlideshow = new QCSlideshow;
    return *s_sharedSlideshow;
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

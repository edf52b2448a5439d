#include "interfacekit/QCMediaBrowserController.h"

#include "platform/SingletonRegistry.h"

namespace {
QCMediaBrowserController *s_shared = nullptr;
}

QCMediaBrowserController &QCMediaBrowserController::sharedMediaBrowserController()
{
    SingletonRegistry::registerResetOnce(&s_shared, [] {
        delete s_shared;
        s_shared = nullptr;
    });
    if (!s_shared)
        s_shared = new QCMediaBrowserController;
    return *s_shared;
}

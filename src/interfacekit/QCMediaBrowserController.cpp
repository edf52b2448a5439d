/*
 * Creates the controller on first use and keeps it in one pointer until the singleton registry
 * resets it.
 */
#include "interfacekit/QCMediaBrowserController.h"

#include "platform/SingletonRegistry.h"

namespace {
QCMediaBrowserController *s_sharedBrowser = nullptr;
}

QCMediaBrowserController &QCMediaBrowserController::sharedMediaBrowserController()
{
    SingletonRegistry::registerResetOnce(&s_sharedBrowser, [] {
        delete s_sharedBrowser;
        // Null makes the next call build a fresh controller.
        s_sharedBrowser = nullptr;
    });
    if (!s_sharedBrowser)
        s_sharedBrowser = new QCMediaBrowserController;
    return *s_sharedBrowser;
}

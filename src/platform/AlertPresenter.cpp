#include "platform/AlertPresenter.h"

#include "platform/SingletonRegistry.h"

namespace {

struct Handlers {
    AlertPresenter::Presenter presenter;
    AlertPresenter::URLOpener opener;
};

Handlers &handlers()
{
    static Handlers shared;
    return shared;
}

void registerResetOnce()
{
    SingletonRegistry::registerResetOnce(&handlers(), [] { handlers() = Handlers(); });
}

} // namespace

void AlertPresenter::setPresenter(Presenter presenter)
{
    registerResetOnce();
    handlers().presenter = std::move(presenter);
}

void AlertPresenter::setURLOpener(URLOpener opener)
{
    registerResetOnce();
    handlers().opener = std::move(opener);
}

int AlertPresenter::runModal(const Alert &alert)
{
    // A copy, so a presenter that installs another while it runs stays alive.
    const Presenter presenter = handlers().presenter;
    if (!presenter)
        return 0;
    const int pressed = presenter(alert);
    const int count = alert.buttons.isEmpty() ? 1 : static_cast<int>(alert.buttons.size());
    if (pressed >= 0 && pressed < count)
        return pressed;
    // No button of the alert was pressed (its window went first): nothing is
    // done that the user did not choose.
    return alert.cautiousButton >= 0 && alert.cautiousButton < count ? alert.cautiousButton : 0;
}

void AlertPresenter::openURL(const QUrl &url)
{
    const URLOpener opener = handlers().opener;
    if (opener)
        opener(url);
}

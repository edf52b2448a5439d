#include "platform/Workspace.h"

#include "platform/SingletonRegistry.h"

#include <QFileInfo>
#include <QProcess>

namespace {

Workspace::Handler g_handler;

bool launchOpener(const QString &target)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool perform(Workspace::Action action, const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    if (g_handler)
        return g_handler(action, info.absoluteFilePath());
    // xdg-open has no way to select a file: the viewer shows its folder.
    return launchOpener(action == Workspace::Action::Open ? info.absoluteFilePath() : info.absolutePath());
}

} // namespace

bool Workspace::openFile(const QString &path)
{
    return perform(Action::Open, path);
}

bool Workspace::selectFile(const QString &path)
{
    return perform(Action::Select, path);
}

void Workspace::setHandler(Handler handler)
{
    SingletonRegistry::setResettable(g_handler, std::move(handler));
}

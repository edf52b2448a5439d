#include "platform/Workspace.h"

#include "platform/SingletonRegistry.h"

#include <QFileInfo>
#include <QProcess>

namespace {

Workspace::Handler g_handler;
Workspace::OpenWithHandler g_openWithHandler;
Workspace::ApplicationChooser g_applicationChooser;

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

bool Workspace::openFileWithApplication(const QString &path, const QString &application)
{
    const QFileInfo file(path);
    const QFileInfo program(application);
    if (path.isEmpty() || !file.exists() || application.isEmpty() || !program.isFile() || !program.isExecutable())
        return false;
    if (g_openWithHandler)
        return g_openWithHandler(file.absoluteFilePath(), program.absoluteFilePath());
    return QProcess::startDetached(program.absoluteFilePath(), {file.absoluteFilePath()});
}

void Workspace::setApplicationChooser(ApplicationChooser chooser)
{
    SingletonRegistry::setResettable(g_applicationChooser, std::move(chooser));
}

QString Workspace::chooseApplication(const QString &title)
{
    return g_applicationChooser ? g_applicationChooser(title) : QString();
}

void Workspace::setOpenWithHandler(OpenWithHandler handler)
{
    SingletonRegistry::setResettable(g_openWithHandler, std::move(handler));
}

void Workspace::setHandler(Handler handler)
{
    SingletonRegistry::setResettable(g_handler, std::move(handler));
}

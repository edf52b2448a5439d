/*
 * Checks paths, then hands them either to a handler installed in the file-level globals or to the
 * real desktop. Opening and revealing share one route, perform(), which rejects missing files
 * before any handler sees them; opening with a chosen program has its own checks and handler.
 * Revealing goes over D-Bus and finishes on the event loop, so its result is known only after the
 * caller has returned.
 */
#include "platform/Workspace.h"

#include "platform/SingletonRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

Workspace::Handler g_handler;
Workspace::OpenWithHandler g_openWithHandler;
Workspace::ApplicationChooser g_applicationChooser;

bool launchOpener(const QString &target)
{
    // True means only that xdg-open was started; its own exit status is never seen.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool perform(Workspace::Action action, const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    // Handlers get an absolute path, so a relative one is already resolved against the working
    // directory.
    if (g_handler)
        return g_handler(action, info.absoluteFilePath());
    if (action == Workspace::Action::Open)
        return launchOpener(info.absoluteFilePath());
    return Workspace::showItemInFileManager(info.absoluteFilePath(), QDBusConnection::sessionBus(), launchOpener);
}

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
constexpr int kFileManagerTimeoutMsec = 10000;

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
    // isFile() is needed beside isExecutable(), as directories usually carry the execute bit too.
    if (path.isEmpty() || !file.exists() || application.isEmpty() || !program.isFile() || !program.isExecutable())
        return false;
    if (g_openWithHandler)
        return g_openWithHandler(file.absoluteFilePath(), program.absoluteFilePath());
    // The path travels as one argument without a shell, so spaces and quotes need no escaping.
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

bool Workspace::showItemInFileManager(const QString &path, const QDBusConnection &bus,
                                      std::function<bool(const QString &folder)> openFolder)
{
    const QFileInfo info(path);
    // For /tmp/a b.txt the folder is /tmp. Existence is not checked here; perform() has done that
    // for its calls.
    const QString folder = info.absolutePath();
    if (!bus.isConnected())
        return openFolder && openFolder(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       kFileManagerService, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // Nothing waits here: the bus starts a file manager that is installed but
    // not running, and a bus without one (or a refusal, or no answer within
    // the time-out) falls back to the folder, on the event loop.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMsec));
    // The lambda owns copies of what it needs, because it runs after this function has returned.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder = std::move(openFolder)] {
                         // The fallback's result is dropped: the caller already got true.
                         if (watcher->isError() && openFolder)
                             openFolder(folder);
                         // The watcher has no parent and is still emitting its signal, so it frees
                         // itself later.
                         watcher->deleteLater();
                     });
    return true;
}

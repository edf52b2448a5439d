#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <optional>

// Cordwyn runs once per user session: the first start owns this name on the
// session bus, and a later start hands its files to it (to be uploaded),
// asks it to bring its window to the front, and quits. Two Cordwyns would
// otherwise keep the same library folder in step twice.
inline const QString QGApplicationServiceName = QStringLiteral("com.quenlo.Cordwyn");
inline const QString QGApplicationObjectPath = QStringLiteral("/Cordwyn");
inline const QString QGApplicationInterfaceName = QStringLiteral("com.quenlo.Cordwyn");

// The running Cordwyn's object on the bus. Calls are taken only from
// processes of the same user.
class QGApplicationBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quenlo.Cordwyn")
public:
    explicit QGApplicationBusObject(QObject *parent = nullptr);

    // Takes the name and serves the object on `connection`; false when
    // another process owns the name (or there is no bus: then this process
    // runs alone, as if it were the first).
    bool registerOnBus(QDBusConnection connection);
    void unregisterFromBus();

    // A later start's part: hands the files and the reopen to the running
    // Cordwyn. False when none answers.
    static bool forwardToRunningInstance(QDBusConnection connection, const QStringList &files);

public slots:
    Q_SCRIPTABLE void reopen();
    Q_SCRIPTABLE void openFiles(const QStringList &paths);
    // Whether the window is signed in to the account (for scripts that
    // start Cordwyn and wait for it).
    Q_SCRIPTABLE bool isLoggedIn();

private:
    bool callerAccepted();

    std::optional<QDBusConnection> m_connection;
};

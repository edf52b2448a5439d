#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// Turns the engine's broadcasts of one name into calls on registered
// targets. The broadcast's user info names the call ("selector") and carries
// its arguments ("param1", "param2", ...); each target offers a fixed table
// of the calls it answers, with the type of each argument, so a broadcast can
// reach nothing else. An argument that does not convert to its declared type
// (or is missing) skips that target: a call never runs with a missing argument.
//
// Only broadcasts from the engine's service on the session bus are heard.
class QCDaemonNotificationsDispatcher : public QObject {
    Q_OBJECT
public:
    enum class ArgumentType { Object, Char, UnsignedChar, Int, UnsignedInt, Long, UnsignedLong, Short, UnsignedShort, Data };
    struct Method {
        QList<ArgumentType> arguments;
        std::function<void(const QVariantList &arguments)> call;
    };
    using Methods = QHash<QString, Method>;

    explicit QCDaemonNotificationsDispatcher(const QString &notificationName, QObject *parent = nullptr);
    ~QCDaemonNotificationsDispatcher() override;

    // Targets are called in the order they registered; a target that goes away leaves on its own.
    void registerTarget(QObject *target, const Methods &methods);
    void unregisterTarget(QObject *target);

    // Calls the named method on every target that answers it. Targets
    // registered by one of the calls are reached in the same dispatch.
    void dispatchNotification(const QVariantMap &userInfo);

    // The value as the argument type holds it (numbers cut to the type's
    // width, as a C conversion would); nothing when it cannot be converted.
    static std::optional<QVariant> convertArgument(ArgumentType type, const QVariant &value);

private slots:
    void busNotification(const QByteArray &packedUserInfo);

private:
    struct Target {
        QPointer<QObject> object;
        Methods methods;
        bool unregistered = false;
    };
    QString m_notificationName;
    QList<Target> m_targets;
    // While a dispatch runs the list keeps its places: a target that leaves is
    // only marked, and the list is swept once the outermost dispatch ends.
    int m_dispatchDepth = 0;
};

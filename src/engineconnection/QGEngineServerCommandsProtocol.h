#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class BusIncomingCall;
class QGEngineServerCommands;

// The engine's commands as they travel on the session bus, in their declared
// order. Each has its bus name (the command's keywords joined, so commands
// that share a first keyword stay distinct), the bus types of its arguments,
// whether it is one-way (the caller never waits) and how it answers.
//
// Both ends read this table: the client to send, the engine's bus object to
// check what arrives and to call the engine.
class QGEngineServerCommandsProtocol {
public:
    // How a waiting command answers: a boolean, a number, or packed bytes
    // (a dictionary, or an error that is empty when there is none).
    enum class Answer { None, Bool, UInt, Int, PackedDictionary, PackedError };

    struct Command {
        int number = 0;
        QString busName;
        QString signature; // the arguments' bus types, e.g. "sb"
        bool oneway = true;
        Answer answer = Answer::None;
        // Runs the command on an engine with arguments already checked
        // against the signature; answers the value that goes on the bus.
        std::function<QVariant(QGEngineServerCommands &, const QVariantList &)> invoke;
        // What the command's arguments must be beyond their types; empty when they are.
        std::function<QString(const QVariantList &)> refusal;
    };

    // No text argument (a name, a title, a path, an identifier, a format) is
    // longer than this many characters, and no list holds more entries: a
    // call past them is refused before it reaches the engine.
    static constexpr qsizetype kMaximumTextLength = 8192;
    static constexpr qsizetype kMaximumListLength = 200000;

    static const QList<Command> &commands();
    // Null for a name that is no command.
    static const Command *commandNamed(const QString &busName);
    // Why the engine must not run the command with these arguments (already of
    // the command's types); empty when it may.
    static QString refusalOf(const Command &command, const QVariantList &arguments);
    // The same bounds checked on a call as the bus library hands it over
    // (already of the command's types), before any argument is converted.
    // The command's own checks of its values are left to refusalOf.
    static QString boundsRefusalOf(const Command &command, const BusIncomingCall &call);
    // The introspection of the engine object's interface.
    static QString introspectionXML();
};

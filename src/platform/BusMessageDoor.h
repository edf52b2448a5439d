#pragma once

#include <QString>

#include <functional>

class QDBusConnection;

// A method call as the bus library hands it over, before QtDBus makes any Qt
// value of it: what a door may look at without paying for the arguments'
// conversion (a string of 70 MB, a list of a million entries).
class BusIncomingCall {
public:
    explicit BusIncomingCall(void *message) : m_message(message) {}

    QString interface() const;
    QString member() const;
    // The arguments' bus types, e.g. "asb".
    QString signature() const;
    bool wantsReply() const;

    // The length, in UTF-16 code units (as a QString would count it), of the
    // string argument at `index`; -1 when that argument is no string.
    qsizetype textLength(int index) const;
    // The number of entries of the string-list argument at `index`; -1 when
    // that argument is no list of strings.
    qsizetype listLength(int index) const;
    // The length of its longest entry, in UTF-16 code units (0 for an empty
    // list, -1 when that argument is no list of strings).
    qsizetype longestListEntry(int index) const;

private:
    void *m_message;
};

// Method calls to one object path refused where the bus library hands them
// over, on the bus connection's own thread, before QtDBus converts their
// arguments and before they reach the thread the object lives on. A call the
// door lets through goes on as usual.
namespace BusMessageDoor {

// What the door says of a call: empty `errorName` lets it through; else the
// call is answered with this error (when its caller waits for an answer) and
// goes no further.
struct Verdict {
    QString errorName;
    QString text;
};
// Runs on the bus connection's thread: it must only read what it shares.
using Door = std::function<Verdict(const BusIncomingCall &call)>;

// Puts `door` before every call to `objectPath` on `connection`. False when
// the connection cannot take one (its filters were set up without the door's
// hook): calls then go through unchecked here, and the object's own checks
// still refuse them, later and at a higher cost.
bool install(const QDBusConnection &connection, const QString &objectPath, Door door);
// Takes the door away; once this returns, it runs no more.
void remove(const QDBusConnection &connection, const QString &objectPath);

} // namespace BusMessageDoor

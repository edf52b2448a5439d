#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The document and upload servers chosen in Cordwyn's preferences, which the
// helper's engine must use too. Cordwyn keeps the choice in its own domain
// ("QGUsePrivateServer", "QGPrivateServerAddress", "QGUsePrivateUploadServer",
// "QGPrivateUploadServerAddress"); the engine reads the helper's. Taking the
// choice copies each of these keys Cordwyn's file holds into the helper's
// domain and removes each one it does not hold from there, so the helper
// answers what Cordwyn answers: the value chosen, or the default both programs
// register (QGEngineDefaults::serverDefaults). Main thread.
//
// A choice is read from the file once: what it moves and what is taken are
// the same values, whatever Cordwyn writes meanwhile.
class QGDServerChoice {
public:
    // The four keys, in the order above.
    static const QStringList &keys();

    // Cordwyn's choice as its file holds it now; none while the file cannot
    // be read (the helper then keeps the servers it has).
    static std::optional<QGDServerChoice> readMainApplicationChoice();
    // Reads Cordwyn's choice and takes it; answers whether the feeds or the
    // uploads root changed with it.
    static bool takeMainApplicationChoice();

    // The roots the choice gives, as Cordwyn answers them.
    QString serviceRootURLString() const;
    QString uploadServiceRootURLString() const;
    // Whether taking it would put the feeds or the uploads on another root
    // than the helper's engine uses now.
    bool movesServers() const;
    // Writes it into the helper's domain; answers whether a root changed.
    bool take() const;

private:
    explicit QGDServerChoice(const QVariantMap &chosen) : m_chosen(chosen) {}
    // The value Cordwyn answers for the key: the one chosen, else the default.
    QVariant valueForKey(const QString &key) const;

    // The keys Cordwyn's file holds, with their values.
    QVariantMap m_chosen;
};

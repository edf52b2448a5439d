#pragma once

#include <QSet>
#include <QString>

#include <optional>

class QGDataEntryDocBaseProxy;

// Whether documents have their file in the library, asked of many documents
// in a row (the rules of a selection of the whole account): the same answer
// as QGDataEntryDocBaseProxy::isLocal(), without working out every document's
// path and looking for its file one by one.
//
// The first few questions go to isLocal() itself. From then on the library
// folder is listed once, and a document whose folder ("<root>/<resource
// ID>") is not in that list has no file there; only one whose folder is
// there is asked isLocal(). A probe keeps nothing beyond one run of
// questions: make one for each (a menu's rules, an action's check), so that
// a file coming or going between two runs is seen by the next.
//
// Main thread only, as the proxies are.
class QGLocalFilesProbe {
public:
    // After this many documents asked, the library folder is listed.
    static constexpr int kDirectChecks = 64;

    bool isLocal(const QGDataEntryDocBaseProxy &document);
    // Whether a file (or folder) is at `path`, as QFileInfo::exists() says:
    // a path in a folder of its own in the library ("<root>/<name>/...")
    // whose folder is not in the listing has nothing there; any other path
    // is looked at.
    bool exists(const QString &path);

    // Whether the library folder was listed (for the tests).
    bool listedLibrary() const { return m_state == Listed; }

    // The names in the library folder, "." and ".." left out: none at all
    // when there is no library (signed out) or no folder (or a file in its
    // place); nothing when it could not be listed whole.
    static std::optional<QSet<QString>> libraryNames();

private:
    enum State { Direct, Listed, Unlistable };

    void listLibrary();

    State m_state = Direct;
    int m_asked = 0;
    // The names in the library folder; empty when it is not there.
    QSet<QString> m_names;
    // The library folder listed, with a "/" after it; empty when signed out.
    QString m_rootPrefix;
};

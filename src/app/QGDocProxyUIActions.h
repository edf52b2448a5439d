#pragma once

#include "interfacekit/QCAttributedString.h"

#include <QString>
#include <QVariant>

class QGDataEntryDocBaseProxy;
class QWidget;

// The two lines of the title column: the document's title, and under it its
// transfer state when it has one.
struct QGTitleSyncCombo {
    // Bold system font 13, black, truncated at the tail.
    QCAttributedString title;
    // System font 11, dark grey, truncated at the tail; empty without a state.
    QCAttributedString status;

    bool hasStatus() const { return !status.isEmpty(); }
    // "title" or "title\nstatus".
    QString plainText() const;
};

// What the document views show of a document and the changes they make to
// it: the title column's text, and renames typed into the table.
class QGDocProxyUIActions {
public:
    QGDocProxyUIActions() = delete;

    // What a rename request came to.
    enum class RenameResult {
        Renamed,   // the document was asked to take the new name
        Unchanged, // the name is the document's own: nothing sent
        Blank,     // empty or white space only: the alert was shown, nothing sent
        Ignored,   // no document, or a value that is no name
    };

    // The title and state lines of `proxy`; an empty title without a document.
    static QGTitleSyncCombo titleSyncCombo(QGDataEntryDocBaseProxy *proxy);
    // Renames `proxy` to the name in `value`: a QString as it is, a
    // QCAttributedString's string, a QGTitleSyncCombo's title; any other
    // value is ignored.
    static RenameResult setTitleSyncCombo(QGDataEntryDocBaseProxy *proxy, const QVariant &value,
                                          QWidget *alertParent = nullptr);
    // Asks `proxy` to take `name` (setName), unless it is blank (the "No name
    // given" alert, over `alertParent`) or the document's name already.
    static RenameResult renameDocument(QGDataEntryDocBaseProxy *proxy, const QString &name,
                                       QWidget *alertParent = nullptr);
    // The alert for a blank name.
    static void runBlankNameAlert(QWidget *parent);
};

Q_DECLARE_METATYPE(QGTitleSyncCombo)

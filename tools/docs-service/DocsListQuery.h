#pragma once

#include <QString>
#include <QStringList>

struct DocsItem;

// What one document-list request asks for: the path's folder and category
// filters and the query parameters that select items.
struct DocsListQuery {
    QString folder;          // empty: whole account; "folder:root": top level; else a folder's resource ID
    QStringList categories;  // kinds and labels that must all hold
    bool showFolders = false;
    bool showHidden = false;
    QStringList words;       // lower-cased search words

    static bool isKnownCategory(const QString &category);
    bool matches(const DocsItem &item) const;
    QString signature() const;
};

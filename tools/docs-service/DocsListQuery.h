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
    QStringList words;       // lower-cased words or phrases that must all occur
    QStringList excluded;    // lower-cased words or phrases that must not occur

    static bool isKnownCategory(const QString &category);
    // A full-text query: words or "quoted phrases", each optionally preceded by "-" to exclude it.
    void setFullText(const QString &text);
    bool matches(const DocsItem &item) const;
    QString signature() const;
};

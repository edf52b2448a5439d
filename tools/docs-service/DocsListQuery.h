#pragma once

#include <QString>
#include <QStringList>

struct DocsItem;
class DocsStore;

// What one document-list request asks for: the path's folder and category
// filters and the query parameters that select items.
struct DocsListQuery {
    QString folder;          // empty: whole account; "folder:root": top level; else a folder's resource ID
    QStringList categories;  // kinds and labels that must all hold
    bool showFolders = false;
    bool showHidden = false;
    QStringList words;       // lower-cased words or phrases that must all occur
    QStringList excluded;    // lower-cased words or phrases that must not occur
    const DocsStore *store = nullptr;  // reads the text of documents for a full-text query

    static bool isKnownCategory(const QString &category);
    // A full-text query: words or "quoted phrases", each optionally preceded by "-" to exclude it.
    void setFullText(const QString &text);
    // Depends on nothing but the item (and, for full text, its stored content).
    bool matches(const DocsItem &item) const;
    // Equal for two queries exactly when they select the same way.
    QString signature() const;
};

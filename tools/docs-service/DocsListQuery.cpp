/*
 * Decides whether a stored item belongs in a document list and turns such a selection into a
 * string that can be compared. setFullText() fills the two term lists that matches() tests, and
 * both sides work in lower case: the terms here, the item's text in searchTextOf(). The flag, kind
 * and folder tests come first, so text is read from the store only for items that pass them and
 * only when the query has a term. The text is then kept on the item, so whatever changes a title
 * or content has to clear `searchTextReady`.
 */
#include "docs-service/DocsListQuery.h"

#include "docs-service/DocsItem.h"
#include "docs-service/DocsStore.h"
#include "docs-service/SampleContent.h"

namespace {
constexpr qint64 searchedBytes = 1 << 20;
const QStringList kinds = {QStringLiteral("document"), QStringLiteral("spreadsheet"),
                           QStringLiteral("presentation"), QStringLiteral("folder"),
                           QStringLiteral("pdf"), QStringLiteral("file")};
// Labels test flags of an item, while any other category is compared with its `kind`. A label
// added here therefore needs its own branch in matches(), or it would be taken for a kind.
const QStringList labels = {QStringLiteral("starred"), QStringLiteral("hidden"),
                            QStringLiteral("viewed"), QStringLiteral("trashed")};

// Builds the text on first use and keeps it in the item, even through the const reference. Without
// a store the text is the title alone and is kept like that, so `store` has to be set before the
// first full-text match.
QString searchTextOf(const DocsItem &item, const DocsStore *store)
{
    if (!item.searchTextReady) {
        QString text = item.title;
        if (store && !item.isBinaryKind() && !item.isFolder()) {
            // The first MiB of the text.
            text += QLatin1Char(' ') + SampleContent::plainText(store->read(item.content, searchedBytes));
        }
        item.searchText = text.toLower();
        item.searchTextReady = true;
    }
    return item.searchText;
}
} // namespace

bool DocsListQuery::isKnownCategory(const QString &category)
{
    return kinds.contains(category) || labels.contains(category);
}

// Splits by hand because a quoted phrase may hold spaces: `Budget -"Old Plan" 2012` gives words
// "budget" and "2012" and the excluded phrase "old plan". A "-" counts only where a term starts,
// so "a-b" stays one word.
void DocsListQuery::setFullText(const QString &text)
{
    words.clear();
    excluded.clear();
    const QString lower = text.toLower();
    qsizetype i = 0;
    while (i < lower.size()) {
        if (lower.at(i).isSpace()) {
            ++i;
            continue;
        }
        const bool exclude = lower.at(i) == QLatin1Char('-');
        if (exclude)
            ++i;
        QString term;
        if (i < lower.size() && lower.at(i) == QLatin1Char('"')) {
            const qsizetype end = lower.indexOf(QLatin1Char('"'), i + 1);
            // A quote that is not closed takes the rest of the text as its phrase.
            term = lower.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? lower.size() : end + 1;
        } else {
            qsizetype end = i;
            while (end < lower.size() && !lower.at(end).isSpace())
                ++end;
            term = lower.mid(i, end - i);
            i = end;
        }
        // A lone "-" or "" leaves an empty term. It must be dropped, since every text contains the
        // empty string and an excluded one would reject every item.
        term = term.simplified();
        if (!term.isEmpty())
            (exclude ? excluded : words).append(term);
    }
}

bool DocsListQuery::matches(const DocsItem &item) const
{
    // The trash is a separate view: without the category no trashed item matches, and with it
    // nothing else does.
    const bool wantTrashed = categories.contains(QLatin1String("trashed"));
    if (item.trashed != wantTrashed)
        return false;
    const bool wantFolders = categories.contains(QLatin1String("folder"));
    if (item.isFolder() && !showFolders && !wantFolders)
        return false;
    // Hidden items only when asked for (or when the request lists folders, hidden
    // items or the trash: emptying the trash has to reach hidden items too).
    if (item.hidden && !wantTrashed && !showHidden && !wantFolders && !categories.contains(QLatin1String("hidden")))
        return false;
    // All categories must hold together. An item has one kind, so "pdf" with "folder" matches
    // nothing.
    for (const QString &category : categories) {
        if (category == QLatin1String("trashed"))
            continue;
        if (category == QLatin1String("starred")) {
            if (!item.starred)
                return false;
        } else if (category == QLatin1String("hidden")) {
            if (!item.hidden)
                return false;
        } else if (category == QLatin1String("viewed")) {
            if (!item.viewed)
                return false;
        } else if (item.kind != category) {
            return false;
        }
    }
    if (!folder.isEmpty()) {
        // The top level is a flag of the item and not an entry in `parents`.
        if (folder == QLatin1String("folder:root")) {
            if (!item.inRoot)
                return false;
        } else if (!item.parents.contains(folder)) {
            return false;
        }
    }
    if (!words.isEmpty() || !excluded.isEmpty()) {
        // Collapsing white space as setFullText() does lets a phrase match across a line break.
        // Terms match as substrings, so "plan" also finds "planning".
        const QString text = searchTextOf(item, store).simplified();
        for (const QString &word : words)
            if (!text.contains(word))
                return false;
        for (const QString &word : excluded)
            if (text.contains(word))
                return false;
    }
    return true;
}

QString DocsListQuery::signature() const
{
    // Every part of the query that selects items, each term length-prefixed so
    // that no two different queries share a signature.
    QString text = folder + QLatin1Char('|') + categories.join(QLatin1Char('/')) + QLatin1Char('|')
        + QLatin1Char(showFolders ? '1' : '0') + QLatin1Char(showHidden ? '1' : '0');
    // The length keeps terms apart: the single word "a|1+b" gives "|5+a|1+b", the words "a" and
    // "b" give "|1+a|1+b".
    for (const QString &word : words)
        text += QLatin1Char('|') + QString::number(word.size()) + QLatin1Char('+') + word;
    for (const QString &word : excluded)
        text += QLatin1Char('|') + QString::number(word.size()) + QLatin1Char('-') + word;
    return text;
}

#include "docs-service/DocsListQuery.h"

#include "docs-service/DocsItem.h"

namespace {
const QStringList kinds = {QStringLiteral("document"), QStringLiteral("spreadsheet"),
                           QStringLiteral("presentation"), QStringLiteral("folder"),
                           QStringLiteral("pdf"), QStringLiteral("file")};
const QStringList labels = {QStringLiteral("starred"), QStringLiteral("hidden"),
                            QStringLiteral("viewed"), QStringLiteral("trashed")};

QString searchTextOf(const DocsItem &item)
{
    if (!item.searchTextReady) {
        QString text = item.title;
        if (!item.isBinaryKind() && !item.isFolder()) {
            // Text of the stored content, tags removed.
            const QString raw = QString::fromUtf8(item.content.inlineBytes.left(1 << 20));
            QString plain;
            plain.reserve(raw.size());
            bool inTag = false;
            for (QChar c : raw) {
                if (c == QLatin1Char('<'))
                    inTag = true;
                else if (c == QLatin1Char('>')) {
                    inTag = false;
                    plain += QLatin1Char(' ');
                } else if (!inTag)
                    plain += c;
            }
            text += QLatin1Char(' ') + plain;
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

bool DocsListQuery::matches(const DocsItem &item) const
{
    const bool wantTrashed = categories.contains(QLatin1String("trashed"));
    if (item.trashed != wantTrashed)
        return false;
    const bool wantFolders = categories.contains(QLatin1String("folder"));
    if (item.isFolder() && !showFolders && !wantFolders)
        return false;
    // Hidden items only when asked for (or when the request lists folders or hidden items).
    if (item.hidden && !showHidden && !wantFolders && !categories.contains(QLatin1String("hidden")))
        return false;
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
        if (folder == QLatin1String("folder:root")) {
            if (!item.parents.isEmpty())
                return false;
        } else if (!item.parents.contains(folder)) {
            return false;
        }
    }
    if (!words.isEmpty()) {
        const QString text = searchTextOf(item);
        for (const QString &word : words)
            if (!text.contains(word))
                return false;
    }
    return true;
}

QString DocsListQuery::signature() const
{
    return folder + QLatin1Char('|') + categories.join(QLatin1Char('/')) + QLatin1Char('|')
        + QLatin1Char(showFolders ? '1' : '0') + QLatin1Char(showHidden ? '1' : '0')
        + QLatin1Char('|') + words.join(QLatin1Char(' '));
}

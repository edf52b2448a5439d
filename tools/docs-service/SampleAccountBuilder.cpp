/*
 * Generates a repeatable set of items in an account and counts what it made. Folders come first,
 * so that the documents after them can be filed in one. Content, titles, parents and dates are
 * drawn from a single seeded generator, while kinds and flags follow from the item's number. One
 * more or one fewer draw therefore changes the items that come after it.
 */
#include "docs-service/SampleAccountBuilder.h"

#include "docs-service/DocsContext.h"
#include "docs-service/SampleContent.h"

#include <QRandomGenerator>

namespace {
const char *const words[] = {"budget", "plan", "garden", "review", "notes", "quarter", "travel", "recipe", "draft",
                             "letter", "invoice", "meeting", "summary", "project", "report", "design", "list", "river",
                             "autumn", "harbour", "report", "schedule", "minutes", "proposal", "survey", "lecture"};
// The count follows the array, and bounded() excludes its argument, so each index is valid.
// "report" stands twice and is drawn twice as often.
constexpr int wordCount = int(sizeof(words) / sizeof(words[0]));

QString phrase(QRandomGenerator &random, int length)
{
    QStringList parts;
    for (int i = 0; i < length; ++i)
        parts.append(QString::fromLatin1(words[random.bounded(wordCount)]));
    return parts.join(QLatin1Char(' '));
}
} // namespace

SampleAccountBuilder::Summary SampleAccountBuilder::fill(DocsContext &context, DocsAccount &account, int count, unsigned seed)
{
    Summary made;
    QRandomGenerator random(seed);
    const QDateTime origin = context.store.now().addDays(-365);
    // A twentieth of the items are folders, but at least one for each of the three levels: 200
    // items give 10 folders, 20 give 3, and fewer than 3 items give none.
    const int folderCount = count < 3 ? 0 : std::max(3, count / 20);
    QStringList levels[3];
    QStringList allFolders;
    for (int i = 0; i < count; ++i) {
        const int number = i + 1;
        DocsItem *item = nullptr;
        if (i < folderCount) {
            // Splits the folders into levels 0 to 2 in order. With 10 folders, i from 0 to 3 gives
            // level 0, 4 to 6 level 1 and 7 to 9 level 2, so a parent level is filled before its
            // children are made.
            const int level = i * 3 / folderCount;
            QStringList parents;
            if (level > 0 && !levels[level - 1].isEmpty())
                parents.append(levels[level - 1].at(random.bounded(int(levels[level - 1].size()))));
            item = context.newItem(account, QStringLiteral("folder"), QStringLiteral("Folder %1 %2").arg(number).arg(phrase(random, 1)),
                                   parents);
            levels[level].append(item->resourceId);
            allFolders.append(item->resourceId);
        } else {
            QStringList parents;
            // About six documents in ten go into a random folder; the others stay at the top
            // level.
            if (!allFolders.isEmpty() && random.bounded(10) < 6)
                parents.append(allFolders.at(random.bounded(int(allFolders.size()))));
            // Each run of 20 numbers holds 8 documents, 4 spreadsheets, 2 presentations, 3 pdfs
            // and 3 files, less those taken up by folders.
            const int pick = number % 20;
            const QString title = QStringLiteral("%1 %2").arg(phrase(random, 2)).arg(number);
            DocsContent content;
            QString kind;
            if (pick < 8) {
                kind = QStringLiteral("document");
                content = context.store.storeBytes(
                    SampleContent::documentHtml(title, {phrase(random, 12), phrase(random, 9), phrase(random, 7)}),
                    QStringLiteral("text/html"));
            } else if (pick < 12) {
                kind = QStringLiteral("spreadsheet");
                QByteArray csv = "item,amount,note\n";
                // The words hold no commas or quotes, so the fields need no CSV quoting.
                for (int row = 1; row <= 5; ++row)
                    csv += phrase(random, 1).toUtf8() + ',' + QByteArray::number(random.bounded(1000)) + ',' + phrase(random, 2).toUtf8() + '\n';
                content = context.store.storeBytes(csv, QStringLiteral("text/csv"));
            } else if (pick < 14) {
                kind = QStringLiteral("presentation");
                content = context.store.storeBytes((phrase(random, 5) + QStringLiteral("\n\n") + phrase(random, 6)).toUtf8(),
                                                   QStringLiteral("text/plain"));
            } else if (pick < 17) {
                kind = QStringLiteral("pdf");
                content = context.store.storeBytes(SampleContent::pdf(title, {phrase(random, 10), phrase(random, 8)}),
                                                   QStringLiteral("application/pdf"));
            } else {
                kind = QStringLiteral("file");
                content = context.store.storeBytes((QStringLiteral("Sample file %1\n").arg(number) + phrase(random, 20)).toUtf8(),
                                                   QStringLiteral("text/plain"));
            }
            item = context.newItem(account, kind, kind == QLatin1String("pdf") ? title + QStringLiteral(".pdf")
                                                   : kind == QLatin1String("file") ? title + QStringLiteral(".txt") : title,
                                   parents);
            if (item->isBinaryKind())
                item->filename = item->title;
            context.setContent(account, *item, content);
            // Every 13th number, unless it is a folder, belongs to someone else and is shared with
            // this account. Number 13 is owned by friend6 and readable; number 26 is owned by
            // friend5 and writable.
            if (number % 13 == 0) {
                const QString owner = QStringLiteral("friend%1@example.test").arg(number % 7);
                item->ownerEmail = item->modifiedByEmail = owner;
                item->ownerName = item->modifiedByName = owner.section(QLatin1Char('@'), 0, 0);
                item->acl = {DocsAclRule{QStringLiteral("user"), owner, QStringLiteral("owner"), context.store.nextSerial()},
                             DocsAclRule{QStringLiteral("user"), account.email,
                                         number % 2 ? QStringLiteral("reader") : QStringLiteral("writer"), context.store.nextSerial()}};
            }
        }
        // Creation falls within 300 days of the origin and the update within 60 days after that.
        // The origin lies 365 days back, so no date is in the future.
        const QDateTime created = origin.addSecs(qint64(random.bounded(300 * 24 * 3600)));
        item->published = created;
        item->updated = item->edited = item->contentChanged = created.addSecs(qint64(random.bounded(60 * 24 * 3600)));
        // Revisions take the item's date too, or the history would show the time of the fill.
        for (DocsRevision &revision : item->revisions)
            revision.edited = item->updated;
        item->starred = number % 17 == 0;
        item->hidden = number % 23 == 0;
        if (number % 5 == 0) {
            item->viewed = true;
            item->lastViewed = item->updated;
        }
        // Folders are never trashed, so the summary needs no count for them. Of 200 items, numbers
        // 29, 58, 87, 116, 145 and 174 are, leaving 184 documents beside 10 folders.
        if (number % 29 == 0 && !item->isFolder())
            item->trashed = true;
        // Comes after the direct writes to the item's fields, so the account is told of their
        // final values.
        account.changed(item);
        if (item->isFolder())
            ++made.folders;
        else if (item->trashed)
            ++made.trashedDocuments;
        else
            ++made.documents;
    }
    return made;
}

QString SampleAccountBuilder::describe(const Summary &made)
{
    const auto counted = [](int n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    QString text = counted(made.folders, "folder", "folders") + QStringLiteral(" and ")
                   + counted(made.documents, "document", "documents");
    if (made.trashedDocuments > 0)
        text += QStringLiteral(", with ") + counted(made.trashedDocuments, "more document", "more documents")
                + QStringLiteral(" in the trash");
    return text;
}

// The console table's order as its list changes: documents coming, going and
// changing in place are placed among the rows that stay, and the rows must
// always stand as a sort of the whole list would put them.
#include "DocListFixture.h"

#include "platform/NotificationCenter.h"

#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Titles that sort apart only by case, accents, digits or not at all.
const char *const kOrderTitles[] = {"apple", "Apple", "Äpfel", "banana", "Banana", "éclair", "eclair", "Zebra", "zebra",
                                    "10 items", "9 items", "", "same", "same", "Ölfass", "oak", "Oak", "ζήτα"};

struct OrderPool {
    QList<QGDocProxyPtr> documents;
    QDateTime base = QDateTime::currentDateTimeUtc();

    explicit OrderPool(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString title = QString::fromUtf8(kOrderTitles[i % int(std::size(kOrderTitles))]);
            // Few dates, so that many rows tie on the date; some have none.
            const QDateTime updated = i % 11 == 0 ? QDateTime() : base.addSecs(60 * (i % 5));
            documents.append(looseDocument(title + QStringLiteral("#") + QString::number(i), updated));
            // Titles alike but for the ID ("same" twice): only the ID tells them apart.
            documents.last()->representedObject()->setTitleWithString(title);
        }
    }
};

// The order a whole sort gives the list, with the model's own comparison.
QList<QGDocProxyPtr> wholeSort(const QGDisplayedDocsModel &model, QList<QGDocProxyPtr> documents)
{
    std::stable_sort(documents.begin(), documents.end(),
                     [&model](const QGDocProxyPtr &a, const QGDocProxyPtr &b) { return model.sortsBefore(a, b); });
    return documents;
}

QStringList titlesOf(const QList<QGDocProxyPtr> &documents)
{
    QStringList out;
    for (const QGDocProxyPtr &document : documents)
        out << document->name() + QLatin1Char('/') + document->resourceID();
    return out;
}

void expectSortedWhole(const QGDisplayedDocsModel &model, const QList<QGDocProxyPtr> &list, const QString &step)
{
    const QList<QGDocProxyPtr> expected = wholeSort(model, list);
    ASSERT_EQ(titlesOf(model.documents()), titlesOf(expected)) << step.toStdString();
    // Each row's document is found at its row (at one of them for a document listed twice).
    for (int row = 0; row < model.rowCount(); ++row) {
        const QGDocProxyPtr document = model.documentAtRow(row);
        ASSERT_EQ(model.documentAtRow(model.rowOfDocument(document.data())), document) << step.toStdString();
    }
}

} // namespace

TEST(DisplayedDocsOrderTest, EveryNewListStandsAsAWholeSortWouldPutIt)
{
    OrderPool pool(90);
    const auto range = [&pool](int from, int to) { return pool.documents.mid(from, to - from); };
    // Each case: the lists shown one after the other (the sort column and
    // order changed before a step when asked).
    const struct Case {
        const char *name;
        std::function<void(QGDisplayedDocsModel &, QList<QGDocProxyPtr> &, int step)> change;
        int steps;
    } cases[] = {
        {"pages arrive", [&](QGDisplayedDocsModel &, QList<QGDocProxyPtr> &list, int step) { list += range(step * 10, step * 10 + 10); }, 9},
        {"one at a time, newest first then oldest",
         [&](QGDisplayedDocsModel &, QList<QGDocProxyPtr> &list, int step) { list.prepend(pool.documents.at(step * 7 % 90)); },
         12},
        {"rows leave from everywhere",
         [&](QGDisplayedDocsModel &, QList<QGDocProxyPtr> &list, int step) {
             if (step == 0)
                 list = pool.documents;
             else
                 list.removeIf([step](const QGDocProxyPtr &document) { return qHash(document->resourceID()) % 7 == uint(step % 7); });
         },
         6},
        {"a search narrows and clears",
         [&](QGDisplayedDocsModel &, QList<QGDocProxyPtr> &list, int step) {
             const QString terms[] = {QString(), QStringLiteral("a"), QStringLiteral("ap"), QStringLiteral("app"), QString()};
             list.clear();
             for (const QGDocProxyPtr &document : pool.documents) {
                 if (document->name().contains(terms[step], Qt::CaseInsensitive))
                     list.append(document);
             }
         },
         5},
        {"entries change in place, then the list is shown again",
         [&](QGDisplayedDocsModel &, QList<QGDocProxyPtr> &list, int step) {
             if (step == 0) {
                 list = range(0, 40);
                 return;
             }
             const QGDocProxyPtr document = list.at(step * 13 % list.size());
             if (step % 2)
                 document->representedObject()->setUpdatedDate(pool.base.addDays(step % 3 ? 1 : -1));
             else
                 document->representedObject()->setTitleWithString(QStringLiteral("renamed %1").arg(step));
         },
         8},
        {"changes, additions and removals at once",
         [&](QGDisplayedDocsModel &, QList<QGDocProxyPtr> &list, int step) {
             list.removeFirst();
             list += range(40 + step * 3, 43 + step * 3);
             list.first()->representedObject()->setUpdatedDate(pool.base.addSecs(-step));
         },
         8},
        {"a sort by another column between the lists",
         [&](QGDisplayedDocsModel &model, QList<QGDocProxyPtr> &list, int step) {
             model.sort(step % 2 ? QGDisplayedDocsModel::TitleColumn : QGDisplayedDocsModel::DateColumn,
                        step % 4 < 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
             list += range(step * 5, step * 5 + 5);
         },
         8},
        {"a list with a document twice", [&](QGDisplayedDocsModel &, QList<QGDocProxyPtr> &list, int step) {
             list = range(0, 10 + step);
             list.append(pool.documents.at(step));
         },
         3},
    };
    for (const Case &test : cases) {
        // Titles and dates changed by an earlier case are put back.
        pool = OrderPool(90);
        QGDisplayedDocsModel model;
        QList<QGDocProxyPtr> list = {pool.documents.at(45), pool.documents.at(3)};
        model.setDocuments(list);
        for (int step = 0; step < test.steps; ++step) {
            test.change(model, list, step);
            model.setDocuments(list);
            expectSortedWhole(model, list, QStringLiteral("%1, step %2").arg(QString::fromLatin1(test.name)).arg(step));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(DisplayedDocsOrderTest, ARandomRunOfListsAlwaysMatchesAWholeSort)
{
    const OrderPool pool(300);
    QRandomGenerator random(88);
    QGDisplayedDocsModel model;
    QList<QGDocProxyPtr> list;
    for (int step = 0; step < 150; ++step) {
        const int what = random.bounded(10);
        if (what < 4) {
            for (int i = random.bounded(1, 30); i > 0; --i)
                list.append(pool.documents.at(random.bounded(int(pool.documents.size()))));
            // One entry per document: a list holds each once.
            QList<QGDocProxyPtr> once;
            for (const QGDocProxyPtr &document : std::as_const(list)) {
                if (!once.contains(document))
                    once.append(document);
            }
            list = once;
        } else if (what < 7 && !list.isEmpty()) {
            for (int i = random.bounded(1, 20); i > 0 && !list.isEmpty(); --i)
                list.removeAt(random.bounded(int(list.size())));
        } else if (what < 9 && !list.isEmpty()) {
            const QGDocProxyPtr document = list.at(random.bounded(int(list.size())));
            if (random.bounded(2))
                document->representedObject()->setUpdatedDate(pool.base.addSecs(60 * random.bounded(-3, 8)));
            else
                document->representedObject()->setTitleWithString(QString::fromUtf8(kOrderTitles[random.bounded(int(std::size(kOrderTitles)))]));
        } else {
            model.sort(random.bounded(2) ? QGDisplayedDocsModel::TitleColumn : QGDisplayedDocsModel::DateColumn,
                       random.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
        model.setDocuments(list);
        expectSortedWhole(model, list, QStringLiteral("step %1").arg(step));
        if (HasFatalFailure())
            return;
    }
}

TEST(DisplayedDocsOrderTest, NewRowsAreInsertedAndTheSelectionStaysOnItsDocuments)
{
    const OrderPool pool(60);
    QGDisplayedDocsModel model;
    QItemSelectionModel selection(&model);
    QList<QGDocProxyPtr> list = pool.documents.mid(0, 40);
    model.setDocuments(list);
    const QList<QGDocProxyPtr> chosen = {model.documentAtRow(3), model.documentAtRow(20), model.documentAtRow(39)};
    for (const QGDocProxyPtr &document : chosen)
        selection.select(model.index(model.rowOfDocument(document.data()), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    // A page of two: rows come, the rest stay where they were.
    list += pool.documents.mid(40, 2);
    model.setDocuments(list);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(inserts.count(), 1);
    expectSortedWhole(model, list, QStringLiteral("after the page"));
    QList<QGDocProxyPtr> selected;
    for (const QModelIndex &index : selection.selectedRows())
        selected.append(model.documentAtRow(index.row()));
    std::sort(selected.begin(), selected.end());
    QList<QGDocProxyPtr> expected = chosen;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selected, expected);

    // A document that goes resets the table, as a new list always did.
    list.removeOne(model.documentAtRow(10));
    model.setDocuments(list);
    EXPECT_EQ(resets.count(), 1);
    expectSortedWhole(model, list, QStringLiteral("after a removal"));

    // A list of all new documents is shown whole.
    model.setDocuments(pool.documents.mid(0, 60));
    expectSortedWhole(model, pool.documents.mid(0, 60), QStringLiteral("whole"));
}

// The preferences' list of categories: the category table with its check
// boxes, showing and hiding rows with their children and the category above
// them, and the console's source list following at once.
#include "ConsoleFixture.h"

#include "app/QGPreferencesCategoriesModel.h"
#include "dataapi/tests/QtPrinters.h"
#include "interfacekit/QCSourceGroupManager.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <iterator>
#include <set>

namespace {

using Ids = std::set<QString>;

// The parent row and its three children, named in the order the table and the source list show
// them. Hiding the parent stores all four as hidden.
const QString kGoogleDocs = QStringLiteral("GoogleDocsCategory");
const QString kDocuments = QStringLiteral("GoogleDocsDocumentsCategory");
const QString kPresentations = QStringLiteral("GoogleDocsPresentationsCategory");
const QString kSpreadsheets = QStringLiteral("GoogleDocsSpreadsheetsCategory");

// Replaces the whole stored dictionary, so the given set is the complete hidden state afterwards
// and nothing from an earlier call survives. It writes to the defaults directly, so a model that
// already exists has to pick the change up by itself.
void storeHidden(const Ids &hidden)
{
    QVariantMap categories;
    for (const QString &id : hidden)
        categories.insert(id, true);
    UserDefaults::standard().setValue(QGItemListSourceItem::HiddenCategoriesDefaultsKey, categories);
}

// The categories stored as hidden.
Ids storedHidden()
{
    const QVariantMap categories = UserDefaults::standard().dictionaryForKey(QGItemListSourceItem::HiddenCategoriesDefaultsKey);
    Ids out;
    // Only entries whose value is true count. A key stored with false reads the same as a missing
    // key, so the tests do not depend on how a shown category is recorded.
    for (auto it = categories.cbegin(); it != categories.cend(); ++it) {
        if (it.value().toBool())
            out.insert(it.key());
    }
    return out;
}

// The rows the model shows unchecked, at every depth.
Ids uncheckedRows(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    Ids out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // Qt::Unchecked is 0, so a row that returned no check state at all would also be counted
        // here.
        if (index.data(Qt::CheckStateRole).toInt() == Qt::Unchecked)
            out.insert(QGPreferencesCategoriesModel::itemForIndex(index)->sourceItemCategoryIdentifier());
        // Goes into the children whatever the state of the row itself, because a child keeps its
        // own check box under a hidden parent.
        const Ids below = uncheckedRows(model, index);
        out.insert(below.begin(), below.end());
    }
    return out;
}

// The rows each dataChanged() of the spy covered.
Ids changedRows(const QSignalSpy &spy)
{
    Ids out;
    for (const QList<QVariant> &arguments : spy) {
        const QModelIndex first = arguments.at(0).value<QModelIndex>();
        const QModelIndex last = arguments.at(1).value<QModelIndex>();
        // The two corners of a dataChanged() share one parent, so walking the siblings covers the
        // range: rows 0 to 2 below Google Docs give its three children. Overlapping signals merge
        // in the set, so how the model splits its signals does not matter.
        for (int row = first.row(); row <= last.row(); ++row)
            out.insert(QGPreferencesCategoriesModel::itemForIndex(first.siblingAtRow(row))->sourceItemCategoryIdentifier());
    }
    return out;
}

// Gives the rows whose state flipped between two hidden sets. With {Google Docs, Documents,
// Presentations} before and {Presentations} after, the result is {Google Docs, Documents}. The
// algorithm needs sorted input, which std::set provides.
Ids symmetricDifference(const Ids &a, const Ids &b)
{
    Ids out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// Records what the model tester reports instead of stopping the program.
class ModelTesterMessages {
public:
    // Starts with an empty list so that failures from an earlier test do not show up in this one.
    // Only one instance may exist at a time: a second would save handle() as its own predecessor,
    // and forwarding would then call itself without end.
    ModelTesterMessages()
    {
        s_messages.clear();
        s_previous = qInstallMessageHandler(&ModelTesterMessages::handle);
    }
    ~ModelTesterMessages() { qInstallMessageHandler(s_previous); }
    static QStringList failures() { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // The model tester logs under a category of its own, which tells its reports from other
        // output. Everything else goes on to the handler that was installed before.
        if (context.category && QByteArray(context.category).contains("modeltest"))
            s_messages.append(message);
        else if (s_previous)
            s_previous(type, context, message);
    }
    // Static because Qt takes a plain function pointer as message handler, which cannot carry an
    // object.
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

TEST(PreferencesCategoriesModelTest, ListsTheWholeTableHiddenRowsIncluded)
{
    storeHidden({kGoogleDocs});
    ModelTesterMessages messages;
    QGPreferencesCategoriesModel model;
    // The tester runs its checks while it is constructed, so the message recorder has to be in
    // place before it. Warning mode makes it log a failure, where the fatal mode would abort.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(ModelTesterMessages::failures(), QStringList());

    ASSERT_EQ(model.rowCount(), 13);
    const QModelIndex googleDocs = model.index(1, 0);
    EXPECT_EQ(googleDocs.data().toString(), QStringLiteral("Google Docs"));
    EXPECT_EQ(googleDocs.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(googleDocs).testFlag(Qt::ItemIsUserCheckable));
    ASSERT_EQ(model.rowCount(googleDocs), 3);
    const QModelIndex documents = model.index(0, 0, googleDocs);
    EXPECT_EQ(documents.data().toString(), QStringLiteral("Documents"));
    EXPECT_EQ(documents.data(Qt::CheckStateRole).toInt(), Qt::Checked) << "a child keeps its own state";
    EXPECT_EQ(model.parent(documents), googleDocs);
    EXPECT_EQ(model.indexForItem(categoryRow(kDocuments)), documents);
    EXPECT_EQ(model.rowCount(documents), 0);
    // Thirteen top-level rows have the indexes 0 to 12 and there is a single column, so both of
    // these lie just outside the table.
    EXPECT_EQ(model.index(13, 0), QModelIndex());
    EXPECT_EQ(model.index(0, 1), QModelIndex());

    int rows = 0;
    // A std::function rather than auto, since the lambda has to call itself by name. It adds one
    // for each row at every depth: 13 at the top and 12 below them make 25.
    std::function<void(const QModelIndex &)> count = [&](const QModelIndex &parent) {
        for (int row = 0; row < model.rowCount(parent); ++row, ++rows)
            count(model.index(row, 0, parent));
    };
    count(QModelIndex());
    EXPECT_EQ(rows, 25);
}

TEST(PreferencesCategoriesModelTest, ShowingAndHidingFollowTheRowsChildrenAndParent)
{
    // One change of a single check box: the hidden set stored before it, the row and its new
    // state, and the complete hidden set expected after it.
    struct Case {
        const char *name;
        Ids hiddenBefore;
        QString row;
        Qt::CheckState state;
        Ids hiddenAfter;
    };
    const QList<Case> cases = {
        {"a child checked under a hidden parent shows both, its siblings keep their state",
         {kGoogleDocs, kDocuments, kPresentations, QStringLiteral("OfficeFilesCategory")},
         kDocuments,
         Qt::Checked,
         {kPresentations, QStringLiteral("OfficeFilesCategory")}},
        {"a parent unchecked hides its three children at once",
         {QStringLiteral("OfficeFilesWordDocumentsCategory")},
         kGoogleDocs,
         Qt::Unchecked,
         {kGoogleDocs, kDocuments, kPresentations, kSpreadsheets, QStringLiteral("OfficeFilesWordDocumentsCategory")}},
        {"a parent checked shows every child", {kGoogleDocs, kPresentations}, kGoogleDocs, Qt::Checked, {}},
        {"hiding a child never hides its parent", {}, kDocuments, Qt::Unchecked, {kDocuments}},
        {"only the parent that holds the very row comes back",
         {QStringLiteral("AllDocumentsCategory"), QStringLiteral("AllDocumentsWordDocumentsCategory"), QStringLiteral("OfficeFilesCategory"),
          QStringLiteral("OfficeFilesWordDocumentsCategory")},
         QStringLiteral("AllDocumentsWordDocumentsCategory"),
         Qt::Checked,
         {QStringLiteral("OfficeFilesCategory"), QStringLiteral("OfficeFilesWordDocumentsCategory")}},
        {"a row without children", {QStringLiteral("TrashCategory")}, QStringLiteral("TrashCategory"), Qt::Checked, {}},
    };
    // One model serves all cases. Each case replaces the stored set first, and the assertion that
    // follows proves the model shows that set before anything is changed.
    QGPreferencesCategoriesModel model;
    for (const Case &c : cases) {
        storeHidden(c.hiddenBefore);
        ASSERT_EQ(uncheckedRows(model), c.hiddenBefore) << c.name;
        // Created after the hidden set is stored, because storing it makes the model signal too.
        // Those signals would otherwise count as redraws caused by setData().
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        ASSERT_TRUE(model.setData(model.indexForItem(categoryRow(c.row)), c.state, Qt::CheckStateRole)) << c.name;
        EXPECT_EQ(storedHidden(), c.hiddenAfter) << c.name;
        EXPECT_EQ(uncheckedRows(model), c.hiddenAfter) << c.name;
        // Every row whose check box changed is redrawn.
        const Ids flipped = symmetricDifference(c.hiddenBefore, c.hiddenAfter);
        const Ids redrawn = changedRows(changed);
        // Asks for inclusion, not equality: the model may redraw rows whose state stayed the same,
        // but must not leave out one that flipped.
        EXPECT_TRUE(std::includes(redrawn.begin(), redrawn.end(), flipped.begin(), flipped.end())) << c.name;
    }
}

TEST(PreferencesCategoriesModelTest, BadValuesAreRefusedAndChangeNothing)
{
    storeHidden({kPresentations});
    QGPreferencesCategoriesModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex googleDocs = model.indexForItem(categoryRow(kGoogleDocs));
    // A category is either hidden or shown, so there is nothing the partial state could be stored
    // as.
    EXPECT_FALSE(model.setData(googleDocs, Qt::PartiallyChecked, Qt::CheckStateRole));
    // An invalid variant, like the text below, converts to the integer 0, which is Qt::Unchecked.
    // Taken at face value, either would hide Google Docs and its children.
    EXPECT_FALSE(model.setData(googleDocs, QVariant(), Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(googleDocs, QStringLiteral("hidden"), Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(googleDocs, Qt::Unchecked, Qt::EditRole));
    EXPECT_FALSE(model.setData(QModelIndex(), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(storedHidden(), Ids{kPresentations});
    EXPECT_EQ(changed.count(), 0);

    // A bool is taken as the check box's state.
    EXPECT_TRUE(model.setData(googleDocs, false, Qt::CheckStateRole));
    // Presentations was hidden from the start; the other three were added by this one call.
    EXPECT_EQ(storedHidden(), (Ids{kGoogleDocs, kDocuments, kPresentations, kSpreadsheets}));
}

TEST(PreferencesCategoriesModelTest, FollowsHiddenCategoriesChangedElsewhere)
{
    QGPreferencesCategoriesModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Changes the category through its item, not through the model, so the signal can only come
    // from the model watching the stored state.
    categoryRow(QStringLiteral("StarredCategory"))->setSourceItemIsHidden(true);
    EXPECT_TRUE(changedRows(changed).count(QStringLiteral("StarredCategory")));
    // Comparing the exact set also requires that no category was hidden when the test began, as
    // nothing is stored here beforehand.
    EXPECT_EQ(uncheckedRows(model), Ids{QStringLiteral("StarredCategory")});

    // Other keys leave the check boxes alone.
    changed.clear();
    UserDefaults::standard().setValue(QStringLiteral("QGAllowGoogleConversion"), true);
    EXPECT_EQ(changed.count(), 0);
}

TEST(PreferencesCategoriesModelTest, TheSpaceKeyInATreeViewTogglesTheCurrentRow)
{
    QGPreferencesCategoriesModel model;
    QTreeView view;
    view.setModel(&model);
    view.setHeaderHidden(true);
    view.resize(300, 400);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.isVisible(); }));
    const QModelIndex googleDocs = model.indexForItem(categoryRow(kGoogleDocs));
    // The key acts on the current index, so the row has to be made current before the key is sent.
    view.setCurrentIndex(googleDocs);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(storedHidden(), (Ids{kGoogleDocs, kDocuments, kPresentations, kSpreadsheets}));
    // The second press checks the parent again, which shows all its children too, so the hidden
    // set ends up empty.
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(storedHidden(), Ids{});
}

// The categories the console's source list shows below `item` now.
QStringList sourceListRowsBelow(QObject *item)
{
    QCSourceViewController *list = QGMainConsoleController::sharedMainConsoleController().sourceViewController();
    // Looked up afresh on each call, since the list changes between two polls. An item that is not
    // in the list gives an invalid index, and without the check below its row count would be that
    // of the top level.
    const QModelIndex parent = list->indexForItem(item);
    QStringList out;
    if (!parent.isValid())
        return out;
    for (int row = 0; row < list->rowCount(parent); ++row) {
        // Rows that are not categories are skipped, so positions in the result count categories
        // only.
        if (auto *category = qobject_cast<QGItemListSourceItem *>(QCSourceViewController::itemForIndex(list->index(row, 0, parent))))
            out.append(category->sourceItemCategoryIdentifier());
    }
    return out;
}

class PreferencesCategoriesConsoleTest : public ConsoleFixture {};

TEST_F(PreferencesCategoriesConsoleTest, TheConsolesSourceListFollows)
{
    openSignedIn();
    // A fatal assertion inside a helper only leaves the helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    QObject *allItems = QCSourceGroupManager::sharedSourceGroupManager().rootItems().value(0);
    ASSERT_NE(allItems, nullptr);
    QGItemListSourceItem *googleDocs = categoryRow(kGoogleDocs);
    // The list is filled while events are processed, hence the wait before its contents are
    // compared.
    ASSERT_TRUE(spinUntil([&] { return sourceListRowsBelow(allItems).contains(kGoogleDocs); }));
    ASSERT_EQ(sourceListRowsBelow(googleDocs), (QStringList{kDocuments, kPresentations, kSpreadsheets}));

    QGPreferencesCategoriesModel model;
    ASSERT_TRUE(model.setData(model.indexForItem(googleDocs), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(spinUntil([&] { return !sourceListRowsBelow(allItems).contains(kGoogleDocs); }))
        << sourceListRowsBelow(allItems).join(QLatin1Char(' ')).toStdString();
    // One less than the thirteen top-level categories of the table.
    EXPECT_EQ(sourceListRowsBelow(allItems).size(), 12);

    // Back with the one child checked; its siblings stay out.
    ASSERT_TRUE(model.setData(model.indexForItem(categoryRow(kDocuments)), Qt::Checked, Qt::CheckStateRole));
    // Position 1 is the row Google Docs has in the table, so it must return to its old place and
    // not to the end of the list.
    EXPECT_TRUE(spinUntil([&] { return sourceListRowsBelow(allItems).indexOf(kGoogleDocs) == 1; }))
        << sourceListRowsBelow(allItems).join(QLatin1Char(' ')).toStdString();
    // Unchecking the parent had hidden all three children, and checking Documents brought back
    // only itself and the parent.
    EXPECT_TRUE(spinUntil([&] { return sourceListRowsBelow(googleDocs) == QStringList{kDocuments}; }))
        << sourceListRowsBelow(googleDocs).join(QLatin1Char(' ')).toStdString();
}

} // namespace

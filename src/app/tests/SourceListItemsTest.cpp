// The rows of the console's source list: the category table and the hidden
// categories, the folder sections rebuilt from the data layer, what each row
// does with a drop, the trash's menu, the row styles and the console's icons.
#include "ConsoleFixture.h"

#include "app/QGConsoleImages.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGFolderSourceRootItem.h"
#include "app/QGFoldersSourceGroup.h"
#include "app/QGHiddenSourceItem.h"
#include "app/QGItemListSourceItem.h"
#include "app/QGItemsSourceGroup.h"
#include "app/QGItemsSourceRootItem.h"
#include "app/QGPasteboardTypes.h"
#include "app/QGSharedFoldersSourceRootItem.h"
#include "app/QGSourceListStyle.h"
#include "app/QGSpacerSourceItem.h"
#include "app/QGStarredSourceItem.h"
#include "app/QGTrashSourceItem.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDocsFolderFilter.h"
#include "datalayer/QGEngineSyncManager.h"
#include "docs-service/DocsAccount.h"
#include "docs-service/DocsItem.h"
#include "interfacekit/QCContentViewController.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCTripleViewConsoleController.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// Takes rows as plain QObjects, as a source list hands them out. A row that is no
// QGItemListSourceItem is left out, so the result can be shorter than `rows`; the order is kept,
// and the tests compare it.
QStringList categoryIdentifiers(const QList<QObject *> &rows)
{
    QStringList out;
    for (QObject *row : rows) {
        if (auto *category = qobject_cast<QGItemListSourceItem *>(row))
            out.append(category->sourceItemCategoryIdentifier());
    }
    return out;
}

// A list of derived pointers does not convert to QList<QObject *>, so the typed table needs its
// own overload. Nothing is skipped here: there is one string for each row, and the rows must not
// be null.
QStringList categoryIdentifiers(const QList<QGItemListSourceItem *> &rows)
{
    QStringList out;
    for (QGItemListSourceItem *row : rows)
        out.append(row->sourceItemCategoryIdentifier());
    return out;
}

// Makes a bare entry of the given kind with nothing but a title set by the test. The filters under
// test can therefore decide by kind and title alone, without an account or a server.
template <class Kind> GDataEntryDocBasePtr entry(const QString &title)
{
    GDataEntryDocBasePtr entry = Kind::documentEntry();
    entry->setTitleWithString(title);
    return entry;
}

// A drag carrying documents (resource IDs), the folder they came out of, and local files.
std::unique_ptr<QMimeData> drag(const QStringList &documents, const QString &origin = QString(), const QStringList &files = {})
{
    // Sets a format only when there is something to put in it, so a test can tell "no origin" from
    // "an origin" by leaving the argument out. The caller owns the result; where a test writes
    // drag(...).get() inside a call, the data lives until that full expression ends, which is long
    // enough for the row's answer.
    auto data = std::make_unique<QMimeData>();
    if (!documents.isEmpty())
        QGPasteboard::setDocArray(data.get(), documents);
    if (!origin.isEmpty())
        QGPasteboard::setFolderOrigin(data.get(), origin);
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    if (!urls.isEmpty())
        data->setUrls(urls);
    return data;
}

// Local files to drop, made on demand in a folder of the test's own.
class DroppedFiles {
public:
    // Writes the file and returns its path. Asking for the same name twice writes the same words
    // again, since WriteOnly truncates. The path is returned even when the file could not be
    // opened. Leaving the function closes the file, so the words are on disk before a row reads
    // them.
    QString file(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write("some words of " + name.toUtf8());
        return path;
    }

private:
    // Deletes the folder and its files when this object goes, so an upload started from one of the
    // paths must finish while the DroppedFiles object is still alive.
    QTemporaryDir m_dir;
};

// Coordinates are real image pixels. For a picture with a device pixel ratio above one, the caller
// has to scale logical positions first.
QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Compares channel by channel on the 0 to 255 scale, alpha included, so a transparent pixel does
// not pass for an opaque one of the same colour. The default of 3 absorbs rounding: a wanted 166
// accepts 163 to 169.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

// ---------------------------------------------------------------- the category table

TEST(SourceListCategoriesTest, TheTableIsMadeOnceInItsOrder)
{
    // The lists hold pointers, so their equality means the very same row objects, not merely rows
    // with equal contents. Other tests rely on this when they look a row up again and expect the
    // state they set on it.
    const QList<QGItemListSourceItem *> rows = QGItemsSourceRootItem::allSourceViewChildren();
    EXPECT_EQ(QGItemsSourceRootItem::allSourceViewChildren(), rows) << "the same rows on every call";
    EXPECT_EQ(categoryIdentifiers(rows),
              QStringList({"AllFilesCategory", "GoogleDocsCategory", "OfficeFilesCategory", "AllDocumentsCategory",
                           "AllPresentationsCategory", "AllSpreadsheetsCategory", "OtherFilesCategory", "OwnedByMeCategory",
                           "OpenedByMeCategory", "SharedWithMeCategory", "StarredCategory", "HiddenCategory", "TrashCategory"}));
    EXPECT_EQ(categoryIdentifiers(categoryRow(QStringLiteral("AllDocumentsCategory"))->allSourceViewChildren()),
              QStringList({"AllDocumentsGoogleDocumentsCategory", "AllDocumentsWordDocumentsCategory"}));

    // A set swallows duplicates, so its size equals `count` only if no two rows share an
    // identifier. With 13 rows at the top, the expected 25 leaves 12 children.
    QSet<QString> identifiers;
    QSet<QString> uuids;
    int count = 0;
    for (QGItemListSourceItem *row : rows) {
        // Puts the parent in front of its children in one list, so both go through the same
        // checks.
        for (QGItemListSourceItem *item : QList<QGItemListSourceItem *>{row} + row->allSourceViewChildren()) {
            ++count;
            identifiers.insert(item->sourceItemCategoryIdentifier());
            uuids.insert(item->sourceItemIdentifier());
            EXPECT_FALSE(item->sourceViewImage().isNull()) << item->displayName().toStdString();
        }
    }
    EXPECT_EQ(count, 25);
    EXPECT_EQ(identifiers.size(), 25);
    EXPECT_EQ(uuids.size(), 25);
}

TEST(SourceListCategoriesTest, EachRowFiltersPredicatesAndTakesDropsAsItsCategorySays)
{
    // Shared by six of the nine cases below. Predicates are compared as text, so the spacing
    // counts too, down to the "==YES" in the OpenedByMeCategory case.
    const QString p0 = QStringLiteral("isHidden == NO && representedObject.isDeleted == NO");
    const GDataEntryDocBasePtr plan = entry<GDataEntryStandardDoc>(QStringLiteral("Plan"));
    // A standard document whose title merely ends in ".doc". The Word row must refuse it while
    // "All Documents" takes it, which shows that the kind of entry counts and not just the title.
    const GDataEntryDocBasePtr planDoc = entry<GDataEntryStandardDoc>(QStringLiteral("Plan.doc"));
    const GDataEntryDocBasePtr deck = entry<GDataEntryPresentationDoc>(QStringLiteral("Deck"));
    const GDataEntryDocBasePtr sheet = entry<GDataEntrySpreadsheetDoc>(QStringLiteral("Budget"));
    const GDataEntryDocBasePtr manual = entry<GDataEntryPDFDoc>(QStringLiteral("Manual.pdf"));
    // The upper-case extension is deliberate test data: the Word filter has to accept
    // "Report.DOC", so its match must ignore case. The local file "letter.DOC" further down asks
    // the same of drops.
    const GDataEntryDocBasePtr wordFile = entry<GDataEntryFileDoc>(QStringLiteral("Report.DOC"));
    const GDataEntryDocBasePtr excelFile = entry<GDataEntryFileDoc>(QStringLiteral("Totals.xlsx"));
    const GDataEntryDocBasePtr archive = entry<GDataEntryFileDoc>(QStringLiteral("archive.zip"));
    const GDataEntryDocBasePtr folder = entry<GDataEntryFolderDoc>(QStringLiteral("Work"));

    DroppedFiles files;
    const QString pages = files.file(QStringLiteral("notes.pages"));
    const QString doc = files.file(QStringLiteral("letter.DOC"));
    const QString zip = files.file(QStringLiteral("photos.zip"));

    // One row of expectations. The entries in `passes` and `refused` go to the row's filter; the
    // files in `droppable` and `notDroppable` are offered one at a time as drags. An empty list
    // means that nothing is checked there, not that the row takes or refuses everything.
    struct Case {
        const char *category;
        QString displayName;
        QList<GDataEntryDocBasePtr> passes;
        QList<GDataEntryDocBasePtr> refused;
        QString predicate;
        QStringList droppable;
        QStringList notDroppable;
        int conversion;
    };
    const Case cases[] = {
        {"AllFilesCategory", "All Items", {plan, manual, archive, wordFile}, {folder}, p0, {pages, zip}, {}, 0},
        {"GoogleDocsCategory", "Google Docs", {plan, deck, sheet}, {wordFile, manual, folder}, p0, {doc}, {pages, zip}, 1},
        {"OfficeFilesWordDocumentsCategory", "Word Documents", {wordFile}, {planDoc, excelFile, archive}, p0, {doc}, {pages}, 2},
        {"AllDocumentsCategory", "All Documents", {plan, wordFile, planDoc}, {sheet, excelFile}, p0, {pages, doc}, {zip}, 0},
        {"AllPresentationsPowerpointPresentationsCategory", "Powerpoint Presentations", {}, {deck, wordFile}, p0, {}, {doc}, 2},
        {"OtherFilesCategory", "Other Files", {manual, archive}, {wordFile, plan, excelFile}, p0, {zip, doc}, {}, 0},
        {"OpenedByMeCategory", "Opened by Me", {plan, manual}, {folder},
         "(wasViewedByMeOnline == YES || wasViewedByMeLocally ==YES) && isHidden == NO && representedObject.isDeleted == NO", {}, {doc}, 0},
        {"HiddenCategory", "Hidden", {deck}, {folder}, "isHidden == YES && representedObject.isDeleted == NO", {}, {}, 0},
        {"TrashCategory", "Trash", {sheet}, {folder}, "representedObject.isDeleted == YES", {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category);
        QGItemListSourceItem *row = categoryRow(QString::fromLatin1(c.category));
        // A missing row ends the whole test here, because the lines below dereference it; the
        // remaining cases are then not tried. The same holds for a row without a filter.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->displayName(), c.displayName);
        ASSERT_TRUE(row->docsFilter());
        for (const GDataEntryDocBasePtr &e : c.passes) {
            EXPECT_TRUE(row->docsFilter()->allowDoc(*e)) << e->title().toStdString();
        }
        for (const GDataEntryDocBasePtr &e : c.refused) {
            EXPECT_FALSE(row->docsFilter()->allowDoc(*e)) << e->title().toStdString();
        }
        EXPECT_EQ(row->filterPredicate(), c.predicate);
        EXPECT_EQ(row->uploadConversionOption(), c.conversion);
        for (const QString &file : c.droppable) {
            EXPECT_EQ(row->sourceViewAcceptDrag(drag({}, {}, {file}).get(), QCDragInfo()), Qt::CopyAction) << file.toStdString();
        }
        for (const QString &file : c.notDroppable) {
            EXPECT_EQ(row->sourceViewAcceptDrag(drag({}, {}, {file}).get(), QCDragInfo()), Qt::IgnoreAction) << file.toStdString();
        }
        // One file of a kind the row takes is enough.
        if (!c.droppable.isEmpty() && !c.notDroppable.isEmpty()) {
            // The refused file comes first on purpose, so a row that looked at the first file
            // alone would fail. For "Google Docs" the drag holds notes.pages and then letter.DOC,
            // and the answer must still be a copy.
            EXPECT_EQ(row->sourceViewAcceptDrag(drag({}, {}, {c.notDroppable.first(), c.droppable.first()}).get(), QCDragInfo()),
                      Qt::CopyAction);
        }
    }
    EXPECT_NE(qobject_cast<QGStarredSourceItem *>(categoryRow(QStringLiteral("StarredCategory"))), nullptr);
    EXPECT_NE(qobject_cast<QGHiddenSourceItem *>(categoryRow(QStringLiteral("HiddenCategory"))), nullptr);
    EXPECT_NE(qobject_cast<QGTrashSourceItem *>(categoryRow(QStringLiteral("TrashCategory"))), nullptr);
}

TEST(SourceListCategoriesTest, HiddenCategoriesLeaveTheSourceListButStayInTheTable)
{
    // The setting is stored before the root item exists, so this also shows that a new root reads
    // what was hidden earlier.
    UserDefaults::standard().setValue(QGItemListSourceItem::HiddenCategoriesDefaultsKey,
                                      QVariantMap{{QStringLiteral("GoogleDocsCategory"), true}});
    QGItemsSourceRootItem root;
    EXPECT_FALSE(categoryIdentifiers(root.sourceViewChildren()).contains(QStringLiteral("GoogleDocsCategory")));
    // The table's 13 rows less the one hidden.
    EXPECT_EQ(root.sourceViewChildren().size(), 12);
    EXPECT_TRUE(categoryIdentifiers(QGItemsSourceRootItem::allSourceViewChildren()).contains(QStringLiteral("GoogleDocsCategory")));
    // Hiding a parent does not touch its children in the full table; they are simply not reachable
    // through the visible list.
    EXPECT_EQ(categoryRow(QStringLiteral("GoogleDocsCategory"))->allSourceViewChildren().size(), 3);

    // Hiding a child keeps what was hidden before; its parent shows one row less.
    int rootChanges = 0;
    QObject::connect(&root, &QCSourceItemProtocol::sourceViewChildrenChanged, [&] { ++rootChanges; });
    QGItemListSourceItem *office = categoryRow(QStringLiteral("OfficeFilesCategory"));
    int officeChanges = 0;
    QObject::connect(office, &QCSourceItemProtocol::sourceViewChildrenChanged, [&] { ++officeChanges; });
    categoryRow(QStringLiteral("OfficeFilesWordDocumentsCategory"))->setSourceItemIsHidden(true);
    EXPECT_EQ(UserDefaults::standard().dictionaryForKey(QGItemListSourceItem::HiddenCategoriesDefaultsKey),
              QVariantMap({{QStringLiteral("GoogleDocsCategory"), true}, {QStringLiteral("OfficeFilesWordDocumentsCategory"), true}}));
    root.reloadData();
    EXPECT_EQ(categoryIdentifiers(office->sourceViewChildren()),
              QStringList({"OfficeFilesPowerpointPresentationsCategory", "OfficeFilesExcelSpreadsheetsCategory"}));
    EXPECT_EQ(office->allSourceViewChildren().size(), 3);
    // After the reload one signal has come from the office row and none from the root. A row
    // announces changes among its direct children; the root still shows the same 12 rows, so it
    // stays silent.
    EXPECT_EQ(officeChanges, 1);
    EXPECT_EQ(rootChanges, 0);

    // Shown again: back in its place.
    categoryRow(QStringLiteral("GoogleDocsCategory"))->setSourceItemIsHidden(false);
    root.reloadData();
    // Index 1 is the place right behind AllFilesCategory, as in the table. A row shown again is
    // not appended at the end.
    EXPECT_EQ(categoryIdentifiers(root.sourceViewChildren()).indexOf(QStringLiteral("GoogleDocsCategory")), 1);
    EXPECT_EQ(rootChanges, 1);
    root.reloadData();
    EXPECT_EQ(rootChanges, 1) << "nothing changed, nothing announced";
}

TEST(SourceListCategoriesTest, ARowWithoutIdentifierCannotBeHidden)
{
    // The hidden state is stored in a map keyed by category identifier. This row gets a display
    // name and no identifier, so there is no key to store it under, and the request to hide it
    // must have no effect.
    QGItemListSourceItem::Definition definition;
    definition.displayName = QStringLiteral("Nameless");
    QGItemListSourceItem row(definition);
    row.setSourceItemIsHidden(true);
    EXPECT_FALSE(row.sourceItemIsHidden());
    // An invalid QVariant means the setting was not written at all, which is stricter than finding
    // an empty map.
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QGItemListSourceItem::HiddenCategoriesDefaultsKey).isValid());
}

// ---------------------------------------------------------------- groups and row answers

TEST(SourceListRowsTest, GroupsHoldTheirRowsInOrderAndRowsAnswerTheList)
{
    QGItemsSourceGroup items;
    ASSERT_EQ(items.rootItems().size(), 1);
    QGItemsSourceRootItem *root = items.rootItem();
    EXPECT_EQ(items.rootItems().first(), root);
    EXPECT_FALSE(root->sourceViewIsSelectable());
    EXPECT_TRUE(root->sourceViewIsExpandable());
    EXPECT_EQ(root->sourceViewText(false), QGSourceListStyle::sectionTitle(QStringLiteral("ALL ITEMS")));
    EXPECT_TRUE(root->sourceViewText(false).font.bold());
    // A heading answers with an empty menu rather than with null. The difference matters to the
    // list: the context menu test further down shows that an empty menu swallows the click.
    ASSERT_NE(root->menuForEvent(QPoint()), nullptr);
    EXPECT_TRUE(root->menuForEvent(QPoint())->actions().isEmpty());

    QGItemListSourceItem *googleDocs = categoryRow(QStringLiteral("GoogleDocsCategory"));
    QGItemListSourceItem *documents = categoryRow(QStringLiteral("GoogleDocsDocumentsCategory"));
    EXPECT_TRUE(googleDocs->sourceViewIsSelectable());
    EXPECT_EQ(googleDocs->sourceViewRowHeight(), 20.0);
    EXPECT_TRUE(googleDocs->sourceViewIsExpandable());
    EXPECT_FALSE(documents->sourceViewIsExpandable());
    EXPECT_TRUE(googleDocs->autoExpand() && googleDocs->autoCollapse());
    const QCAttributedString plain = googleDocs->sourceViewText(false);
    const QCAttributedString selected = googleDocs->sourceViewText(true);
    EXPECT_EQ(plain.string(), QStringLiteral("Google Docs"));
    EXPECT_EQ(plain.font.pixelSize(), 13);
    EXPECT_EQ(plain.elideMode, Qt::ElideMiddle);
    EXPECT_EQ(plain.firstLineHeadIndent, 6.0);
    // The lightness limits leave the exact shade open: nearly black on a plain row, nearly white
    // on a selected one, so that the title stands out from the highlight.
    EXPECT_LT(plain.color.lightnessF(), 0.1f);
    EXPECT_GT(selected.color.lightnessF(), 0.9f);
    // The caller owns the cell; the unique_ptr releases it at the end of the test. The cell only
    // points back to its row.
    std::unique_ptr<QObject> cell = googleDocs->sourceViewCellForTableColumn(0);
    ASSERT_NE(qobject_cast<QCSourceViewCell *>(cell.get()), nullptr);
    EXPECT_EQ(qobject_cast<QCSourceViewCell *>(cell.get())->representedObject(), googleDocs);
    // Category rows share one empty menu; the trash has its own command.
    EXPECT_EQ(googleDocs->menuForEvent(QPoint()), documents->menuForEvent(QPoint()));
    QMenu *trashMenu = categoryRow(QStringLiteral("TrashCategory"))->menuForEvent(QPoint());
    ASSERT_NE(trashMenu, nullptr);
    ASSERT_EQ(trashMenu->actions().size(), 1);
    EXPECT_EQ(trashMenu->actions().first()->text(), QStringLiteral("Empty Trash"));

    // The group lays its four rows out as spacer, "MY FOLDERS", spacer, "FOLDERS SHARED WITH ME".
    // The positions checked below depend on that order.
    QGFoldersSourceGroup folders;
    const QList<QObject *> rows = folders.rootItems();
    ASSERT_EQ(rows.size(), 4);
    auto *topSpacer = qobject_cast<QGSpacerSourceItem *>(rows.at(0));
    auto *middleSpacer = qobject_cast<QGSpacerSourceItem *>(rows.at(2));
    ASSERT_TRUE(topSpacer && middleSpacer);
    EXPECT_EQ(topSpacer->sourceViewRowHeight(), 5.0);
    EXPECT_EQ(middleSpacer->sourceViewRowHeight(), 5.0);
    EXPECT_FALSE(topSpacer->sourceViewIsSelectable());
    EXPECT_TRUE(topSpacer->sourceViewText(false).isEmpty());
    // A spacer made without an argument is 10 high; the 5 seen above is therefore the group's own
    // choice and not the default.
    EXPECT_EQ(QGSpacerSourceItem().space(), 10.0);
    EXPECT_EQ(rows.at(1), folders.folderRootItem());
    EXPECT_EQ(rows.at(3), folders.sharedFoldersRootItem());
    EXPECT_EQ(folders.folderRootItem()->sourceViewText(false).string(), QStringLiteral("MY FOLDERS"));
    EXPECT_EQ(folders.sharedFoldersRootItem()->sourceViewText(false).string(), QStringLiteral("FOLDERS SHARED WITH ME"));
    EXPECT_FALSE(folders.folderRootItem()->sourceViewIsSelectable());
    EXPECT_FALSE(QGFolderSourceItem(QGDocProxyPtr()).sourceViewIsSelectable()) << "a row without folder";
}

// ---------------------------------------------------------------- look

TEST(SourceListStyleTest, TheSelectionIsABlueGradientWithAFrameOnlyWhileActive)
{
    // Starts fully transparent, so a pixel that the highlight did not paint differs in alpha as
    // well as in colour, and near() rejects it.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QGSourceListStyle::highlightSelection(&painter, QRectF(0, 0, 40, 20), true);
    // The painter must end before the pixels are read, and again before begin() can take the same
    // image for the second half of the test.
    painter.end();
    const QColor frame = QColor::fromRgbF(0.445f, 0.602f, 0.752f);
    EXPECT_TRUE(near(pixel(image, 20, 0), frame)) << "top edge";
    EXPECT_TRUE(near(pixel(image, 20, 19), frame)) << "bottom edge";
    // The frame's sides lie one pixel outside the row.
    EXPECT_FALSE(near(pixel(image, 0, 10), frame));
    const QColor upper = pixel(image, 20, 2);
    const QColor lower = pixel(image, 20, 17);
    EXPECT_GT(upper.blue(), lower.blue()) << "lighter at the top";
    // A wider tolerance than usual, because the sample is already a little way down the gradient.
    EXPECT_TRUE(near(upper, QColor::fromRgbF(0.411f, 0.585f, 0.751f), 6));

    // The inactive highlight lets the background through, so the image needs a known opaque colour
    // first. Over white the sum is 0.5 * 0.7 + 1.0 * 0.3 = 0.65, about 166 of 255 in each colour
    // channel.
    image.fill(Qt::white);
    painter.begin(&image);
    QGSourceListStyle::highlightSelection(&painter, QRectF(0, 0, 40, 20), false);
    painter.end();
    // White 0.5 at 0.7 over white.
    EXPECT_TRUE(near(pixel(image, 20, 10), QColor::fromRgbF(0.65f, 0.65f, 0.65f)));
    EXPECT_TRUE(near(pixel(image, 20, 0), pixel(image, 20, 10))) << "no frame";
}

TEST(SourceListStyleTest, TheSourceViewDrawsCordwynsSelection)
{
    auto *group = new QGItemsSourceGroup;
    QCSourceGroupManager::sharedSourceGroupManager().registerSourceGroup(group);
    QCTripleViewConsoleController console;
    // The window needs a size and has to be shown, because the test asks the view for a row's
    // rectangle and grabs what it painted.
    console.window()->resize(700, 500);
    console.window()->show();
    QCSourceView *view = console.sourceView();
    QGSourceListStyle::install(view);
    console.sourceViewController()->reloadData();
    QGItemListSourceItem *allItems = categoryRow(QStringLiteral("AllFilesCategory"));
    console.sourceViewController()->setSelectedItem(allItems);
    // Without focus the view draws the inactive highlight, the flat grey computed below. With
    // focus the sampled pixels would belong to the blue gradient instead.
    view->clearFocus();
    ASSERT_TRUE(spinUntil([&] { return console.sourceViewController()->selectedItem() == allItems; }));
    const QRect row = view->visualRect(console.sourceViewController()->indexForItem(allItems));
    ASSERT_FALSE(row.isEmpty());
    const QImage shot = view->viewport()->grab().toImage();
    const QColor base = view->viewport()->palette().color(QPalette::Base);
    // The same blend as in the painter test, in whole numbers: seven parts of mid-grey 128 and
    // three parts of the view's own background. For a white background this is (255 * 3 + 128 * 7)
    // / 10 = 166. Taking the background from the palette keeps the test independent of the theme.
    const QColor expected((base.red() * 3 + 128 * 7) / 10, (base.green() * 3 + 128 * 7) / 10, (base.blue() * 3 + 128 * 7) / 10);
    const int scale = qRound(shot.devicePixelRatio());
    // Even from the top edge to the bottom one: no frame, no gradient.
    for (int y : {row.top(), row.center().y(), row.bottom() - 1}) {
        // Samples near the left edge, ahead of the title's indent, so that the strokes of the text
        // do not disturb the colour.
        EXPECT_TRUE(near(pixel(shot, 1 * scale, y * scale), expected, 3)) << y << " " << pixel(shot, 1 * scale, y * scale).name().toStdString();
    }
    delete group;
}

TEST(SourceListStyleTest, ARowsContextMenuIsItsItemsAndAnEmptyOneShowsNothing)
{
    auto group = std::make_unique<QGItemsSourceGroup>();
    QCSourceGroupManager::sharedSourceGroupManager().registerSourceGroup(group.get());
    QCTripleViewConsoleController console;
    console.window()->resize(700, 500);
    console.window()->show();
    QCSourceView *view = console.sourceView();
    console.sourceViewController()->reloadData();
    bool reachedWindow = false;
    // A context menu event that nobody accepts travels up from the viewport to its parents. With
    // this policy the window would then emit the signal, so the flag shows whether the event got
    // past the source view.
    console.window()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(console.window(), &QWidget::customContextMenuRequested, [&] { reachedWindow = true; });

    // Sends the event straight to the viewport, at the middle of the item's row, with the matching
    // global position. sendEvent() delivers at once, so the checks after the first click need no
    // waiting.
    auto rightClick = [&](QObject *item) {
        const QRect row = view->visualRect(console.sourceViewController()->indexForItem(item));
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(), view->viewport()->mapToGlobal(row.center()));
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    rightClick(categoryRow(QStringLiteral("AllFilesCategory")));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(reachedWindow) << "the empty menu keeps other menus away";

    auto *trash = qobject_cast<QGTrashSourceItem *>(categoryRow(QStringLiteral("TrashCategory")));
    rightClick(trash);
    // Has to be fatal on failure, since the last line of the test dereferences the popup.
    ASSERT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    EXPECT_EQ(QApplication::activePopupWidget(), trash->menuForEvent(QPoint()));
    EXPECT_FALSE(trash->emptyTrashAction()->isEnabled()) << "no console, nothing known in the trash";
    // The active popup is a state of the whole application. Left open, this one would spoil any
    // later check that expects no popup.
    QApplication::activePopupWidget()->close();
}

TEST(ConsoleImagesTest, EveryPictureIsDrawnAtDoubleDensityAndKept)
{
    // These names must exist and measure 16 by 16 logical pixels. Other pictures may have any
    // size, but go through the remaining checks as well.
    const QStringList icons = {"ConsoleAllFiles", "ConsoleGoogleStandardDocIcon16", "ConsoleGooglePresentationDocIcon16",
                               "ConsoleGoogleSpreadsheetDocIcon16", "ConsoleStandardDocIcon", "ConsolePresentationDocIcon",
                               "ConsoleSpreadsheetDocIcon", "ConsoleOtherGroup", "ConsoleOwnedGroup", "ConsoleOpenedGroup",
                               "ConsoleSharedOn", "ConsoleStarOn", "ConsoleHiddenGroup", "ConsoleTrashedGroup", "ConsoleFolderIcon"};
    QList<QImage> seen;
    // Every picture Cordwyn has, the source list's icons among them.
    const QStringList all = QGConsoleImages::imageNames();
    for (const QString &icon : icons)
        EXPECT_TRUE(all.contains(icon)) << icon.toStdString();
    for (const QString &name : all) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = QGConsoleImages::imageNamed(name);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        if (icons.contains(name)) {
            EXPECT_EQ(image.deviceIndependentSize(), QSizeF(16, 16));
        }
        // Counts the clearly visible pixels, those with an alpha above 200. More than a twentieth
        // must be so: a 16 by 16 icon at double density has 32 * 32 = 1024 pixels, the limit is
        // 51, and 52 pass.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
        }
        EXPECT_GT(opaque, image.width() * image.height() / 20) << "something is drawn";
        // QImage compares contents, so this finds two names that draw the same picture, whichever
        // of them comes first.
        EXPECT_FALSE(seen.contains(image)) << "looks like another picture";
        seen.append(image);
        // Equal contents would not be enough here: a picture drawn a second time would look the
        // same but carry a new cache key. An equal key means the stored image itself was handed
        // out.
        EXPECT_EQ(QGConsoleImages::imageNamed(name).cacheKey(), image.cacheKey()) << "made once";
    }
    EXPECT_EQ(QGConsoleImages::imageNamed(QStringLiteral("Logo")).deviceIndependentSize(), QSizeF(120, 32));
    EXPECT_TRUE(QGConsoleImages::imageNamed(QStringLiteral("NoSuchPicture")).isNull());
}

// ---------------------------------------------------------------- against the service

class SourceListItemsTest : public ConsoleFixture {
protected:
    // Fills the server first and signs in afterwards, so the first fetch already brings all of it;
    // the folder rows are rebuilt last, from the fetched data. A new folder or document belongs
    // before openSignedIn(), unless a test wants to see it arrive with a later refresh.
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // A fatal failure inside a called function leaves only that function. Without this check
        // the lines below would go on with a fixture that is not ready.
        if (HasFatalFailure())
            return;
        const QString bob = QStringLiteral("bob@cordwyn.test");
        server.setUploadAny(email, true);
        // Created out of alphabetical order and in mixed case, so neither the order of creation
        // nor a case-sensitive sort gives the expected Alpha, beta, gamma.
        beta = server.addFolder(email, QStringLiteral("beta"));
        alpha = server.addFolder(email, QStringLiteral("Alpha"));
        gamma = server.addFolder(email, QStringLiteral("gamma"));
        child = server.addFolder(email, QStringLiteral("Child"), {alpha});
        oldFolder = server.addFolder(email, QStringLiteral("Old"));
        server.setTrashed(email, oldFolder, true);
        // Shared by another user with the "reader" role. This makes Team the folder the signed-in
        // user may not change, which the drop tests need both as a target and as an origin.
        team = server.addSharedDocument(email, bob, DocsService::Folder, QStringLiteral("Team"), QByteArray(), QStringLiteral("reader"));
        plan = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "plan", {alpha});
        loose = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Loose"), "a,b\n");
        starred = server.addDocument(email, DocsService::Document, QStringLiteral("Starred"), "star");
        server.setLabel(email, starred, QStringLiteral("starred"), true);
        trashed = server.addDocument(email, DocsService::Document, QStringLiteral("Trashed"), "old");
        server.setTrashed(email, trashed, true);
        openSignedIn();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(folders());
        folders()->reloadData();
    }

    // Fetches the document list again and waits for the end. Its assertions leave only this
    // helper, so a caller has to check HasFatalFailure() afterwards.
    static void refreshList()
    {
        dataLayer().refreshDocList();
        // The refresh must be under way before the wait begins; otherwise the wait would be over
        // at once without anything having been fetched.
        ASSERT_TRUE(dataLayer().refreshingDocList());
        ASSERT_TRUE(spinUntil([] { return !dataLayer().refreshingDocList(); }));
    }

    static QGFoldersSourceGroup *folders() { return qobject_cast<QGFoldersSourceGroup *>(console().foldersSourceGroup()); }

    // A row that is no folder, or has none, shows up as "?" instead of being dropped, so an
    // unexpected row still makes the comparison fail.
    static QStringList names(const QList<QObject *> &rows)
    {
        QStringList out;
        for (QObject *row : rows) {
            auto *folder = qobject_cast<QGFolderSourceItem *>(row);
            out.append(folder && folder->folderProxy() ? folder->folderProxy()->name() : QStringLiteral("?"));
        }
        return out;
    }

    // The row of the folder named `name` among `rows`.
    static QGFolderSourceItem *folderRow(const QList<QObject *> &rows, const QString &name)
    {
        for (QObject *row : rows) {
            auto *folder = qobject_cast<QGFolderSourceItem *>(row);
            if (folder && folder->folderProxy() && folder->folderProxy()->name() == name)
                return folder;
        }
        return nullptr;
    }
    // Looks among the top rows of "MY FOLDERS" alone, so "Child" is not found this way. The search
    // runs anew on each call and gives null once the folder has left the list.
    static QGFolderSourceItem *myFolder(const QString &name) { return folderRow(folders()->folderRootItem()->sourceViewChildren(), name); }

    // A deleted document gives the marker "<gone>" and not an empty list, because an empty list
    // has a meaning of its own: the document exists but lies in no folder.
    QStringList parentsOnServer(const QString &resourceID) const
    {
        const DocsItem *item = server.item(email, resourceID);
        return item ? item->parents : QStringList({QStringLiteral("<gone>")});
    }

    // An upload can arrive by either of two routes, so both are collected, in the order the server
    // recorded them. Callers depend on that order when they take last() for the newest upload.
    QList<DocsService::RecordedRequest> uploadRequests() const
    {
        QList<DocsService::RecordedRequest> out;
        for (const DocsService::RecordedRequest &request : server.requests()) {
            if (request.route == QLatin1String("upload") || request.route == QLatin1String("resumable"))
                out.append(request);
        }
        return out;
    }


    // Takes the network monitor's "connected" away.
    static void goOffline()
    {
        QCNetworkConnectionMonitor::resetSharedNetworkConnectionMonitor();
        ASSERT_FALSE(QCNetworkConnectionMonitor::networkConnectionStatusOK());
    }

    DroppedFiles files;
    QString beta, alpha, gamma, child, oldFolder, team, plan, loose, starred, trashed;
};

TEST_F(SourceListItemsTest, FolderRowsAreSortedNestedAndReusedAcrossReloads)
{
    QGFolderSourceRootItem *mine = folders()->folderRootItem();
    EXPECT_EQ(names(mine->sourceViewChildren()), QStringList({"Alpha", "beta", "gamma"})) << "by name, case ignored; not the trashed one";
    QGFolderSourceItem *alphaRow = myFolder(QStringLiteral("Alpha"));
    ASSERT_NE(alphaRow, nullptr);
    EXPECT_EQ(names(alphaRow->sourceViewChildren()), QStringList({"Child"}));
    EXPECT_TRUE(alphaRow->sourceViewIsExpandable());
    EXPECT_EQ(names(folders()->sharedFoldersRootItem()->sourceViewChildren()), QStringList({"Team"}));
    // Keeps the row pointers in the order Alpha, beta, gamma, so later checks can ask for the same
    // objects and not just for equal names.
    const QList<QObject *> before = mine->sourceViewChildren();
    QObject *childRow = alphaRow->sourceViewChildren().value(0);

    int changes = 0;
    QObject::connect(mine, &QCSourceItemProtocol::sourceViewChildrenChanged, [&] { ++changes; });
    folders()->reloadData();
    EXPECT_EQ(mine->sourceViewChildren(), before) << "the same rows for the same folders";
    EXPECT_EQ(alphaRow->sourceViewChildren().value(0), childRow);
    EXPECT_EQ(changes, 0);

    // A new folder and one sent to the trash, seen at the next list refresh.
    const QString delta = server.addFolder(email, QStringLiteral("Delta"));
    server.setTrashed(email, beta, true);
    refreshList();
    ASSERT_FALSE(HasFatalFailure());
    // Waits for the facts the rows are built from as well as for the end of the refresh: Delta
    // must be known as a root folder and beta as deleted. A reload before that could build the
    // rows from half of the news.
    ASSERT_TRUE(spinUntil([&] {
        const QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(delta);
        const QGDocProxyPtr gone = dataLayer().docProxyWithResourceID(beta);
        return proxy && proxy->isRootFolderProxy() && gone && gone->isDeleted() && !dataLayer().refreshingDocList();
    }));
    folders()->reloadData();
    EXPECT_EQ(names(mine->sourceViewChildren()), QStringList({"Alpha", "Delta", "gamma"}));
    EXPECT_EQ(myFolder(QStringLiteral("Alpha")), alphaRow);
    // gamma keeps index 2, because Delta comes in where beta went out. The number of rows is
    // unchanged as well, so a count alone would not notice the change.
    EXPECT_EQ(myFolder(QStringLiteral("gamma")), before.at(2));
    EXPECT_EQ(alphaRow->sourceViewChildren().value(0), childRow);
    // One signal covers both the row that came and the row that went.
    EXPECT_EQ(changes, 1);
}

TEST_F(SourceListItemsTest, SelectingARowSetsTheConsolesFilter)
{
    QGItemListSourceItem *starredRow = categoryRow(QStringLiteral("StarredCategory"));
    console().sourceViewController()->setSelectedItem(starredRow);
    EXPECT_EQ(console().docsFilter(), starredRow->docsFilter());
    EXPECT_EQ(console().sourceFilterString(), starredRow->filterPredicate());
    EXPECT_EQ(console().contentViewController()->contentView(), console().docsView());

    QGFolderSourceItem *alphaRow = myFolder(QStringLiteral("Alpha"));
    ASSERT_NE(alphaRow, nullptr);
    console().sourceViewController()->setSelectedItem(alphaRow);
    auto filter = std::dynamic_pointer_cast<QGDocsFolderFilter>(console().docsFilter());
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->gdataFolder(), alphaRow->folderEntry());
    // A category row works through a filter and a predicate together; a folder row leaves the
    // predicate empty, so one set by the category selected before must not linger.
    EXPECT_TRUE(console().sourceFilterString().isEmpty());
    // The folder Child lies in Alpha too, but only the document is expected in the table.
    EXPECT_EQ(shownIDs(), QSet<QString>({plan}));
}

TEST_F(SourceListItemsTest, CategoryRowsUploadDroppedFilesWithTheirConversion)
{
    // With the preference off, a row that follows it must ask the server not to convert. The row
    // for Google documents must leave "convert=false" out all the same, which is what separates
    // forced.doc from followed.pages below.
    UserDefaults::standard().setValue(QStringLiteral("QGAllowGoogleConversion"), false);
    struct Case {
        const char *category;
        const char *file;
        bool accepted;
        bool convertFalseSent;
    };
    const Case cases[] = {
        {"GoogleDocsCategory", "refused.pages", false, false},
        {"AllDocumentsCategory", "followed.pages", true, true},
        {"GoogleDocsDocumentsCategory", "forced.doc", true, false},
        {"OfficeFilesWordDocumentsCategory", "kept.doc", true, true},
        {"OwnedByMeCategory", "owned.doc", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category);
        QGItemListSourceItem *row = categoryRow(QString::fromLatin1(c.category));
        ASSERT_NE(row, nullptr);
        const auto data = drag({}, {}, {files.file(QString::fromLatin1(c.file))});
        EXPECT_EQ(row->sourceViewAcceptDrag(data.get(), QCDragInfo()), c.accepted ? Qt::CopyAction : Qt::IgnoreAction);
        if (!c.accepted)
            continue;
        // The server's record grows with each round of the loop. Remembering the size before the
        // drop lets the wait below tell this case's upload from an earlier one that had already
        // ended with 201.
        const qsizetype sent = uploadRequests().size();
        // Forgets the dialogs of earlier rounds, so the reminder found below belongs to this drop.
        requests.clear();
        EXPECT_TRUE(row->sourceViewPerformDrag(data.get(), QCDragInfo()));
        EXPECT_TRUE(alertTitles().contains(QStringLiteral("Important Reminder"))) << "the first-upload reminder";
        ASSERT_TRUE(spinUntil([&] { return uploadRequests().size() > sent && uploadRequests().last().status == 201; }));
        EXPECT_EQ(uploadRequests().last().query.contains(QLatin1String("convert=false")), c.convertFalseSent)
            << uploadRequests().last().query.toStdString();
    }
}

TEST_F(SourceListItemsTest, DragsOutOfTheDocumentTableNeverUpload)
{
    QCDragInfo fromTable;
    fromTable.source = console().docListTableView();
    ASSERT_TRUE(fromTable.source);
    // The drag carries a document and a local file together. The file alone would be welcome from
    // elsewhere: earlier tests have GoogleDocsDocumentsCategory and OtherFilesCategory accept a
    // ".doc". What turns it away here is the source of the drag.
    const auto data = drag({plan}, QString(), {files.file(QStringLiteral("copy.doc"))});
    for (const char *category : {"AllFilesCategory", "GoogleDocsDocumentsCategory", "OtherFilesCategory"}) {
        SCOPED_TRACE(category);
        QGItemListSourceItem *row = categoryRow(QString::fromLatin1(category));
        EXPECT_EQ(row->sourceViewAcceptDrag(data.get(), fromTable), Qt::IgnoreAction);
        EXPECT_FALSE(row->sourceViewPerformDrag(data.get(), fromTable));
    }
    // Only files, from the table, on a folder: refused too.
    QGFolderSourceItem *gammaRow = myFolder(QStringLiteral("gamma"));
    ASSERT_NE(gammaRow, nullptr);
    const auto onlyFiles = drag({}, QString(), {files.file(QStringLiteral("other.doc"))});
    EXPECT_EQ(gammaRow->sourceViewAcceptDrag(onlyFiles.get(), fromTable), Qt::IgnoreAction);
    EXPECT_FALSE(gammaRow->sourceViewPerformDrag(onlyFiles.get(), fromTable));
    // Checks the local queues as well as the server, since an upload that was merely queued would
    // not have reached the server yet.
    EXPECT_TRUE(dataLayer().uploadQueuesAreEmpty());
    EXPECT_TRUE(uploadRequests().isEmpty());
}

TEST_F(SourceListItemsTest, StarredAndHiddenTakeOnlyDocumentsTheyWouldChange)
{
    QGItemListSourceItem *starredRow = categoryRow(QStringLiteral("StarredCategory"));
    QGItemListSourceItem *hiddenRow = categoryRow(QStringLiteral("HiddenCategory"));
    EXPECT_EQ(starredRow->sourceViewAcceptDrag(drag({starred}).get(), QCDragInfo()), Qt::IgnoreAction) << "starred already";
    EXPECT_EQ(starredRow->sourceViewAcceptDrag(drag({QStringLiteral("document:unknown")}).get(), QCDragInfo()), Qt::IgnoreAction);
    EXPECT_FALSE(starredRow->sourceViewPerformDrag(drag({QStringLiteral("document:unknown")}).get(), QCDragInfo()));
    EXPECT_EQ(hiddenRow->sourceViewAcceptDrag(drag({trashed}).get(), QCDragInfo()), Qt::IgnoreAction) << "in the trash";

    // One document that would change is enough: `starred` has its star already, `loose` has none,
    // so the drag as a whole is accepted.
    const auto both = drag({starred, loose});
    EXPECT_EQ(starredRow->sourceViewAcceptDrag(both.get(), QCDragInfo()), Qt::LinkAction);
    EXPECT_TRUE(starredRow->sourceViewPerformDrag(both.get(), QCDragInfo()));
    // Starring finishes after the drop has returned, hence the wait. Hiding, further down, is
    // checked at once.
    ASSERT_TRUE(spinUntil([&] { return server.item(email, loose)->starred; }));
    EXPECT_TRUE(server.item(email, starred)->starred);

    // A mixed drag again: `plan` can be hidden, while `trashed` alone was refused above.
    const auto toHide = drag({plan, trashed});
    EXPECT_EQ(hiddenRow->sourceViewAcceptDrag(toHide.get(), QCDragInfo()), Qt::LinkAction);
    EXPECT_TRUE(hiddenRow->sourceViewPerformDrag(toHide.get(), QCDragInfo()));
    // The panel stayed up until the server had it.
    EXPECT_TRUE(server.item(email, plan)->hidden);
    // The starring before it put up no panel, or its title would be in this list too.
    EXPECT_EQ(panelTitles(), QStringList({"Hiding files"}));
}

TEST_F(SourceListItemsTest, FolderRowsMoveDocumentsBetweenFoldersAndLinkThemFromElsewhere)
{
    QGFolderSourceItem *gammaRow = myFolder(QStringLiteral("gamma"));
    QGFolderSourceItem *teamRow = folderRow(folders()->sharedFoldersRootItem()->sourceViewChildren(), QStringLiteral("Team"));
    ASSERT_TRUE(gammaRow && teamRow);

    // A folder the user may not change takes nothing, nor gives anything away.
    EXPECT_EQ(teamRow->sourceViewAcceptDrag(drag({loose}).get(), QCDragInfo()), Qt::IgnoreAction);
    EXPECT_FALSE(teamRow->sourceViewPerformDrag(drag({loose}).get(), QCDragInfo()));
    // `plan` is not really in Team; the origin named in the drag is what gets it refused, although
    // gamma itself could take the document.
    EXPECT_EQ(gammaRow->sourceViewAcceptDrag(drag({plan}, team).get(), QCDragInfo()), Qt::IgnoreAction);

    // From the "All Items" view: filed in gamma, left where it was.
    const auto linked = drag({loose});
    EXPECT_EQ(gammaRow->sourceViewAcceptDrag(linked.get(), QCDragInfo()), Qt::LinkAction);
    EXPECT_TRUE(gammaRow->sourceViewPerformDrag(linked.get(), QCDragInfo()));
    ASSERT_TRUE(spinUntil([&] { return parentsOnServer(loose) == QStringList({gamma}); }));
    EXPECT_TRUE(server.item(email, loose)->inRoot);

    // Out of Alpha into gamma: added there, then taken out of Alpha.
    requests.clear();
    const auto moved = drag({plan}, alpha);
    EXPECT_EQ(gammaRow->sourceViewAcceptDrag(moved.get(), QCDragInfo()), Qt::MoveAction);
    EXPECT_TRUE(gammaRow->sourceViewPerformDrag(moved.get(), QCDragInfo()));
    ASSERT_TRUE(spinUntil([&] { return parentsOnServer(plan) == QStringList({gamma}); })) << parentsOnServer(plan).join(',').toStdString();
    // The order of the two panels is the point: the document is added to the new folder before it
    // leaves the old one, so a failure in between cannot leave it without a folder. The record was
    // cleared above because the linking drop shows the first title as well.
    EXPECT_EQ(panelTitles(), QStringList({"Adding files to folder", "Removing files from folder"}));

    // Back onto the folder it came out of: that would only take it out.
    const auto same = drag({plan}, gamma);
    EXPECT_EQ(gammaRow->sourceViewAcceptDrag(same.get(), QCDragInfo()), Qt::IgnoreAction);
    EXPECT_FALSE(gammaRow->sourceViewPerformDrag(same.get(), QCDragInfo()));
    // No wait is needed, as a refused drop sends nothing that could still arrive.
    EXPECT_EQ(parentsOnServer(plan), QStringList({gamma}));
}

TEST_F(SourceListItemsTest, AMoveWhoseAdditionFailsLeavesTheDocumentInItsFolder)
{
    QGFolderSourceItem *gammaRow = myFolder(QStringLiteral("gamma"));
    ASSERT_NE(gammaRow, nullptr);
    // The target folder is gone from the server since the list was fetched.
    server.store().account(email)->remove(gamma);
    EXPECT_TRUE(gammaRow->sourceViewPerformDrag(drag({plan}, alpha).get(), QCDragInfo()));
    // Waits for both kinds of request. Watching the addition alone could end the wait just before
    // a removal was sent, and the check below would then pass too early.
    ASSERT_TRUE(spinUntil([] {
        return QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("addDocumentToFolder")) == 0
               && QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("removeDocumentRequest")) == 0;
    }));
    EXPECT_EQ(parentsOnServer(plan), QStringList({alpha})) << "still filed where it was";
}

// Dropping on the heading has a single effect, taking documents out of the folder they were
// dragged from. The drag therefore needs documents and an origin the user may change; the refusals
// below each lack one of these. The last refusal is a complete drag offered to the shared heading,
// which does not take it.
TEST_F(SourceListItemsTest, MyFoldersTakesDocumentsOutOfTheFolderTheyCameFrom)
{
    QGFolderSourceRootItem *mine = folders()->folderRootItem();
    EXPECT_EQ(mine->sourceViewAcceptDrag(drag({plan}).get(), QCDragInfo()), Qt::IgnoreAction) << "no origin";
    EXPECT_EQ(mine->sourceViewAcceptDrag(drag({plan}, team).get(), QCDragInfo()), Qt::IgnoreAction) << "an origin the user may not change";
    EXPECT_EQ(mine->sourceViewAcceptDrag(drag({}, alpha).get(), QCDragInfo()), Qt::IgnoreAction) << "no documents";
    EXPECT_EQ(folders()->sharedFoldersRootItem()->sourceViewAcceptDrag(drag({plan}, alpha).get(), QCDragInfo()), Qt::IgnoreAction);

    const auto data = drag({plan}, alpha);
    EXPECT_EQ(mine->sourceViewAcceptDrag(data.get(), QCDragInfo()), Qt::MoveAction);
    EXPECT_TRUE(mine->sourceViewPerformDrag(data.get(), QCDragInfo()));
    EXPECT_TRUE(parentsOnServer(plan).isEmpty()) << "the panel stays up until the server has it";
    EXPECT_EQ(panelTitles(), QStringList({"Removing files from folder"}));
}

TEST_F(SourceListItemsTest, TheTrashsMenuEmptiesItAndDroppedDocumentsAreTrashed)
{
    auto *trash = qobject_cast<QGTrashSourceItem *>(categoryRow(QStringLiteral("TrashCategory")));
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->sidebarView(), console().trashSidebarView());
    QMenu *menu = trash->menuForEvent(QPoint());
    ASSERT_NE(menu, nullptr);
    QAction *empty = trash->emptyTrashAction();
    EXPECT_TRUE(trash->validateMenuItem(empty)) << "the trash holds a document";
    EXPECT_TRUE(trash->validateMenuItem(nullptr)) << "other items are enabled";

    // "No" keeps everything.
    answer = [](const QCModalRequest &request) {
        // Response 1 says "No" to this one question; any other dialog gets 0.
        return QCModalResponse{request.title == QLatin1String("Empty trash?") ? 1 : 0, std::nullopt};
    };
    empty->trigger();
    EXPECT_EQ(alertTitles(), QStringList({"Empty trash?"}));
    ASSERT_NE(server.item(email, trashed), nullptr);
    EXPECT_TRUE(server.item(email, trashed)->trashed);

    // "Yes" deletes what is in the trash for good; meanwhile, and once the trash is empty, the command is off.
    answer = nullptr;
    // Clearing `answer` puts the fixture's own replies back in charge, and this time the question
    // is to be confirmed. The method is called directly here, where the first attempt went through
    // the menu's action.
    trash->emptyTrash();
    QGEngineSyncManager *manager = dataLayer().existingSyncManager();
    ASSERT_NE(manager, nullptr);
    // The deletion may be over before this line runs, so the disabled state is checked only while
    // the work is still going on.
    if (manager->emptyingTrash()) {
        EXPECT_FALSE(trash->validateMenuItem(empty));
    }
    // Both conditions are needed: the manager can be done while the console still lists the old
    // trash, and the menu's state below depends on that list.
    ASSERT_TRUE(spinUntil([&] { return !manager->emptyingTrash() && console().trashedDocuments().isEmpty(); }));
    const DocsItem *gone = server.item(email, trashed);
    EXPECT_TRUE(gone == nullptr || !gone->trashed);
    // Called for its effect: asking for the menu brings the action's enabled state up to date,
    // which the next line reads.
    trash->menuForEvent(QPoint());
    EXPECT_FALSE(empty->isEnabled());

    // Dropped documents go through the console's trashing.
    EXPECT_EQ(trash->sourceViewAcceptDrag(drag({QStringLiteral("document:unknown")}).get(), QCDragInfo()), Qt::IgnoreAction);
    const auto data = drag({loose});
    EXPECT_EQ(trash->sourceViewAcceptDrag(data.get(), QCDragInfo()), Qt::MoveAction);
    EXPECT_TRUE(trash->sourceViewPerformDrag(data.get(), QCDragInfo()));
    // Waits for the console's list besides the server, because the command is enabled by what the
    // console knows to be in the trash.
    ASSERT_TRUE(spinUntil([&] { return server.item(email, loose)->trashed && !console().trashedDocuments().isEmpty(); }));
    EXPECT_TRUE(trash->validateMenuItem(empty));
}

TEST_F(SourceListItemsTest, OfflineEveryDropThatNeedsTheServerIsRefused)
{
    // Fetched while still connected, so that a missing row is not mistaken for a result of going
    // offline.
    ASSERT_NE(myFolder(QStringLiteral("gamma")), nullptr);
    goOffline();
    ASSERT_FALSE(HasFatalFailure());
    // One drag that suits all the rows: a document for the starred, hidden and trash rows, and an
    // origin the user may change for gamma and "MY FOLDERS". Being offline is then the reason left
    // for a refusal.
    const auto data = drag({loose}, alpha);
    const QList<QCSourceItemProtocol *> rows = {categoryRow(QStringLiteral("StarredCategory")), categoryRow(QStringLiteral("HiddenCategory")),
                                                categoryRow(QStringLiteral("TrashCategory")), myFolder(QStringLiteral("gamma")),
                                                folders()->folderRootItem()};
    for (QCSourceItemProtocol *row : rows) {
        SCOPED_TRACE(row->metaObject()->className());
        EXPECT_EQ(row->sourceViewAcceptDrag(data.get(), QCDragInfo()), Qt::IgnoreAction);
        EXPECT_FALSE(row->sourceViewPerformDrag(data.get(), QCDragInfo()));
    }
    // The refusal must come before any panel is put up, not after a request has failed.
    EXPECT_TRUE(panelTitles().isEmpty());
    EXPECT_FALSE(server.item(email, loose)->starred);
}


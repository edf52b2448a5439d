/*
 * Builds the table of category rows once and presents its visible part under a section title. The
 * table is a process-wide list that root items share, while each root keeps its own list of the
 * top-level rows that are not hidden. Constructing a root runs reloadData(), which fetches the
 * table (building it if it is empty), filters it by the hidden flags and passes the reload on to
 * the visible rows. A registered reset deletes the rows, after which the next request builds a
 * fresh table.
 */
#include "app/QGItemsSourceRootItem.h"

#include "app/QGHiddenSourceItem.h"
#include "app/QGItemListSourceItem.h"
#include "app/QGSourceListStyle.h"
#include "app/QGStarredSourceItem.h"
#include "app/QGTrashSourceItem.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDocsOtherFilesFilter.h"
#include "datalayer/QGDocsTypeFilter.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QMenu>

namespace {

QPointer<QMenu> s_rootMenu;

// Returned by reference so that the builder's caller and the reset work on the same list; being a
// function-local static, it is created on first use.
QList<QGItemListSourceItem *> &categoryTable()
{
    static QList<QGItemListSourceItem *> rows;
    return rows;
}

// Every name in the table is looked up under this one context, so translations have to be filed
// under it, row names included.
QString localized(const char *text)
{
    return QCoreApplication::translate("QGItemsSourceRootItem", text);
}

// The predicates the document table evaluates against the document proxies.
const QString kNotHidden = QStringLiteral("isHidden == NO && representedObject.isDeleted == NO");

QStringList words(const char *list)
{
    // Skipping empty parts matters for the default "" of types(): it gives an empty list, not a
    // list holding one empty extension.
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The rows that pass the file kind alone together with extensions set combine; the others leave it
// false.
QGDocsFilterPtr types(const QStringList &classes, const char *extensions = "", bool combine = false)
{
    return QGDocsTypeFilter::filterWithClasses(classes, words(extensions), combine);
}

// The order of the rows here is the order in the source list. The category identifiers are the
// keys of the stored hidden state, so renaming one makes the row forget that the user hid it, and
// two rows sharing one would hide together. Display names may repeat: "Word Documents" stands
// under two parents with two identifiers, so each can be hidden by itself.
QList<QGItemListSourceItem *> buildCategoryTable()
{
    const QString standard = GDataEntryStandardDoc::kind();
    const QString presentation = GDataEntryPresentationDoc::kind();
    const QString spreadsheet = GDataEntrySpreadsheetDoc::kind();
    const QString file = GDataEntryFileDoc::kind();
    const QStringList five = {GDataEntryPDFDoc::kind(), standard, presentation, spreadsheet, file};
    constexpr int follow = QGItemListSourceItem::FollowConversionDefault;
    constexpr int convert = QGItemListSourceItem::ConvertToGoogleFormats;
    constexpr int keep = QGItemListSourceItem::KeepFileFormats;

    using Definition = QGItemListSourceItem::Definition;
    // Top-level rows get no QObject parent; the table owns them and its reset deletes them.
    // Children are owned by their row through addChild().
    auto row = [](const Definition &definition) { return new QGItemListSourceItem(definition); };
    auto child = [](QGItemListSourceItem *parent, const Definition &definition) {
        parent->addChild(new QGItemListSourceItem(definition));
    };

    QList<QGItemListSourceItem *> rows;
    rows << row({localized("All Items"), QStringLiteral("ConsoleAllFiles"), types(five, "pdf doc docx ppt pptx xls xlsx"), kNotHidden,
                 {QStringLiteral("*")}, follow, QStringLiteral("AllFilesCategory")});

    // The drop list is the union of the three children's lists. A "docx" dropped here or on a
    // child is converted, while the same file dropped on the office rows below keeps its format.
    QGItemListSourceItem *googleDocs = row({localized("Google Docs"), QStringLiteral("ConsoleAllFiles"), types({standard, presentation, spreadsheet}),
                                            kNotHidden, words("doc docx ppt pptx xls xlsx odt ods"), convert,
                                            QStringLiteral("GoogleDocsCategory")});
    child(googleDocs, {localized("Documents"), QStringLiteral("ConsoleGoogleStandardDocIcon16"), types({standard}), kNotHidden,
                       words("doc docx odt"), convert, QStringLiteral("GoogleDocsDocumentsCategory")});
    child(googleDocs, {localized("Presentations"), QStringLiteral("ConsoleGooglePresentationDocIcon16"), types({presentation}), kNotHidden,
                       words("ppt pptx"), convert, QStringLiteral("GoogleDocsPresentationsCategory")});
    child(googleDocs, {localized("Spreadsheets"), QStringLiteral("ConsoleGoogleSpreadsheetDocIcon16"), types({spreadsheet}), kNotHidden,
                       words("xls xlsx ods"), convert, QStringLiteral("GoogleDocsSpreadsheetsCategory")});
    rows << googleDocs;

    QGItemListSourceItem *officeFiles = row({localized("Office Files"), QStringLiteral("ConsoleAllFiles"),
                                             types({file}, "doc docx ppt pptx xls xlsx", true), kNotHidden,
                                             words("doc docx ppt pptx xls xlsx"), keep, QStringLiteral("OfficeFilesCategory")});
    child(officeFiles, {localized("Word Documents"), QStringLiteral("ConsoleStandardDocIcon"), types({file}, "doc docx", true), kNotHidden,
                        words("doc docx"), keep, QStringLiteral("OfficeFilesWordDocumentsCategory")});
    child(officeFiles, {localized("Powerpoint Presentations"), QStringLiteral("ConsolePresentationDocIcon"), types({file}, "ppt pptx", true),
                        kNotHidden, words("ppt pptx"), keep, QStringLiteral("OfficeFilesPowerpointPresentationsCategory")});
    child(officeFiles, {localized("Excel Spreadsheets"), QStringLiteral("ConsoleSpreadsheetDocIcon"), types({file}, "xls xlsx", true),
                        kNotHidden, words("xls xlsx"), keep, QStringLiteral("OfficeFilesExcelSpreadsheetsCategory")});
    rows << officeFiles;

    // A parent's drop list and conversion option are not inherited. This row follows the user
    // default, while its children force conversion on or off; "txt" is taken by the first child
    // but not by this row.
    QGItemListSourceItem *documents = row({localized("All Documents"), QStringLiteral("ConsoleGoogleStandardDocIcon16"),
                                           types({standard}, "doc docx odt pages"), kNotHidden, words("doc docx odt pages"), follow,
                                           QStringLiteral("AllDocumentsCategory")});
    child(documents, {localized("Google Documents"), QStringLiteral("ConsoleGoogleStandardDocIcon16"), types({standard}), kNotHidden,
                      words("doc docx txt rtf odt"), convert, QStringLiteral("AllDocumentsGoogleDocumentsCategory")});
    child(documents, {localized("Word Documents"), QStringLiteral("ConsoleStandardDocIcon"), types({file}, "doc docx", true), kNotHidden,
                      words("doc docx"), keep, QStringLiteral("AllDocumentsWordDocumentsCategory")});
    rows << documents;

    QGItemListSourceItem *presentations = row({localized("All Presentations"), QStringLiteral("ConsoleGooglePresentationDocIcon16"),
                                               types({presentation}, "ppt pptx odp key"), kNotHidden, words("ppt pptx odp key"), follow,
                                               QStringLiteral("AllPresentationsCategory")});
    child(presentations, {localized("Google Presentations"), QStringLiteral("ConsoleGooglePresentationDocIcon16"), types({presentation}),
                          kNotHidden, words("ppt pptx"), convert, QStringLiteral("AllPresentationsGooglePresentationsCategory")});
    child(presentations, {localized("Powerpoint Presentations"), QStringLiteral("ConsolePresentationDocIcon"), types({file}, "ppt pptx", true),
                          kNotHidden, words("ppt pptx"), keep, QStringLiteral("AllPresentationsPowerpointPresentationsCategory")});
    rows << presentations;

    QGItemListSourceItem *spreadsheets = row({localized("All Spreadsheets"), QStringLiteral("ConsoleGoogleSpreadsheetDocIcon16"),
                                              types({spreadsheet}, "xls xlsx ods numbers"), kNotHidden, words("xls xlsx ods numbers"),
                                              follow, QStringLiteral("AllSpreadsheetsCategory")});
    child(spreadsheets, {localized("Google Spreadsheets"), QStringLiteral("ConsoleGoogleSpreadsheetDocIcon16"), types({spreadsheet}),
                         kNotHidden, words("xls xlsx ods"), convert, QStringLiteral("AllSpreadsheetsGoogleSpreadsheetsCategory")});
    child(spreadsheets, {localized("Excel Spreadsheets"), QStringLiteral("ConsoleSpreadsheetDocIcon"), types({file}, "xls xlsx", true),
                         kNotHidden, words("xls xlsx"), keep, QStringLiteral("AllSpreadsheetsExcelSpreadsheetsCategory")});
    rows << spreadsheets;

    rows << row({localized("Other Files"), QStringLiteral("ConsoleOtherGroup"), std::make_shared<QGDocsOtherFilesFilter>(), kNotHidden,
                 {QStringLiteral("*")}, follow, QStringLiteral("OtherFilesCategory")});
    // The empty drop list makes sourceViewAcceptDrag() refuse files on this row, and likewise on
    // the rows that follow it.
    rows << row({localized("Owned by Me"), QStringLiteral("ConsoleOwnedGroup"), types(five),
                 QStringLiteral("isOwnedByMe == YES && ") + kNotHidden, {}, follow, QStringLiteral("OwnedByMeCategory")});
    // The parentheses are needed because && binds tighter than ||; without them a document viewed
    // online would pass even when hidden or deleted.
    rows << row({localized("Opened by Me"), QStringLiteral("ConsoleOpenedGroup"), types(five),
                 QStringLiteral("(wasViewedByMeOnline == YES || wasViewedByMeLocally ==YES) && ") + kNotHidden, {}, follow,
                 QStringLiteral("OpenedByMeCategory")});
    rows << row({localized("Shared with Me"), QStringLiteral("ConsoleSharedOn"), types(five), QStringLiteral("isShared == YES && ") + kNotHidden,
                 {}, follow, QStringLiteral("SharedWithMeCategory")});
    rows << new QGStarredSourceItem({localized("Starred"), QStringLiteral("ConsoleStarOn"), types(five),
                                     QStringLiteral("isStarred == YES && ") + kNotHidden, {}, follow, QStringLiteral("StarredCategory")});
    // The predicate is written out instead of being joined to kNotHidden, which demands the
    // opposite hidden state and would let nothing through.
    rows << new QGHiddenSourceItem({localized("Hidden"), QStringLiteral("ConsoleHiddenGroup"), types(five),
                                    QStringLiteral("isHidden == YES && representedObject.isDeleted == NO"), {}, follow,
                                    QStringLiteral("HiddenCategory")});
    // The hidden state is left out of the predicate, so a deleted document shows here whether or
    // not it is hidden. The console finds this row by its class name when it decides whether the
    // trash can be emptied, so the class has to stay QGTrashSourceItem.
    rows << new QGTrashSourceItem({localized("Trash"), QStringLiteral("ConsoleTrashedGroup"), types(five),
                                   QStringLiteral("representedObject.isDeleted == YES"), {}, follow, QStringLiteral("TrashCategory")});
    return rows;
}

} // namespace

QGItemsSourceRootItem::QGItemsSourceRootItem(QObject *parent)
    : QGSourceItem(parent)
{
    setObjectName(QStringLiteral("ALL ITEMS"));
    reloadData();
}

QGItemsSourceRootItem::~QGItemsSourceRootItem() = default;

QList<QGItemListSourceItem *> QGItemsSourceRootItem::allSourceViewChildren()
{
    QList<QGItemListSourceItem *> &rows = categoryTable();
    // The address of the static list serves as the key and is the same on each call. After the
    // reset, row pointers taken earlier are dead, which is why the visible lists hold QPointers.
    SingletonRegistry::registerResetOnce(&rows, [] {
        // Children go with their parents.
        qDeleteAll(categoryTable());
        categoryTable().clear();
    });
    // Emptiness is the sign that the table has to be built, both on the first call and after a
    // reset.
    if (rows.isEmpty())
        rows = buildCategoryTable();
    return rows;
}

QList<QObject *> QGItemsSourceRootItem::sourceViewChildren() const
{
    return liveRows(m_sourceViewChildren);
}

QCAttributedString QGItemsSourceRootItem::sourceViewText(bool) const
{
    return QGSourceListStyle::sectionTitle(localized("ALL ITEMS"));
}

// Hidden top-level rows are not reloaded; they catch up on the reload that makes them visible
// again.
void QGItemsSourceRootItem::reloadData()
{
    QList<QPointer<QGItemListSourceItem>> visible;
    for (QGItemListSourceItem *category : allSourceViewChildren()) {
        if (!category->sourceItemIsHidden())
            visible.append(category);
    }
    // Compared before the member is overwritten. The visible rows are reloaded even when this
    // level is unchanged, since a child may have been hidden under a row that stays, and the
    // signal comes last so that listeners meet rows already up to date.
    const bool changed = visible != m_sourceViewChildren;
    m_sourceViewChildren = visible;
    for (const QPointer<QGItemListSourceItem> &category : std::as_const(visible))
        category->reloadData();
    if (changed)
        emit sourceViewChildrenChanged();
}

QMenu *QGItemsSourceRootItem::menuForEvent(const QPoint &)
{
    return emptyMenu(s_rootMenu);
}

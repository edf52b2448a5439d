// The diagnostics window: its error list, its settings, its check marks and
// the operations they drive on the service, the sharing sheet, and the
// display values of its tables.
#include "DocListFixture.h"

#include "app/QGDiagnosticsDisplayValues.h"
#include "app/QGDiagnosticsUIController.h"
#include "app/QGDiagnosticsUISharingController.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryContactBase.h"
#include "datalayer/QGEngineSyncManager.h"
#include "platform/tests/EventLoopWait.h"
#include "sync/QCSyncManager.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

using DocumentsModel = QGDiagnosticsTableModel<QGDocProxyPtr>;

// Looked up on each call, so no test keeps a controller pointer of its own beyond its body.
QGDiagnosticsUIController *diagnostics()
{
    return QGDiagnosticsUIController::sharedDiagnosticsUIController();
}

// Gives nullptr for a missing view and for a model of another type, which lets setRowChecked()
// report a failed assertion instead of crashing.
DocumentsModel *documentsModel(QTableView *view)
{
    return view ? dynamic_cast<DocumentsModel *>(view->model()) : nullptr;
}

// Ticks or clears the row's check box as a click would.
void setRowChecked(QTableView *view, const QGDocProxyPtr &document, bool checked)
{
    // The assertions here end only this helper, so callers check HasFatalFailure() before they go
    // on.
    DocumentsModel *model = documentsModel(view);
    ASSERT_NE(model, nullptr);
    // A negative row means the document is not in this table, so callers first wait until it is
    // listed.
    const int row = model->rowOf(document);
    ASSERT_GE(row, 0) << document->name().toStdString();
    // Column 0 holds the check box. Going through setData() with the check state role exercises
    // the model's own editing path, where setting the proxy's mark directly would bypass it.
    ASSERT_TRUE(model->setData(model->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

// Finds a widget of the diagnostics window by object name and type. Both must match, otherwise the
// result is nullptr, so tests assert on it before use.
template <class T> T *child(const QString &name)
{
    QDialog *window = diagnostics()->window();
    return window ? window->findChild<T *>(name) : nullptr;
}

} // namespace

// Adds two views of the server's state to the document list fixture. Tests compare these with what
// the window did, so a change that shows only in the client does not pass.
class DiagnosticsUITest : public DocListFixture {
protected:
    // DELETE requests the service has seen so far.
    qsizetype deleteRequests() const
    {
        // Counts the whole log, so a test takes the number before an action and compares it
        // afterwards.
        qsizetype count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.method == "DELETE" ? 1 : 0;
        return count;
    }

    // True when one rule has the scope type "user" and exactly this address and role. A missing
    // item gives false rather than an error, so the check can be polled while the request is on
    // its way.
    bool hasRule(const QString &resourceID, const QString &address, const QString &role) const
    {
        const DocsItem *item = serverItem(resourceID);
        if (!item)
            return false;
        return std::any_of(item->acl.cbegin(), item->acl.cend(), [&](const DocsAclRule &rule) {
            return rule.scopeType == QLatin1String("user") && rule.scopeValue == address && rule.role == role;
        });
    }
};

TEST_F(DiagnosticsUITest, The101stErrorDropsTheOldestAndTheNewestComesFirst)
{
    // Opened before the data layer has a sync manager: it joins the one made later.
    diagnostics()->showDiagnosticsWindow();
    // This gives the data layer the sync manager fetched on the next line. Installing it after the
    // window was opened is the point of the test: the window has to pick up a manager that did not
    // exist when it was shown.
    QGSyncEngine::install();
    auto *manager = dynamic_cast<QCSyncManager *>(dataLayer().syncManager());
    ASSERT_NE(manager, nullptr);
    // The codes run from 1 to 101, one more than the list keeps, so each code also tells the order
    // of posting.
    for (int code = 1; code <= 101; ++code)
        manager->postError(QCError(QStringLiteral("DiagnosticsTest"), code, {}, 0));

    const QList<QCError> errors = diagnostics()->encounteredErrors();
    // With room for 100 errors, code 1 falls out and the list runs from 101 down to 2.
    ASSERT_EQ(errors.size(), QGDiagnosticsUIController::MaximumEncounteredErrors);
    EXPECT_EQ(errors.first().code(), 101);
    EXPECT_EQ(errors.last().code(), 2);
    // Neighbours must differ by exactly one, which rules out gaps, duplicates and swapped entries
    // between the two ends.
    for (qsizetype i = 1; i < errors.size(); ++i)
        EXPECT_EQ(errors.at(i - 1).code(), errors.at(i).code() + 1) << i;
    // The table follows.
    QAbstractItemModel *table = diagnostics()->errorsView()->model();
    // The list is checked at once, but the table may take a turn of the event loop to catch up.
    ASSERT_TRUE(spinUntil([table] { return table->rowCount() == 100; }));
    // Column 3 shows the error code; row 0 is the newest error.
    EXPECT_EQ(table->index(0, 3).data().toLongLong(), 101);
    EXPECT_EQ(table->index(99, 3).data().toLongLong(), 2);
}

TEST_F(DiagnosticsUITest, CacheFormatsReadAsIndexesAndAnIndexOutsideTheListChangesNothing)
{
    // The getter is held as a member pointer, so one loop covers three kinds of document, each
    // with its own list of formats.
    struct Case {
        QString key;
        QString stored;
        int (QGDiagnosticsUIController::*index)() const;
        int expected;
    };
    // The same format can have a different index per kind: "office" is 3 for documents, 2 for
    // spreadsheets and 1 for presentations. A stored format that the kind does not offer, such as
    // "rtf" for documents or "zip" for spreadsheets, reads as 0.
    const QList<Case> reads = {
        {QGLocalCacheFormatForGoogleDocuments, QStringLiteral("pdf"), &QGDiagnosticsUIController::googleDocumentsCacheFormatIndex, 0},
        {QGLocalCacheFormatForGoogleDocuments, QStringLiteral("html"), &QGDiagnosticsUIController::googleDocumentsCacheFormatIndex, 1},
        {QGLocalCacheFormatForGoogleDocuments, QStringLiteral("zip"), &QGDiagnosticsUIController::googleDocumentsCacheFormatIndex, 2},
        {QGLocalCacheFormatForGoogleDocuments, QStringLiteral("office"), &QGDiagnosticsUIController::googleDocumentsCacheFormatIndex, 3},
        {QGLocalCacheFormatForGoogleDocuments, QStringLiteral("rtf"), &QGDiagnosticsUIController::googleDocumentsCacheFormatIndex, 0},
        {QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("html"), &QGDiagnosticsUIController::googleSpreadsheetsCacheFormatIndex, 1},
        {QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("office"), &QGDiagnosticsUIController::googleSpreadsheetsCacheFormatIndex, 2},
        {QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("zip"), &QGDiagnosticsUIController::googleSpreadsheetsCacheFormatIndex, 0},
        {QGLocalCacheFormatForGooglePresentations, QStringLiteral("office"), &QGDiagnosticsUIController::googlePresentationsCacheFormatIndex, 1},
        {QGLocalCacheFormatForGooglePresentations, QStringLiteral("html"), &QGDiagnosticsUIController::googlePresentationsCacheFormatIndex, 0},
    };
    QGDiagnosticsUIController *controller = diagnostics();
    auto *documentsPopUp = child<QComboBox>(QStringLiteral("googleDocumentsCacheFormatPopUp"));
    ASSERT_NE(documentsPopUp, nullptr);
    for (const Case &c : reads) {
        // Only the stored default is changed, so both the getter and the pop-up have to follow the
        // setting without being told by the controller's setters.
        UserDefaults::standard().setValue(c.key, c.stored);
        EXPECT_EQ((controller->*c.index)(), c.expected) << c.key.toStdString() << " " << c.stored.toStdString();
        // Only the documents pop-up was looked up above, so the rows of the other kinds check the
        // getter alone.
        if (c.key == QGLocalCacheFormatForGoogleDocuments) {
            EXPECT_EQ(documentsPopUp->currentIndex(), c.expected) << "the pop-up follows " << c.stored.toStdString();
        }
    }

    struct Write {
        void (QGDiagnosticsUIController::*set)(int);
        int index;
        QString (*format)();
        QString expected;
    };
    // None of the three start values is at index 0. A setter that fell back to the first format on
    // a bad index would therefore be noticed.
    UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("zip"));
    UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("html"));
    UserDefaults::standard().setValue(QGLocalCacheFormatForGooglePresentations, QStringLiteral("office"));
    // The rows run in order and build on each other. For documents 7 and -1 leave "zip", then 3
    // stores "office". For spreadsheets 3 is already past the end, since their indexes stop at 2,
    // and for presentations 2 is, since theirs stop at 1.
    const QList<Write> writes = {
        {&QGDiagnosticsUIController::setGoogleDocumentsCacheFormatIndex, 7, &QGDataLayer::localCacheFormatForGoogleDocuments, "zip"},
        {&QGDiagnosticsUIController::setGoogleDocumentsCacheFormatIndex, -1, &QGDataLayer::localCacheFormatForGoogleDocuments, "zip"},
        {&QGDiagnosticsUIController::setGoogleDocumentsCacheFormatIndex, 3, &QGDataLayer::localCacheFormatForGoogleDocuments, "office"},
        {&QGDiagnosticsUIController::setGoogleSpreadsheetsCacheFormatIndex, 3, &QGDataLayer::localCacheFormatForGoogleSpreadsheets, "html"},
        {&QGDiagnosticsUIController::setGoogleSpreadsheetsCacheFormatIndex, 2, &QGDataLayer::localCacheFormatForGoogleSpreadsheets, "office"},
        {&QGDiagnosticsUIController::setGooglePresentationsCacheFormatIndex, 2, &QGDataLayer::localCacheFormatForGooglePresentations, "office"},
        {&QGDiagnosticsUIController::setGooglePresentationsCacheFormatIndex, 0, &QGDataLayer::localCacheFormatForGooglePresentations, "pdf"},
    };
    for (const Write &w : writes) {
        (controller->*w.set)(w.index);
        // Read back through the data layer and not through the controller, so the check covers the
        // value that other code gets.
        EXPECT_EQ(w.format(), w.expected) << "index " << w.index;
    }
    // 3 is the last index accepted for documents; the later writes concern other kinds and must
    // not move this pop-up.
    EXPECT_EQ(documentsPopUp->currentIndex(), 3);
}

TEST_F(DiagnosticsUITest, PolicyCountAndIntervalTakeNumbersOnlyAndTheFieldsShowWhatIsKept)
{
    QGDiagnosticsUIController *controller = diagnostics();
    auto *countField = child<QLineEdit>(QStringLiteral("syncPolicyFilesCountField"));
    auto *intervalField = child<QLineEdit>(QStringLiteral("syncPolicyTimeIntervalField"));
    ASSERT_NE(countField, nullptr);
    ASSERT_NE(intervalField, nullptr);
    // Called for its effect, with the result unused: the shared controller should exist before its
    // policies are looked up by class.
    QGSyncPoliciesController::sharedSyncPoliciesController();
    const auto last = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>();
    const auto recent = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyTimeInterval>();
    ASSERT_TRUE(last && recent);

    struct Typed {
        QLineEdit *field;
        QString text;
        QString shown;
    };
    // Each row starts from what the row before it left. After "25" is accepted, "many", "-3" and
    // an empty text all fall back to 25, and " 12 " is accepted without its spaces. For the
    // interval, "nan" is refused although it parses as a floating-point number, and 1e12 is shown
    // as 4294967295, the largest 32-bit unsigned value.
    const QList<Typed> typed = {
        {countField, QStringLiteral("25"), QStringLiteral("25")},
        {countField, QStringLiteral("many"), QStringLiteral("25")},
        {countField, QStringLiteral("-3"), QStringLiteral("25")},
        {countField, QString(), QStringLiteral("25")},
        {countField, QStringLiteral(" 12 "), QStringLiteral("12")},
        {intervalField, QStringLiteral("3600"), QStringLiteral("3600")},
        {intervalField, QStringLiteral("soon"), QStringLiteral("3600")},
        {intervalField, QStringLiteral("nan"), QStringLiteral("3600")},
        {intervalField, QStringLiteral("1e12"), QStringLiteral("4294967295")},
        {intervalField, QStringLiteral("90.5"), QStringLiteral("90")},
    };
    for (const Typed &t : typed) {
        t.field->setText(t.text);
        // setText() does not emit editingFinished, so the signal is sent by hand to make the
        // controller take the text.
        emit t.field->editingFinished();
        EXPECT_EQ(t.field->text(), t.shown) << t.text.toStdString();
    }
    EXPECT_EQ(last->filesCount(), 12u);
    EXPECT_EQ(controller->syncPolicyFilesCount(), QStringLiteral("12"));
    // The field shows 90, but the policy keeps the fraction: the display is cut to a whole number,
    // the value is not.
    EXPECT_DOUBLE_EQ(recent->timeInterval(), 90.5);

    // The policy pop-up: a tag no policy has changes nothing.
    controller->setSyncPolicyIndex(int(QGSyncPolicyLast::Tag));
    EXPECT_EQ(QGSyncPoliciesController::sharedSyncPoliciesController().currentSyncPolicy()->tag(), QGSyncPolicyLast::Tag);
    controller->setSyncPolicyIndex(42);
    // After the unknown tag 42 the earlier choice must still be in place.
    EXPECT_EQ(controller->syncPolicyIndex(), int(QGSyncPolicyLast::Tag));
    auto *policyPopUp = child<QComboBox>(QStringLiteral("syncPolicyPopUp"));
    ASSERT_NE(policyPopUp, nullptr);
    // The tag is kept as the item's data, so the comparison does not depend on the order of the
    // rows.
    EXPECT_EQ(policyPopUp->currentData().toInt(), int(QGSyncPolicyLast::Tag));
}

TEST_F(DiagnosticsUITest, CheckedRowsAreTrashedOrDeletedOnTheServiceAndUncheckedOnesLeftAlone)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    // Opened from the Help menu.
    QAction *item = console().actionNamed(QStringLiteral("showDiagnosticsWindow"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(console().validateMenuItem(QStringLiteral("showDiagnosticsWindow")));
    // Triggers the menu action itself, so its connection to the window is tested along with the
    // window.
    item->trigger();
    ASSERT_TRUE(diagnostics()->window()->isVisible());
    QTableView *files = diagnostics()->filesView();
    QTableView *folders = diagnostics()->foldersView();
    // The tables fill asynchronously, and a row can be checked only once it exists. The file and
    // the folder are looked for in separate tables.
    ASSERT_TRUE(spinUntil([&] { return documentsModel(files)->rowOf(proxy(plan)) >= 0 && documentsModel(folders)->rowOf(proxy(projects)) >= 0; }));
    EXPECT_LT(documentsModel(files)->rowOf(proxy(projects)), 0) << "folders are listed apart";

    // Nothing checked: nothing goes.
    const qsizetype before = deleteRequests();
    diagnostics()->trashFiles();
    diagnostics()->deleteFiles();
    // The comparison has to wait until outstanding requests are answered; a DELETE sent late would
    // otherwise be missed and the unchanged count would prove nothing.
    ASSERT_TRUE(spinUntil(requestsAnswered));
    EXPECT_EQ(deleteRequests(), before);

    // One mark in each table, because a single trashFiles() call has to take the checked rows of
    // both.
    setRowChecked(files, proxy(plan), true);
    setRowChecked(folders, proxy(projects), true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QGDiagnosticsDisplayValues::checked(*proxy(plan))) << "the check box is the proxy's mark";
    diagnostics()->trashFiles();
    // Trashed items stay on the server, so the wait looks for the flag. The null checks let the
    // polling go on if an item cannot be found.
    ASSERT_TRUE(spinUntil([&] { return serverItem(plan) && serverItem(plan)->trashed && serverItem(projects) && serverItem(projects)->trashed; }));
    for (const QString &untouched : {budget, deck, manual, report, notes})
        EXPECT_FALSE(serverItem(untouched)->trashed) << untouched.toStdString();

    // A mark set elsewhere shows in the table.
    QGDiagnosticsDisplayValues::setChecked(*proxy(plan), false);
    // Both marks must be cleared before the next step. They outlive the trashing, and
    // deleteFiles() would otherwise take these two along with the newly checked file.
    QGDiagnosticsDisplayValues::setChecked(*proxy(projects), false);
    // The table learns of the change through the event loop, so the check box is polled and not
    // read once.
    ASSERT_TRUE(spinUntil([&] {
        DocumentsModel *model = documentsModel(files);
        return model->index(model->rowOf(proxy(plan)), 0).data(Qt::CheckStateRole).toInt() == Qt::Unchecked;
    }));
    setRowChecked(files, proxy(deck), true);
    ASSERT_FALSE(HasFatalFailure());
    diagnostics()->deleteFiles();
    // Unlike trashing, this removes the item from the server, so success is a lookup that finds
    // nothing.
    ASSERT_TRUE(spinUntil([&] { return serverItem(deck) == nullptr; })) << "deleted for good";
    // Still there, though in the trash: its mark was cleared, so the delete passed it by.
    EXPECT_NE(serverItem(plan), nullptr);
    for (const QString &untouched : {budget, manual, report, notes})
        EXPECT_FALSE(serverItem(untouched)->trashed) << untouched.toStdString();
}

TEST_F(DiagnosticsUITest, AReaderAddedThroughTheSharingSheetShowsInTheServicesAccessList)
{
    // The second user's rule is placed on the server before the client opens, so it is already
    // part of the access list that the sheet later shows.
    if (DocsItem *item = serverItem(plan))
        item->acl.append(DocsAclRule{QStringLiteral("user"), QStringLiteral("bob@cordwyn.test"), QStringLiteral("writer"), 1});
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    diagnostics()->showDiagnosticsWindow();
    QTableView *files = diagnostics()->filesView();
    ASSERT_TRUE(spinUntil([&] { return documentsModel(files)->rowOf(proxy(plan)) >= 0; }));

    // Without a selected file there is no sheet.
    diagnostics()->displaySharing();
    // Lets events already posted run first; a sheet opened with a delay would otherwise escape the
    // check that none was shown.
    ASSERT_TRUE(testwait::waitThroughPosted());
    EXPECT_TRUE(panelTitles().isEmpty());

    // The sheet works on the selected row, which is separate from the check boxes used for
    // trashing.
    files->selectRow(documentsModel(files)->rowOf(proxy(plan)));
    QGDiagnosticsUISharingController *sharing = diagnostics()->sharingController();
    ASSERT_NE(sharing, nullptr);
    QCModalRequest shown;
    // Runs while the sheet is up and does what a user would: enter an address, pick a role and add
    // it. The request is copied to a local so that its properties can be checked after the sheet
    // has closed.
    answer = [&](const QCModalRequest &request) {
        shown = request;
        sharing->setEmailAddress(QStringLiteral("carol@cordwyn.test"));
        // Index 1 is the reader role, as the rule awaited on the server shows.
        sharing->setRoleSelectedIndex(1);
        sharing->addSharing();
        return QCModalResponse{QDialog::Accepted, std::nullopt};
    };
    diagnostics()->displaySharing();
    // Adding the rule sends a request, so its effect is awaited on the server and not read from
    // the sheet.
    ASSERT_TRUE(spinUntil([&] { return hasRule(plan, QStringLiteral("carol@cordwyn.test"), QStringLiteral("reader")); }));
    EXPECT_EQ(shown.identifier, QStringLiteral("DiagnosticsUISharing"));
    EXPECT_TRUE(shown.sheet);
    EXPECT_EQ(shown.parent.data(), diagnostics()->window());
    EXPECT_EQ(sharing->selectedProxy(), proxy(plan));

    // The access list as the sheet shows it: picking a row fills the fields,
    // the owner's row leaves the role as it was.
    QTableView *acls = sharing->aclsView();
    // Searches column 0 for the address and gives -1 when it is not listed, which the wait below
    // uses to tell that the list is still incomplete.
    const auto rowOf = [acls](const QString &address) {
        for (int row = 0; row < acls->model()->rowCount(); ++row) {
            if (acls->model()->index(row, 0).data().toString() == address)
                return row;
        }
        return -1;
    };
    // Waits for the new reader as well as the owner, since the list has to be refreshed after the
    // rule was added.
    ASSERT_TRUE(spinUntil([&] { return rowOf(QStringLiteral("carol@cordwyn.test")) >= 0 && rowOf(email) >= 0; }));
    acls->selectRow(rowOf(QStringLiteral("bob@cordwyn.test")));
    EXPECT_EQ(sharing->emailAddress(), QStringLiteral("bob@cordwyn.test"));
    // The role was left at 1 by the sheet, so 0 shows that selecting this row really set it to
    // writer.
    EXPECT_EQ(sharing->roleSelectedIndex(), 0);
    // The address changes to the owner's while the index keeps the 0 set by the previous row.
    acls->selectRow(rowOf(email));
    EXPECT_EQ(sharing->emailAddress(), email);
    EXPECT_EQ(sharing->roleSelectedIndex(), 0) << "the owner's role is not offered";
}

TEST_F(DiagnosticsUITest, RenamingKeepsAFilesExtensionAndGivesANativeDocumentNone)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    diagnostics()->showDiagnosticsWindow();
    QTableView *files = diagnostics()->filesView();
    // Both files must be listed now, because each is selected later by its row number.
    ASSERT_TRUE(spinUntil([&] { return documentsModel(files)->rowOf(proxy(plan)) >= 0 && documentsModel(files)->rowOf(proxy(notes)) >= 0; }));

    // Nothing typed: nothing is renamed.
    files->selectRow(documentsModel(files)->rowOf(proxy(plan)));
    diagnostics()->renameFile();
    // Waiting for outstanding requests makes the unchanged title meaningful; a rename still on its
    // way would not show yet.
    ASSERT_TRUE(spinUntil(requestsAnswered));
    EXPECT_EQ(serverItem(plan)->title, QStringLiteral("Plan"));

    diagnostics()->setNewTitle(QStringLiteral("Roadmap"));
    diagnostics()->renameFile();
    // Waits for any title other than the old one. A wrong new title then fails the next check with
    // its text shown, where waiting for the right one would only time out.
    ASSERT_TRUE(spinUntil([&] { return serverItem(plan)->title != QLatin1String("Plan"); }));
    EXPECT_EQ(serverItem(plan)->title, QStringLiteral("Roadmap"));

    files->selectRow(documentsModel(files)->rowOf(proxy(notes)));
    // Typed without an extension. The file is called "notes.txt", so the result has to be
    // "minutes.txt", while the native document above became plain "Roadmap".
    diagnostics()->setNewTitle(QStringLiteral("minutes"));
    diagnostics()->renameFile();
    ASSERT_TRUE(spinUntil([&] { return serverItem(notes)->title != QLatin1String("notes.txt"); }));
    EXPECT_EQ(serverItem(notes)->title, QStringLiteral("minutes.txt"));
}

TEST(DiagnosticsSharingTest, AnAccessEntrySetsTheAddressAndOnlyAnOfferedRole)
{
    struct Case {
        int before;
        QString role;
        int after;
    };
    // The offered roles are writer at 0, reader at 1 and none at 2. Owner and commenter are not
    // offered and leave the index alone; owner is tried from both 1 and 2 to show that the index
    // is kept and not reset to a fixed one. The last row spells the reader role out as a literal,
    // so it does not lean on the constant.
    const QList<Case> cases = {
        {2, kGDataRoleWriter, 0},
        {0, kGDataRoleReader, 1},
        {0, kGDataRoleNone, 2},
        {1, kGDataRoleOwner, 1},
        {2, kGDataRoleOwner, 2},
        {0, kGDataRoleCommenter, 0},
        {0, QStringLiteral("http://schemas.google.com/g/2005#reader"), 1},
    };
    QGDiagnosticsUISharingController sharing;
    for (const Case &c : cases) {
        sharing.setRoleSelectedIndex(c.before);
        // Cleared for each case, so the address found afterwards must come from this case's entry
        // and not from the one before.
        sharing.setEmailAddress(QString());
        sharing.aclSelectionDidChange(GDataEntryACL::ACLEntryWithScope(QStringLiteral("user"), QStringLiteral("dan@cordwyn.test"), c.role));
        EXPECT_EQ(sharing.roleSelectedIndex(), c.after) << c.role.toStdString();
        EXPECT_EQ(sharing.emailAddress(), QStringLiteral("dan@cordwyn.test"));
    }
    // No entry selected: the fields stay.
    sharing.aclSelectionDidChange(nullptr);
    EXPECT_EQ(sharing.emailAddress(), QStringLiteral("dan@cordwyn.test"));
    // 3 is the first index past the offered roles and gives an empty string.
    EXPECT_EQ(QGDiagnosticsUISharingController::roleForIndex(3), QString());
}

TEST(DiagnosticsDisplayValuesTest, ContactCardsListTheirGroupsInOrderWithABlankLineAfterEach)
{
    using Card = QGDiagnosticsDisplayValues::ContactCard;
    struct Case {
        const char *what;
        Card card;
        QString text;
    };
    Card full;
    full.fullName = QStringLiteral("Ann Lee");
    // Three shapes of organisation: title and name give "title, name", and with either one missing
    // the other stands alone without a comma.
    full.organizations = {{QStringLiteral("CEO"), QStringLiteral("Quenlo")}, {QString(), QStringLiteral("Board")}, {QStringLiteral("Chair"), QString()}};
    full.emailAddresses = {QStringLiteral("ann@quenlo.test")};
    full.phoneNumbers = {QStringLiteral("+1 555 0100")};
    full.postalAddresses = {QStringLiteral("1 Main St")};
    full.websites = {QStringLiteral("http://quenlo.test")};
    full.birthday = QStringLiteral("1970-01-01");
    Card phonesOnly;
    phonesOnly.phoneNumbers = {QStringLiteral("+1 555 0100"), QStringLiteral("+1 555 0199")};
    Card nameAndPhone;
    nameAndPhone.fullName = QStringLiteral("Bo");
    nameAndPhone.phoneNumbers = {QStringLiteral("0100")};
    Card birthdayOnly;
    birthdayOnly.birthday = QStringLiteral("--04-01");
    // The name is followed by three line breaks. Each group puts its entries on lines of their own
    // and ends with one blank line, so two phones alone end in "\n\n". The birthday comes last
    // with no break after it. Empty groups leave no trace, not even their blank line.
    const QList<Case> cases = {
        {"everything", full,
         "Ann Lee\n\n\nCEO, Quenlo\nBoard\nChair\n\nann@quenlo.test\n\n+1 555 0100\n\n1 Main St\n\nhttp://quenlo.test\n\n1970-01-01"},
        {"phones without organisations", phonesOnly, "+1 555 0100\n+1 555 0199\n\n"},
        {"a name and a phone", nameAndPhone, "Bo\n\n\n0100\n\n"},
        {"a birthday alone", birthdayOnly, "--04-01"},
        {"nothing", Card(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QGDiagnosticsDisplayValues::contactCardPlainText(c.card), c.text) << c.what;

    // The fonts: the name bold at 14 points, entries at 12 (addresses and
    // sites in blue), line breaks at 5.
    QTextDocument document;
    // Fills a document with the same card, because the plain text checked above says nothing about
    // fonts and colours.
    QGDiagnosticsDisplayValues::fillContactCard(document, full);
    // Walks the fragments, which are runs of text in one format, and needs one that equals the
    // text exactly. If none does, the failure is recorded and a default format is returned, so the
    // remaining checks still run.
    const auto formatOf = [&document](const QString &text) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text() == text)
                    return it.fragment().charFormat();
            }
        }
        ADD_FAILURE() << text.toStdString();
        return QTextCharFormat();
    };
    EXPECT_DOUBLE_EQ(formatOf(QStringLiteral("Ann Lee")).fontPointSize(), 14.0);
    EXPECT_EQ(formatOf(QStringLiteral("Ann Lee")).fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(formatOf(QStringLiteral("+1 555 0100")).fontPointSize(), 12.0);
    // Compared with each other and not with a fixed colour: phones and postal addresses share the
    // ordinary text colour, whatever that is.
    EXPECT_EQ(formatOf(QStringLiteral("+1 555 0100")).foreground().color(), formatOf(QStringLiteral("1 Main St")).foreground().color());
    EXPECT_EQ(formatOf(QStringLiteral("ann@quenlo.test")).foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(formatOf(QStringLiteral("http://quenlo.test")).foreground().color(), QColor(Qt::blue));
    // Blocks are counted from 0, so block 1 is the empty line right after the name.
    EXPECT_DOUBLE_EQ(document.findBlockByNumber(1).charFormat().fontPointSize(), 5.0) << "the line breaks after the name";

    // A contact entry gives its name, organisation, addresses, phones, address, sites and birthday.
    GDataEntryContactBase entry;
    QCError error;
    // The assertion prints the parser's error text, so broken XML is not mistaken for a fault in
    // the card.
    ASSERT_TRUE(entry.readXMLData(
        "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005' "
        "xmlns:gContact='http://schemas.google.com/contact/2008'>"
        "<gd:name><gd:fullName>Cy Dee</gd:fullName></gd:name>"
        "<gd:phoneNumber rel='http://schemas.google.com/g/2005#work'>0100</gd:phoneNumber>"
        "<gd:phoneNumber rel='http://schemas.google.com/g/2005#home'>0199</gd:phoneNumber>"
        "<gContact:birthday when='1980-02-03'/></entry>",
        &error))
        << error.localizedDescription().toStdString();
    // The phones keep their order in the XML, and their work and home relations do not appear. The
    // entry has no organisation, address or site, so the phones follow the name directly.
    EXPECT_EQ(QGDiagnosticsDisplayValues::contactCardPlainText(QGDiagnosticsDisplayValues::contactCard(entry)),
              QStringLiteral("Cy Dee\n\n\n0100\n0199\n\n1980-02-03"));

    // Every organisation with the contact's title there, and every postal address.
    GDataEntryContactBase worker;
    ASSERT_TRUE(worker.readXMLData(
        "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>"
        "<gd:name><gd:fullName>Di Eve</gd:fullName></gd:name>"
        "<gd:organization rel='http://schemas.google.com/g/2005#work' primary='true'>"
        "<gd:orgName>Quenlo</gd:orgName><gd:orgTitle>Engineer</gd:orgTitle></gd:organization>"
        "<gd:organization label='Club'><gd:orgTitle>Treasurer</gd:orgTitle></gd:organization>"
        "<gd:organization rel='http://schemas.google.com/g/2005#other'><gd:orgName>Choir</gd:orgName></gd:organization>"
        "<gd:organization rel='http://schemas.google.com/g/2005#other'/>"
        "<gd:structuredPostalAddress rel='http://schemas.google.com/g/2005#home'>"
        "<gd:formattedAddress>1 Main St</gd:formattedAddress></gd:structuredPostalAddress>"
        "<gd:structuredPostalAddress rel='http://schemas.google.com/g/2005#work'>"
        "<gd:formattedAddress>2 Side Rd</gd:formattedAddress></gd:structuredPostalAddress></entry>",
        &error))
        << error.localizedDescription().toStdString();
    // Four organisations give three lines: title and name, a title alone, a name alone, and
    // nothing for the empty element. Both postal addresses are listed in order. There is no
    // birthday, so the text ends with the blank line of the last group.
    EXPECT_EQ(QGDiagnosticsDisplayValues::contactCardPlainText(QGDiagnosticsDisplayValues::contactCard(worker)),
              QStringLiteral("Di Eve\n\n\nEngineer, Quenlo\nTreasurer\nChoir\n\n1 Main St\n2 Side Rd\n\n"));
}

TEST(DiagnosticsDisplayValuesTest, AnErrorDescribesItsDomainCodeAndTexts)
{
    // The user info mixes a text and a number so that the description has something to leave out.
    const QCError error(QStringLiteral("DiagnosticsTest"), 7,
                        {{NSLocalizedDescriptionKey, QStringLiteral("It broke")}, {QStringLiteral("count"), 3}});
    // The description stands in quotes after the code and again under its key. The entry "count"
    // is missing because its value is a number and not a text.
    EXPECT_EQ(QGDiagnosticsDisplayValues::diagnosticsDescription(error),
              QStringLiteral("Error Domain=DiagnosticsTest Code=7 \"It broke\" UserInfo={NSLocalizedDescriptionKey=It broke}"));
    // A default-constructed error stands for no error and is described by an empty string, not by
    // a line with an empty domain and code 0.
    EXPECT_EQ(QGDiagnosticsDisplayValues::diagnosticsDescription(QCError()), QString());
}

// The inspector sidebar: its geometry over the selection, the hover look,
// the coalesced layout, and clicks on revision rows (revert, Quick Look).
#include "ConsoleFixture.h"
#include "LocalDocumentFixture.h"

#include "app/QGDocSidebarView.h"
#include "app/QGQuickLookController.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataFeedACL.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "docs-service/DocsItem.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/DelayedPerform.h"
#include "platform/NotificationCenter.h"

#include <QCursor>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives a QGDocSidebarView directly and compares its rectangles, painted pixels, alerts and
// posted errors with worked-out values. Most tests build documents with document(), show them
// through select(), which returns once no delayed layout is pending, and then read row rectangles
// or click in them. Alerts go to an installed responder that answers from the fixture's answer, so
// that value has to be set before the click. Two tests put the view in a scroll area to check its
// size and its hover after scrolling. The last one runs against the local document service and
// follows a restored revision from the click to the service's bytes.
constexpr int kWidth = 240;
// Past the delay that gathers changes into one layout, twice over: a layout
// scheduled by now has run by then.
constexpr int kPastLayoutDelayMs = 2 * int(QGDocSidebarView::LayoutDelay * 1000);

// The alert's answer: the button at `index` (0 "Cancel", 1 "Restore").
QCModalResponse pressed(int index)
{
    // The button index travels as returnCode, so the view reads a press on "Restore" as 1.
    QCModalResponse response;
    response.returnCode = index;
    return response;
}

// Each rule gets its own address, person0 upwards, so three rules make three distinct people
// rather than repeats of one.
std::shared_ptr<GDataFeedBase> aclFeed(int rules)
{
    auto feed = GDataFeedACL::feed();
    for (int i = 0; i < rules; ++i)
        feed->addEntry(GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, QStringLiteral("person%1@example.com").arg(i), kGDataRoleReader));
    return feed;
}

// Waits for the delayed layout that follows a change.
bool waitForLayout(QGDocSidebarView &view, const std::function<bool()> &done)
{
    // Both conditions matter: nothing is pending before a change has scheduled its layout either,
    // so done() has to name the result the caller expects.
    return spinUntil([&] { return DelayedPerform::pending(&view) == 0 && done(); });
}

// Records the regions of the paint events a widget gets.
class PaintRecorder : public QObject {
public:
    // The filter is removed by QObject when the recorder is destroyed, so a recorder on the stack
    // must simply not outlive its use of the widget.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        // Returning false passes the event on, so the widget still paints and the recorder changes
        // nothing it observes.
        return false;
    }
};

} // namespace

class DocSidebarViewTest : public LocalDocumentFixture {
protected:
    void SetUp() override
    {
        LocalDocumentFixture::SetUp();
        // The responder captures this fixture and reads answer at the moment an alert runs, so a
        // test can change it between clicks. Each request is kept, which lets tests count alerts
        // as well as read them.
        QCModalRunner::setResponder([this](const QCModalRequest &request) {
            requests.append(request);
            return pressed(answer);
        });
        // Reports success without launching anything, so a preview request never leaves the test
        // process.
        QGQuickLookController::setExternalOpener([](const QUrl &) { return true; });
        view = std::make_unique<QGDocSidebarView>();
        // The width is fixed because the expected rectangles are computed from kWidth; the height
        // is left to the view, which sets it from its rows.
        view->resize(kWidth, view->height());
    }
    void TearDown() override
    {
        // The view goes first, while the documents and services the base fixture set up are still
        // there for it to detach from.
        view.reset();
        LocalDocumentFixture::TearDown();
    }

    // A text file with `acls` access rules and `revisions` local revisions.
    QGDocProxyPtr document(const QString &id, int acls, int revisions, bool editable = true)
    {
        // The file starts as "version 0" and the loop below rewrites it before each revision, so
        // with revisions = 2 the local file ends as "version 2".
        const QGDocProxyPtr proxy = makeFileDocument(id, QStringLiteral("notes.txt"), "version 0", editable);
        // With acls at 0 no feed is set at all, so such a document covers the case of a missing
        // list, not of an empty one.
        if (acls > 0)
            proxy->setAclFeed(aclFeed(acls));
        for (int i = 0; i < revisions; ++i) {
            writeFile(proxy->localPath(), QByteArray("version ") + QByteArray::number(i + 1));
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value; the index tells which revision failed.
            EXPECT_TRUE(proxy->makeRevisionByCurrentUser(false)) << i;
        }
        return proxy;
    }

    // `sidebar` in a shown 300x150 scroll area, laid out for `shown` and its
    // `revisions` local revisions.
    void showInScrollArea(QScrollArea &area, QGDocSidebarView *sidebar, const QGDocProxyPtr &shown, int revisions)
    {
        area.setWidgetResizable(true);
        // The scroll area takes ownership of the sidebar, which is why callers create it with new
        // and never delete it.
        area.setWidget(sidebar);
        area.resize(300, 150);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        sidebar->setSelectedDocuments({shown});
        // A fatal assertion here leaves this helper but not the test, so callers check
        // HasFatalFailure() before going on.
        ASSERT_TRUE(waitForLayout(*sidebar, [&] { return sidebar->revisionsCount() == revisions; }));
    }

    void select(const QList<QGDocProxyPtr> &documents)
    {
        view->setSelectedDocuments(documents);
        // No particular result is asked for: this relies on setSelectedDocuments having scheduled
        // the layout before it returns.
        ASSERT_TRUE(waitForLayout(*view, [] { return true; }));
    }

    // A press at `from` and a release at `to`, as the mouse would.
    void click(const QPointF &from, const QPointF &to)
    {
        // Press and release are sent separately so that a test can end the click on another row
        // than the one it began on.
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from.toPoint());
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to.toPoint());
    }

    QColor pixelAt(const QImage &image, const QPointF &point) const
    {
        // A grabbed image is in device pixels while the rectangles are in logical ones: at a ratio
        // of 2 the point (5, 76) is read at (10, 152).
        return image.pixelColor((point * image.devicePixelRatio()).toPoint());
    }

    std::unique_ptr<QGDocSidebarView> view;
    QList<QCModalRequest> requests;
    // Starts at "Cancel", so a test that does not choose an answer leaves its documents as they
    // were.
    int answer = 0;
};

TEST_F(DocSidebarViewTest, RowsAndHeightFollowTheFirstSelectedDocument)
{
    // An acls of -1 stands for an empty selection, while 0 is a selected document without people.
    // For two people and three revisions the second header is at 2 + 24 + 64 + 10 = 100 and the
    // height is 100 + 24 + 96 + 4 = 224.
    const struct {
        const char *what;
        int acls, revisions;
        qreal revisionsHeaderY;
        int height;
    } cases[] = {
        // Headers only: 2 + 24 + 10 + 24 + 4.
        {"no selection", -1, 0, 36.0, 64},
        {"two people, three revisions", 2, 3, 2.0 + 24.0 + 2 * 32.0 + 10.0, 100 + 24 + 3 * 32 + 4},
        // The revisions header starts 10 below the people header.
        {"nobody shared, three revisions", 0, 3, 36.0, 60 + 3 * 32 + 4},
        {"two people, no revisions", 2, 0, 100.0, 100 + 24 + 4},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QList<QGDocProxyPtr> selection;
        if (c.acls >= 0) {
            // A fresh number gives every case its own document ids, so lists made for one case
            // cannot show up in the next.
            ++n;
            // The first selected document is the one shown; the others do not count.
            selection << document(QStringLiteral("file:g%1").arg(n), c.acls, c.revisions)
                      << document(QStringLiteral("file:o%1").arg(n), 4, 4);
        }
        select(selection);
        // value(0) yields a null pointer for the empty selection, so the same line also checks
        // that no primary document is reported then.
        EXPECT_EQ(view->primarySelectedDocument(), selection.value(0));
        EXPECT_EQ(view->sharingCount(), std::max(c.acls, 0));
        EXPECT_EQ(view->revisionsCount(), c.revisions);
        EXPECT_EQ(view->sharingHeaderRect(), QRectF(0, 2, kWidth, 24));
        EXPECT_EQ(view->revisionsHeaderRect(), QRectF(0, c.revisionsHeaderY, kWidth, 24));
        EXPECT_EQ(view->height(), c.height);
        EXPECT_EQ(view->width(), kWidth);
        for (int i = 0; i < view->sharingCount(); ++i) {
            // 26 is the top margin of 2 plus the header of 24; rows of 32 follow without gaps, so
            // the second begins at 58.
            EXPECT_EQ(view->rectOfSharingItemAtIndex(i), QRectF(0, 26 + i * 32, kWidth, 32));
        }
        for (int i = 0; i < view->revisionsCount(); ++i) {
            EXPECT_EQ(view->rectOfRevisionItemAtIndex(i), QRectF(0, c.revisionsHeaderY + 24 + i * 32, kWidth, 32));
        }
        // For a QRectF bottom() is exactly y + height, so the bottom margin of 4 adds up without
        // the one-off that QRect has.
        EXPECT_EQ(view->revisionsRect().bottom() + 4, c.height);
    }
}

TEST_F(DocSidebarViewTest, ANewSelectionDropsTheOldRowsAtOnce)
{
    // The two documents have different numbers of people and revisions, so rows left over from the
    // first cannot pass for those of the second.
    const QGDocProxyPtr first = document(QStringLiteral("file:a"), 2, 2);
    select({first});
    ASSERT_EQ(view->revisionsCount(), 2);
    const QGDocProxyPtr second = document(QStringLiteral("file:b"), 1, 1);
    QSignalSpy changed(view.get(), &QGDocSidebarView::selectedDocumentsChanged);
    view->setSelectedDocuments({second});
    EXPECT_EQ(changed.count(), 1);
    // Checked before the event loop runs again: the old rows must go within the call, not with the
    // later layout, or a click in between could reach a row of the previous document.
    EXPECT_EQ(view->sharingCount(), 0);
    EXPECT_EQ(view->revisionsCount(), 0);
    // With the first document shown, y = 40 fell in its first people row, 26 to 58.
    EXPECT_TRUE(view->itemUnderPoint(QPointF(20, 40)).isNull());
    ASSERT_TRUE(waitForLayout(*view, [&] { return view->revisionsCount() == 1; }));
    EXPECT_EQ(view->sharingCount(), 1);

    // The shown document's own lists are followed; the old one's no longer.
    second->setAclFeed(aclFeed(3));
    EXPECT_TRUE(waitForLayout(*view, [&] { return view->sharingCount() == 3; }));
    writeFile(second->localPath(), "newer");
    ASSERT_TRUE(second->makeRevisionByCurrentUser(false));
    EXPECT_TRUE(waitForLayout(*view, [&] { return view->revisionsCount() == 2; }));
    // The spy is created after the last awaited layout, so any signal it records comes from the
    // change to the deselected document.
    QSignalSpy layouts(view.get(), &QGDocSidebarView::layoutUpdated);
    first->setAclFeed(aclFeed(5));
    // An absence can't be waited for, so the test lets more than the layout delay go by before it
    // counts.
    ASSERT_TRUE(testwait::waitPast(kPastLayoutDelayMs));
    EXPECT_EQ(layouts.count(), 0);
}

TEST_F(DocSidebarViewTest, RevertIconSquareAndItemsUnderPoints)
{
    // The square is 16 wide, 8 in from the right edge and centred vertically: x = 240 - 8 - 16 =
    // 216 and y = 124 + (32 - 16) / 2 = 132. The second rectangle checks that the row's own offset
    // counts: 10 + 100 - 8 - 16 = 86.
    EXPECT_EQ(QGDocSidebarView::revertIconRectForBoundingRect(QRectF(0, 124, 240, 32)), QRectF(216, 132, 16, 16));
    EXPECT_EQ(QGDocSidebarView::revertIconRectForBoundingRect(QRectF(10, 0, 100, 20)), QRectF(86, 2, 16, 16));

    const QGDocProxyPtr proxy = document(QStringLiteral("file:h"), 2, 2);
    select({proxy});
    const QList<QGDataDocRevisionPtr> revisions = proxy->createdRevisions();
    ASSERT_EQ(revisions.size(), 2);
    EXPECT_EQ(view->itemUnderPoint(QPointF(50, 30)).acl, std::dynamic_pointer_cast<GDataEntryACL>(proxy->acls().at(0)));
    // The second people row covers 58 to 90, so 89 probes its last pixel.
    EXPECT_EQ(view->itemUnderPoint(QPointF(50, 89)).acl, std::dynamic_pointer_cast<GDataEntryACL>(proxy->acls().at(1)));
    EXPECT_EQ(view->itemUnderPoint(view->rectOfRevisionItemAtIndex(1).center()).revision, revisions.at(1));
    // These points are in the people header, in the revisions header and in the gap between the
    // last person at 90 and the next header at 100.
    for (const QPointF &outside : {QPointF(50, 10), view->revisionsHeaderRect().center(), QPointF(50, 95)}) {
        EXPECT_TRUE(view->itemUnderPoint(outside).isNull()) << outside.y();
    }
}

TEST_F(DocSidebarViewTest, TheRevisionUnderTheMouseIsHighlighted)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("file:p"), 0, 2);
    select({proxy});
    const QRectF hoveredRow = view->rectOfRevisionItemAtIndex(0);
    const QRectF otherRow = view->rectOfRevisionItemAtIndex(1);
    // Just left of the inset row, inside the fill that grows it by 2.
    const QPointF hoveredProbe(5, hoveredRow.center().y());
    const QPointF otherProbe(5, otherRow.center().y());

    const QImage before = view->grab().toImage();
    // Hover state is set on the view directly, so the picture does not depend on where the real
    // cursor is.
    view->setMouseInside(true);
    view->setMouseLocation(hoveredRow.center());
    const QImage after = view->grab().toImage();

    const QColor fill = pixelAt(after, hoveredProbe);
    const QColor background = pixelAt(before, hoveredProbe);
    // Compares channels instead of an exact colour: the fill must be clearly blue, whatever its
    // precise shade.
    EXPECT_GT(fill.blue() - fill.red(), 40) << fill.name().toStdString();
    EXPECT_NE(fill, background);
    EXPECT_EQ(pixelAt(after, otherProbe), pixelAt(before, otherProbe));
    // Ties the unhovered row to the plain background, so the highlight is shown to stay within its
    // own row.
    EXPECT_EQ(pixelAt(after, otherProbe), background);

    // The date and the name turn white on the blue.
    bool whiteText = false;
    // The offsets skip the inset and the picture at the left of the row: 6 + 28 + 4 puts the
    // probed text area at x = 38.
    const QRectF textArea = QRectF(hoveredRow.x() + 6 + 28 + 4, hoveredRow.y() + 2, 60, 24);
    for (int y = int(textArea.top()); y < int(textArea.bottom()); ++y) {
        // One nearly white pixel is enough, since antialiased glyphs have few fully white ones and
        // their positions depend on the font.
        for (int x = int(textArea.left()); x < int(textArea.right()); ++x)
            whiteText = whiteText || pixelAt(after, QPointF(x, y)).lightness() > 235;
    }
    EXPECT_TRUE(whiteText);
}

TEST_F(DocSidebarViewTest, OnlyARestorableRevisionShowsItsRevertIcon)
{
    // The revert icon's square is the only part of the row that differs.
    const auto iconDiffers = [this](bool editable) {
        const QGDocProxyPtr proxy = document(editable ? QStringLiteral("file:e") : QStringLiteral("file:r"), 0, 1, editable);
        select({proxy});
        const QRectF row = view->rectOfRevisionItemAtIndex(0);
        const QRectF icon = QGDocSidebarView::revertIconRectForBoundingRect(row);
        view->setMouseInside(true);
        // The mouse is on the row but away from the square, so the row is filled while the icon is
        // drawn in its unmarked state.
        view->setMouseLocation(QPointF(row.left() + 60, row.center().y()));
        const QImage image = view->grab().toImage();
        const QColor fillColor = pixelAt(image, QPointF(5, row.center().y()));
        for (int y = int(icon.top()); y < int(icon.bottom()); ++y) {
            for (int x = int(icon.left()); x < int(icon.right()); ++x) {
                // Inside the square a missing icon leaves plain fill, so a single pixel of another
                // colour proves that something was drawn there.
                if (pixelAt(image, QPointF(x, y)) != fillColor)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(iconDiffers(true));
    EXPECT_FALSE(iconDiffers(false));
}

TEST_F(DocSidebarViewTest, AFailedRestoreIsPostedForTheUser)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("file:f"), 0, 1);
    select({proxy});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QGDataDocRevisionPtr revision = proxy->createdRevisions().value(0);
    // Checked before the revision's file is removed, so the click really starts a restore and it
    // is the copying that fails.
    ASSERT_TRUE(revision && revision->canRestore());
    // Makes the local file differ from the revision, so the check at the end can tell an untouched
    // file from a restored one.
    writeFile(proxy->localPath(), "edited since");
    ASSERT_TRUE(QFile::remove(revision->localPath()));

    answer = 1;  // "Restore"
    const QPointF icon = QGDocSidebarView::revertIconRectForBoundingRect(view->rectOfRevisionItemAtIndex(0)).center();
    click(icon, icon);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).title, QStringLiteral("Restore this revision?"));
    EXPECT_EQ(requests.at(0).text, QStringLiteral("The document will be restored to this version for all users that can access it."));
    EXPECT_EQ(requests.at(0).buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Restore")}));
    ASSERT_EQ(manager->posted.size(), 1);
    const RecordingSyncManager::Posted &posted = manager->posted.at(0);
    EXPECT_EQ(posted.level, 1);
    EXPECT_EQ(posted.userInfo.value(QCErrorMessageKey).toString(), QStringLiteral("Restoring from revision failed."));
    EXPECT_EQ(posted.userInfo.value(QCErrorItemKey).value<QGDocProxyPtr>(), proxy);
    EXPECT_FALSE(posted.error.isNull());
    EXPECT_EQ(readFile(proxy->localPath()), "edited since");
    EXPECT_EQ(view->revisionsCount(), 1) << "the list is left as it was";
}

TEST_F(DocSidebarViewTest, ClicksOnRevisionRows)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("file:c"), 1, 2);
    select({proxy});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QGQuickLookController &quickLook = QGQuickLookController::sharedQuickLookController();
    const QRectF first = view->rectOfRevisionItemAtIndex(0);
    const QRectF second = view->rectOfRevisionItemAtIndex(1);
    // Both kinds of target are needed below: the icon's centre for the revert square, and x = 60
    // for the rest of the row.
    const QPointF firstIcon = QGDocSidebarView::revertIconRectForBoundingRect(first).center();

    // Pressed on one row and released on another (or on the people list): nothing.
    click(QPointF(60, first.center().y()), QPointF(60, second.center().y()));
    click(firstIcon, QGDocSidebarView::revertIconRectForBoundingRect(second).center());
    click(view->rectOfSharingItemAtIndex(0).center(), view->rectOfSharingItemAtIndex(0).center());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(quickLook.numberOfPreviewItems(), 0);
    EXPECT_FALSE(quickLook.isPreviewPanelVisible());

    // The revert square asks first; "Cancel" (the default) leaves the copy as it is.
    const QByteArray current = readFile(proxy->localPath());
    click(firstIcon, firstIcon);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(readFile(proxy->localPath()), current);
    EXPECT_TRUE(manager->posted.isEmpty());
    EXPECT_EQ(quickLook.numberOfPreviewItems(), 0);

    // Elsewhere on the row: the revision in Quick Look.
    click(QPointF(60, second.center().y()), QPointF(70, second.center().y()));
    // Still the one alert from the revert square: this click went to Quick Look without asking.
    EXPECT_EQ(requests.size(), 1);
    const QGDataDocRevisionPtr shown = proxy->createdRevisions().at(1);
    EXPECT_EQ(quickLook.previewItemURL(), QUrl::fromLocalFile(shown->localPath()));
    EXPECT_TRUE(quickLook.isPreviewPanelVisible());

    // A revision that cannot be restored has no revert square: Quick Look there too.
    const QGDocProxyPtr readOnly = document(QStringLiteral("file:ro"), 0, 1, false);
    select({readOnly});
    const QRectF row = view->rectOfRevisionItemAtIndex(0);
    const QPointF icon = QGDocSidebarView::revertIconRectForBoundingRect(row).center();
    click(icon, icon);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_EQ(quickLook.previewItemURL(), QUrl::fromLocalFile(readOnly->createdRevisions().at(0)->localPath()));
}

TEST_F(DocSidebarViewTest, SelectingADocumentWithUnreadRevisionsLaysOutOnce)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("file:u"), 1, 2);
    // The next read of the list comes from the file and announces the list.
    proxy->clearRevisionsArray();
    // The spy is in place before the selection, so a second layout caused by the announcement
    // during the read would be counted.
    QSignalSpy layouts(view.get(), &QGDocSidebarView::layoutUpdated);
    view->setSelectedDocuments({proxy});
    ASSERT_TRUE(spinUntil([&] { return layouts.count() >= 1; }));
    EXPECT_EQ(view->revisionsCount(), 2);
    ASSERT_TRUE(testwait::waitPast(kPastLayoutDelayMs));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(DelayedPerform::pending(view.get()), 0);
}

TEST_F(DocSidebarViewTest, HoverRepaintsOnlyTheRowsThatChange)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("file:m"), 2, 3);
    select({proxy});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    PaintRecorder paints(view.get());
    const QRectF first = view->rectOfRevisionItemAtIndex(0);
    const QRectF second = view->rectOfRevisionItemAtIndex(1);

    view->setMouseInside(true);
    view->setMouseLocation(QPointF(40, first.center().y()));
    EXPECT_EQ(view->hoveredRevisionIndex(), 0);
    ASSERT_TRUE(spinUntil([&] { return !paints.regions.isEmpty(); }));
    // Drops the paints of the first hover, so the regions collected next belong to the step
    // between rows alone.
    paints.regions.clear();

    // Moves within the row change nothing drawn; the step to the next row
    // repaints those two rows only (pending updates merge into one paint).
    for (int x = 50; x < 150; x += 20)
        view->setMouseLocation(QPointF(x, first.center().y() + 3));
    view->setMouseLocation(QPointF(60, second.center().y()));
    EXPECT_EQ(view->hoveredRevisionIndex(), 1);
    EXPECT_FALSE(view->mouseInRevertIcon());
    ASSERT_TRUE(spinUntil([&] { return !paints.regions.isEmpty(); }));
    // The changes may arrive as one paint or several, so the regions are united before they are
    // compared.
    QRegion painted;
    for (const QRegion &region : std::as_const(paints.regions))
        painted += region;
    // toAlignedRect rounds outwards to whole pixels, so a row with a fractional edge still covers
    // the pixels it touches.
    const QRegion rows = QRegion(first.toAlignedRect()) + QRegion(second.toAlignedRect());
    EXPECT_TRUE((painted - rows).isEmpty()) << painted.boundingRect().y() << " " << painted.boundingRect().height();

    // Into the revert square: that row again, and the icon is marked.
    paints.regions.clear();
    view->setMouseLocation(QGDocSidebarView::revertIconRectForBoundingRect(second).center());
    EXPECT_TRUE(view->mouseInRevertIcon());
    ASSERT_TRUE(spinUntil([&] { return !paints.regions.isEmpty(); }));
    painted = QRegion();
    for (const QRegion &region : std::as_const(paints.regions))
        painted += region;
    EXPECT_TRUE((painted - QRegion(second.toAlignedRect())).isEmpty());

    view->setMouseInside(false);
    // -1 means no row: leaving the view clears the hover even though the last mouse location was
    // inside a row.
    EXPECT_EQ(view->hoveredRevisionIndex(), -1);
}

TEST_F(DocSidebarViewTest, AfterAScrollTheHoverFollowsTheRowUnderTheMouse)
{
    QScrollArea area;
    auto *sidebar = new QGDocSidebarView;
    showInScrollArea(area, sidebar, document(QStringLiteral("file:w"), 0, 6), 6);
    ASSERT_FALSE(HasFatalFailure());
    // The scroll range grows once the area has taken over the new height; until then setValue
    // would be cut off at the smaller maximum.
    ASSERT_TRUE(spinUntil([&] { return area.verticalScrollBar()->maximum() > 2 * int(QGDocSidebarView::RowHeight); }));

    const QPointF point(60, sidebar->rectOfRevisionItemAtIndex(1).center().y());
    // The platform moves the mouse there and reports it.
    QCursor::setPos(sidebar->mapToGlobal(point.toPoint()));
    // Waits for the location too, so the platform's move has arrived before the scroll and cannot
    // be what changes the row afterwards.
    ASSERT_TRUE(spinUntil([&] { return sidebar->hoveredRevisionIndex() == 1 && sidebar->mouseLocation() == point; }));

    // Two rows further down the content, the mouse staying where it is.
    area.verticalScrollBar()->setValue(2 * int(QGDocSidebarView::RowHeight));
    // The mouse starts at y = 108 in the content, in row 1. After scrolling by 64 the same spot is
    // at 172, and (172 - 60) / 32 lands in row 3, although no mouse move was sent.
    EXPECT_TRUE(spinUntil([&] { return sidebar->hoveredRevisionIndex() == 3; })) << sidebar->hoveredRevisionIndex();
}

TEST_F(DocSidebarViewTest, ABurstOfContactPicturesLaysOutOnce)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("file:i"), 2, 1);
    select({proxy});
    QSignalSpy layouts(view.get(), &QGDocSidebarView::layoutUpdated);
    // A plain QObject serves as the sender, so the view is expected to lay out for these
    // notifications whoever posts them.
    QObject contact;
    for (int i = 0; i < 5; ++i) {
        NotificationCenter::defaultCenter().post(QGDataEntryContactBaseProxyIconChangedNotificationName, &contact);
        NotificationCenter::defaultCenter().post(QGDataEntryContactBaseProxyIconDownloadedNotificationName, &contact);
    }
    // No event loop has run since the ten posts, so a layout counted here would have been made
    // directly in a notification handler.
    EXPECT_EQ(layouts.count(), 0) << "not within the burst";
    ASSERT_TRUE(spinUntil([&] { return layouts.count() >= 1; }));
    ASSERT_TRUE(testwait::waitPast(kPastLayoutDelayMs));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(view->sharingCount(), 2);
}

TEST_F(DocSidebarViewTest, InAScrollAreaTheViewIsAsWideAsItAndAsTallAsItsRows)
{
    QScrollArea area;
    auto *sidebar = new QGDocSidebarView;
    showInScrollArea(area, sidebar, document(QStringLiteral("file:s"), 3, 4), 4);
    ASSERT_FALSE(HasFatalFailure());
    const int height = int(sidebar->revisionsRect().bottom()) + 4;
    EXPECT_EQ(height, 2 + 24 + 96 + 10 + 24 + 128 + 4);
    // The area resizes its widget on its own schedule, which may come after the layout, so the
    // height is awaited rather than read at once.
    ASSERT_TRUE(spinUntil([&] { return sidebar->height() == height; }));
    EXPECT_EQ(sidebar->width(), area.viewport()->width());
    EXPECT_EQ(sidebar->rectOfRevisionItemAtIndex(0).width(), area.viewport()->width());
    // Taller than the area: it scrolls.
    EXPECT_GT(area.verticalScrollBar()->maximum(), 0);

    // Fewer rows: shorter again.
    sidebar->setSelectedDocuments({});
    // Without a document the two headers and the margins remain: 2 + 24 + 10 + 24 + 4 = 64.
    ASSERT_TRUE(waitForLayout(*sidebar, [&] { return sidebar->height() == 64; }));
    EXPECT_EQ(sidebar->width(), area.viewport()->width());
}

// With the local document service: a revision put back reaches the service.
class DocSidebarRestoreTest : public ConsoleFixture {};

TEST_F(DocSidebarRestoreTest, RestoringARevisionPutsItBackOnTheService)
{
    // Added before signing in, so that the file is already in the account when the console first
    // reads it.
    const QString id = server.addFile(email, QStringLiteral("plan.txt"), QStringLiteral("text/plain"), "first version");
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    const QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(id);
    ASSERT_TRUE(proxy);
    // The download keeps the first version as a revision.
    ASSERT_TRUE(spinUntil([&] { return proxy->isLocal() && proxy->createdRevisionsCount() >= 1; })) << "not downloaded";
    // The pointer is kept rather than a row number, because the edit below may add revisions and
    // move this one.
    const QGDataDocRevisionPtr firstVersion = proxy->createdRevisions().last();

    // An edit made here goes to the service.
    {
        // The inner scope closes the file, which flushes the new text to disk before the wait for
        // the upload begins.
        QFile file(proxy->localPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("second version");
    }
    // Looks the item up afresh on each call, so the waits see the service's current content.
    const auto serverBytes = [&] { return server.item(email, id)->content.inlineBytes; };
    ASSERT_TRUE(spinUntil([&] { return serverBytes() == "second version"; }, 60000)) << "the edit was not uploaded";

    QGDocSidebarView view;
    view.resize(kWidth, view.height());
    view.setSelectedDocuments({proxy});
    ASSERT_TRUE(waitForLayout(view, [&] { return view.revisionsCount() >= 1; }));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Rows follow the order of createdRevisions(), so the index in that list is also the row to
    // click.
    const int index = int(proxy->createdRevisions().indexOf(firstVersion));
    ASSERT_GE(index, 0);
    const QPointF icon = QGDocSidebarView::revertIconRectForBoundingRect(view.rectOfRevisionItemAtIndex(index)).center();

    // "Cancel": nothing changes here or there.
    requests.clear();
    answer = [](const QCModalRequest &) { return pressed(0); };
    QTest::mouseClick(&view, Qt::LeftButton, {}, icon.toPoint());
    ASSERT_EQ(alertTitles(), QStringList{QStringLiteral("Restore this revision?")});
    QFile local(proxy->localPath());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), "second version");
    // Closed here because the same QFile is opened again after the restore, and opening an open
    // file fails.
    local.close();

    // "Restore": the first version is back here and then on the service.
    answer = [](const QCModalRequest &) { return pressed(1); };
    QTest::mouseClick(&view, Qt::LeftButton, {}, icon.toPoint());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    // Read straight after the click: the responder answers at once, so the local copy must be back
    // when the mouse release returns. The upload follows later and is waited for.
    EXPECT_EQ(local.readAll(), "first version");
    EXPECT_TRUE(spinUntil([&] { return serverBytes() == "first version"; }, 60000)) << serverBytes().toStdString();
    EXPECT_EQ(serverBytes(), "first version");
}

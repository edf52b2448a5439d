// Quick Look: which items are offered, what the preview window shows of
// images, text and PDF files, the revision's title, and the files handed to
// the desktop instead.
#include "LocalDocumentFixture.h"

#include "app/QGQuickLookController.h"
#include "app/QGQuickLookPanel.h"
#include "app/QGRevisionDateFormatter.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/Workspace.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QPdfWriter>
#include <QTest>

namespace {

// Encodes a picture of one plain colour in memory, so the tests need no image files of their own.
QByteArray pngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name whose suffix could tell it.
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes a PDF with the given number of pages into memory, each with a line of text.
QByteArray pdfBytes(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The painter starts on a first page that already exists, so a new page is started only
        // from the second round on. With 3 pages, newPage() runs twice; calling it each time would
        // give 4.
        if (page > 0)
            writer.newPage();
        painter.drawText(QPointF(100, 100), QStringLiteral("Page %1").arg(page + 1));
    }
    // Ending the painter completes the PDF, so it has to happen before the bytes are returned.
    // Left to the destructors, the end of the file could be written after the result was taken.
    painter.end();
    return bytes;
}

// The cast gives null when there is no panel or it is of another class, which is why several tests
// assert on the result before using it.
QGQuickLookPanel *panel()
{
    return qobject_cast<QGQuickLookPanel *>(QGQuickLookController::sharedQuickLookController().previewPanel());
}

} // namespace

// Replaces the hand-over to the desktop with a list, so a test can tell "shown in the window" from
// "opened elsewhere" without starting an application.
class QuickLookTest : public LocalDocumentFixture {
protected:
    void SetUp() override
    {
        LocalDocumentFixture::SetUp();
        // Each SetUp() installs an opener bound to its own fixture's list. Returning true tells
        // the controller that the file was opened.
        QGQuickLookController::setExternalOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }

    static QGQuickLookController &quickLook() { return QGQuickLookController::sharedQuickLookController(); }

    // The URLs passed to the opener, in order. An empty list means the desktop was not asked for
    // anything.
    QList<QUrl> opened;
};

TEST_F(QuickLookTest, AnItemWithoutItsFileIsNotOffered)
{
    // This document has a local path but was given no bytes. The offer must therefore depend on
    // the file being there and not on the path being known.
    const QGDocProxyPtr remoteOnly = makeFileDocument(QStringLiteral("file:r"), QStringLiteral("notes.txt"), QByteArray());
    ASSERT_FALSE(remoteOnly->localPath().isEmpty());
    const QGDocProxyPtr local = makeFileDocument(QStringLiteral("file:l"), QStringLiteral("plan.txt"), "the plan");
    const QGDataDocRevisionPtr revision = local->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(revision);
    // Both items are accepted while their files exist, so the refusal of the revision further down
    // can only come from removing its file. The answer has to follow the disk and not an earlier
    // result.
    EXPECT_TRUE(quickLook().canShowDocument(local));
    EXPECT_TRUE(quickLook().canShowRevision(revision));
    ASSERT_TRUE(QFile::remove(revision->localPath()));

    EXPECT_FALSE(quickLook().canShowDocument(remoteOnly));
    EXPECT_FALSE(quickLook().canShowRevision(revision));
    EXPECT_FALSE(quickLook().canShowDocument(QGDocProxyPtr()));
    EXPECT_FALSE(quickLook().canShowRevision(QGDataDocRevisionPtr()));

    // Asking to show such items anyway must leave no trace: no preview item, no window, and
    // nothing passed to the desktop.
    quickLook().showDocument(remoteOnly);
    quickLook().showRevision(revision);
    EXPECT_EQ(quickLook().numberOfPreviewItems(), 0);
    EXPECT_FALSE(quickLook().isPreviewPanelVisible());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QuickLookTest, ImagesTextAndPDFShowInTheWindow)
{
    using Content = QGQuickLookPanel::Content;
    // One file for each kind of content the window can show. The picture is made larger than the
    // window, so that scaling can be seen.
    const struct {
        const char *title;
        QByteArray bytes;
        Content content;
    } cases[] = {
        {"photo.png", pngBytes(QSize(2000, 1000)), Content::Image},
        {"notes.txt", "first line\nsecond line\n", Content::Text},
        {"report.pdf", pdfBytes(3), Content::Pdf},
    };
    int n = 0;
    // The window is not closed between rounds, so each case after the first also checks that the
    // title and content of the previous item are replaced.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromUtf8(c.title);
        // The counter gives each document its own resource ID, from file:1 to file:3.
        const QGDocProxyPtr document = makeFileDocument(QStringLiteral("file:%1").arg(++n), title, c.bytes);
        ASSERT_TRUE(quickLook().canShowDocument(document));
        quickLook().showDocument(document);

        EXPECT_EQ(quickLook().numberOfPreviewItems(), 1);
        EXPECT_EQ(quickLook().previewItemURL(), QUrl::fromLocalFile(document->localPath()));
        EXPECT_EQ(quickLook().previewItemTitle(), title);
        ASSERT_NE(panel(), nullptr);
        EXPECT_TRUE(quickLook().isPreviewPanelVisible());
        EXPECT_TRUE(quickLook().isControllingPreviewPanel());
        EXPECT_EQ(panel()->objectName(), QStringLiteral("QuickLookPanel"));
        EXPECT_EQ(panel()->windowTitle(), title);
        EXPECT_FALSE(panel()->isModal());
        EXPECT_EQ(panel()->content(), c.content);
        EXPECT_TRUE(opened.isEmpty());
        if (c.content == Content::Text) {
            EXPECT_EQ(panel()->text(), QStringLiteral("first line\nsecond line\n"));
        }
        if (c.content == Content::Pdf) {
            EXPECT_EQ(panel()->pageCount(), 3);
        }
        if (c.content == Content::Image) {
            // Scaled down into the window, keeping its 2:1 shape.
            EXPECT_EQ(panel()->image().size(), QSize(2000, 1000));
            // image() returns the picture at full size, so the scaled one has to be looked up as
            // the pixmap of a visible label. It may appear only after events have run, hence the
            // waiting.
            QLabel *shown = nullptr;
            ASSERT_TRUE(spinUntil([&] {
                for (QLabel *label : panel()->findChildren<QLabel *>()) {
                    if (label->isVisible() && !label->pixmap().isNull())
                        shown = label;
                }
                return shown != nullptr;
            }));
            // The size is taken in device-independent units, the ones widget sizes use. At a
            // screen ratio of 2, a pixmap of 1600 pixels counts as 800 wide; raw pixels would seem
            // to overflow the label.
            const QSize size = shown->pixmap().deviceIndependentSize().toSize();
            EXPECT_LE(size.width(), shown->width());
            EXPECT_LE(size.height(), shown->height());
            EXPECT_LT(size.width(), 2000);
            // The tolerance allows for rounding to whole units: 500 by 251 gives about 1.992 and
            // passes, while 500 by 253 gives about 1.976 and does not.
            EXPECT_NEAR(double(size.width()) / size.height(), 2.0, 0.02);
        }
    }
    // One window for the process.
    EXPECT_EQ(QApplication::topLevelWidgets().count(QGQuickLookController::sharedQuickLookController().previewPanel()), 1);
}

TEST_F(QuickLookTest, TextShowsItsFirstMegabyteWithBadBytesReplaced)
{
    // 12 bytes: a valid two-byte "é", then two bytes that cannot occur in UTF-8, between plain
    // characters.
    QByteArray bytes = "caf\xc3\xa9 \xff\xfe ok\n";
    const qsizetype head = bytes.size();
    // Adding a whole limit's worth of "x" makes the file 12 bytes longer than the limit. The cut
    // then falls among single-byte characters and cannot split one.
    bytes.append(QByteArray(QGQuickLookPanel::TextLimit, 'x'));
    const QGDocProxyPtr document = makeFileDocument(QStringLiteral("file:big"), QStringLiteral("log.txt"), bytes);
    quickLook().showDocument(document);
    ASSERT_NE(panel(), nullptr);
    ASSERT_EQ(panel()->content(), QGQuickLookPanel::Content::Text);
    // The 12 leading bytes read as 11 characters, since "é" takes two bytes and each bad byte
    // becomes one replacement character. The rest is one to one, so the text has one character
    // fewer than the limit has bytes.
    const QString text = panel()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("caf\u00e9 \ufffd\ufffd ok\n"))) << text.left(20).toStdString();
    // The two bad bytes became one character each; the rest stops at the limit.
    EXPECT_EQ(text.size(), QGQuickLookPanel::TextLimit - 1 - 2 + 2);
    EXPECT_LT(text.size(), bytes.size() - head + 20);
}

TEST_F(QuickLookTest, ARevisionIsTitledWithItsDocumentDateAndEditor)
{
    const QGDocProxyPtr document = makeFileDocument(QStringLiteral("file:t"), QStringLiteral("minutes.txt"), "agenda");
    const QGDataDocRevisionPtr revision = document->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(revision);
    // The title below spells out this very time, so it is checked first. Otherwise a different
    // clock in the fixture would look like a formatting error.
    ASSERT_EQ(revision->updatedDate(), QDateTime(QDate(2026, 12, 3), QTime(16, 5), Qt::LocalTime));
    // There are two blanks after "Edited": one separates the words and the other pads the
    // one-digit day to two places. 16:05 reads as 04:05 PM.
    const QString title = QStringLiteral("minutes.txt (Edited  3 Dec 26, 04:05 PM by Editor)");
    EXPECT_EQ(QGQuickLookController::revisionTitle(revision), title);

    quickLook().showRevision(revision);
    EXPECT_EQ(quickLook().previewItemTitle(), title);
    EXPECT_EQ(quickLook().previewItemURL(), QUrl::fromLocalFile(revision->localPath()));
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->windowTitle(), title);
    EXPECT_EQ(panel()->text(), QStringLiteral("agenda"));
}

TEST_F(QuickLookTest, RevisionDatesReadAsTheCalendarFormat)
{
    // The rows cover the edges of the format: one-digit days padded with a blank, years cut to two
    // digits with their zero kept, and the 12-hour clock, where 00:07 is 12:07 AM and noon is
    // 12:00 PM. An invalid date gives an empty text.
    const struct {
        QDateTime date;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 3), QTime(16, 5), Qt::LocalTime), " 3 Dec 26, 04:05 PM"},
        {QDateTime(QDate(2009, 1, 25), QTime(0, 7), Qt::LocalTime), "25 Jan 09, 12:07 AM"},
        {QDateTime(QDate(2010, 7, 4), QTime(12, 0), Qt::LocalTime), " 4 Jul 10, 12:00 PM"},
        {QDateTime(QDate(2000, 5, 31), QTime(11, 59), Qt::LocalTime), "31 May 00, 11:59 AM"},
        {QDateTime(), ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QGRevisionDateFormatter::stringFromDate(c.date), QString::fromUtf8(c.text));
    }
    // A date given in another zone reads in local time.
    const QDateTime utc = QDateTime(QDate(2026, 12, 3), QTime(16, 5), Qt::LocalTime).toUTC();
    EXPECT_EQ(QGRevisionDateFormatter::stringFromDate(utc), QStringLiteral(" 3 Dec 26, 04:05 PM"));
}

TEST_F(QuickLookTest, NoRevisionClearsTheItemAndLeavesTheWindowClosed)
{
    const QGDocProxyPtr document = makeFileDocument(QStringLiteral("file:n"), QStringLiteral("a.txt"), "a");
    // With no window open, a null revision is accepted but must not open one.
    quickLook().showRevision(QGDataDocRevisionPtr());
    EXPECT_EQ(quickLook().numberOfPreviewItems(), 0);
    EXPECT_FALSE(quickLook().isPreviewPanelVisible());

    quickLook().showDocument(document);
    ASSERT_TRUE(quickLook().isPreviewPanelVisible());
    // Closes the window itself, not through the controller, which must then report that it is
    // neither visible nor under its control.
    panel()->close();
    EXPECT_FALSE(quickLook().isPreviewPanelVisible());
    EXPECT_FALSE(quickLook().isControllingPreviewPanel());
    // The document shown before the window was closed must not linger as the item: count, URL and
    // title are all cleared, and the window is not brought back.
    quickLook().showRevision(QGDataDocRevisionPtr());
    EXPECT_EQ(quickLook().numberOfPreviewItems(), 0);
    EXPECT_TRUE(quickLook().previewItemURL().isEmpty());
    EXPECT_TRUE(quickLook().previewItemTitle().isEmpty());
    EXPECT_FALSE(quickLook().isPreviewPanelVisible());

    // An open window that follows the selection stays open, empty, for the next item.
    quickLook().showDocument(document);
    // The same kind of null item as above, but with the window open. Here only the content and the
    // item go.
    quickLook().showDocument(QGDocProxyPtr());
    EXPECT_TRUE(quickLook().isPreviewPanelVisible());
    EXPECT_EQ(panel()->content(), QGQuickLookPanel::Content::None);
    EXPECT_EQ(quickLook().numberOfPreviewItems(), 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QuickLookTest, OtherFilesGoToTheDesktopAndShowNoWindow)
{
    // The length is given because the data starts with a zero byte; read as a C string it would be
    // empty.
    const QGDocProxyPtr binary = makeFileDocument(QStringLiteral("file:b"), QStringLiteral("data.bin"), QByteArray("\x00\x01\x02\xff\x00", 5));
    // The name promises a picture but the bytes are none, so the suffix alone cannot decide what
    // the window shows.
    const QGDocProxyPtr broken = makeFileDocument(QStringLiteral("file:p"), QStringLiteral("broken.png"), "not a picture at all");
    const QGDocProxyPtr text = makeFileDocument(QStringLiteral("file:t"), QStringLiteral("read.txt"), "readable");
    for (const QGDocProxyPtr &document : {binary, broken}) {
        SCOPED_TRACE(document->name().toStdString());
        // Cleared for each document, so the comparison below proves exactly one hand-over, of this
        // document's file.
        opened.clear();
        quickLook().showDocument(document);
        EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(document->localPath())});
        EXPECT_FALSE(quickLook().isPreviewPanelVisible());
        // The file still counts as the current preview item, although no window shows it.
        EXPECT_EQ(quickLook().numberOfPreviewItems(), 1);
    }

    // While the window is open and follows the selection, such a file is only
    // named there: moving through the list launches nothing.
    opened.clear();
    quickLook().showDocument(text);
    ASSERT_TRUE(quickLook().isPreviewPanelVisible());
    // The same file that was handed over in the loop above. The difference is the open window,
    // which now takes the file's name as its title and shows no content.
    quickLook().showDocument(binary);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(quickLook().isPreviewPanelVisible());
    EXPECT_EQ(panel()->content(), QGQuickLookPanel::Content::None);
    EXPECT_EQ(panel()->windowTitle(), QStringLiteral("data.bin"));
}

TEST_F(QuickLookTest, FollowingTheSelectionLeavesTheKeyboardWhereItIs)
{
    const QGDocProxyPtr first = makeFileDocument(QStringLiteral("file:k1"), QStringLiteral("one.txt"), "one");
    const QGDocProxyPtr second = makeFileDocument(QStringLiteral("file:k2"), QStringLiteral("two.txt"), "two");
    // Stands in for the document table in the console's window.
    QWidget window;
    // The window owns the line edit and deletes it when it goes out of scope at the end of the
    // test.
    auto *table = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    quickLook().showDocument(first);
    ASSERT_NE(panel(), nullptr);
    // Shown and on screen: whatever its showing does to the focus is done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel()));
    // The first attribute lets the window appear without becoming the active one. With the second
    // off, the preview does not count among the windows whose closing ends the application.
    EXPECT_TRUE(panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(panel()->testAttribute(Qt::WA_QuitOnClose));
    // Activation is carried out by the window system some time after the call, so the test waits
    // until the focus has really arrived. Otherwise the check at the end could fail for the wrong
    // reason.
    window.activateWindow();
    table->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == table; }));

    quickLook().showDocument(second);
    // What the change queued (an activation included) has been handled.
    ASSERT_TRUE(testwait::waitThroughPosted());
    // Focus and active window are both checked after the item changed, and the text below confirms
    // that the change did take place.
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(panel()->text(), QStringLiteral("two"));
    EXPECT_TRUE(quickLook().isPreviewPanelVisible());
}

TEST_F(QuickLookTest, ARevisionTheWindowCannotShowOpensAsAReadOnlyCopy)
{
    QStringList workspaceOpened;
    // Records only the paths that are to be opened. Other actions are answered with success as
    // well but leave no entry.
    Workspace::setHandler([&](Workspace::Action action, const QString &path) {
        if (action == Workspace::Action::Open)
            workspaceOpened.append(path);
        return true;
    });
    const QGDocProxyPtr document = makeFileDocument(QStringLiteral("file:rv"), QStringLiteral("data.bin"), QByteArray("\x00\x01\xff", 3));
    const QGDataDocRevisionPtr revision = document->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(revision);
    // Taken before the revision is shown, so the copy can be compared with the file it came from.
    const QString kept = revision->localPath();

    quickLook().showRevision(revision);
    EXPECT_FALSE(quickLook().isPreviewPanelVisible());
    // The kept file reaches no application; a read-only copy elsewhere does.
    EXPECT_TRUE(opened.isEmpty());
    // Fatal, because the next line reads the first element of the list.
    ASSERT_EQ(workspaceOpened.size(), 1);
    const QString copy = workspaceOpened.at(0);
    // Canonical paths have symbolic links resolved, so a mere link to the kept file would be found
    // out here.
    EXPECT_NE(QFileInfo(copy).canonicalFilePath(), QFileInfo(kept).canonicalFilePath());
    // Masks the write bits for owner, group and others and expects none of them to be set.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    EXPECT_EQ(readFile(copy), readFile(kept));
    // File permissions belong to the file and not to its name, so a hard link in place of a real
    // copy would have lost this bit as well.
    EXPECT_TRUE(QFileInfo(kept).permissions() & QFile::WriteOwner) << "the kept file itself is left as it was";
}

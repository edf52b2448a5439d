// What the document views show of a document: the status text and sortable
// status, the name, icon name, size, cache format, dates, people and folders.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace {

using EntryFactory = std::function<GDataEntryDocBasePtr()>;

// A new entry of the kind, with a self link (so it can be a folder of others).
template <class Kind> GDataEntryDocBasePtr entryOf(const QString &resourceID, const QString &title)
{
    // The address is the plain prefix with the resource ID appended, without percent escaping:
    // "folder:drafts" ends in "full/folder:drafts". A folder whose address must be escaped can't
    // be made here; the folder names test builds that one by hand.
    GDataEntryDocBasePtr entry = Kind::documentEntry();
    entry->setResourceID(resourceID);
    entry->setTitleWithString(title);
    entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"),
                             QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/") + resourceID));
    return entry;
}

// Gives a factory rather than an entry, so each case gets a fresh entry when its turn comes. All
// entries share the resource ID "entry:x", so a loop over cases has to remove one proxy before it
// adds the next.
template <class Kind> EntryFactory kind(const char *title = "Doc")
{
    // The lambda keeps only the pointer to the title, so the characters must outlive the factory.
    // The string literals passed in the tables do.
    return [title] { return entryOf<Kind>(QStringLiteral("entry:x"), QString::fromUtf8(title)); };
}

// An entry of no kind the system knows.
EntryFactory unknownKind()
{
    // Builds the base class directly, so no subclass contributes a kind. It gets no self link
    // either, unlike the entries of entryOf, and so is no use as a parent folder.
    return [] {
        auto entry = std::make_shared<GDataEntryDocBase>();
        entry->setResourceID(QStringLiteral("entry:x"));
        entry->setTitleWithString(QStringLiteral("Thing"));
        return entry;
    };
}

// The tests work on the one shared data layer, so a proxy added by one case is still there for the
// next unless it is removed. Loops that reuse a resource ID therefore end each round with
// removeDocProxyWithResourceID.
class DisplayValuesTest : public ::testing::Test {
protected:
    void SetUp() override { QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); }); }
    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    // Status and progress as the sync engine leaves them, without the transfer lists' side effects.
    static void setTransfer(const QGDocProxyPtr &proxy, int status, double progress)
    {
        // Status and progress are set as two separate changes, and each sends its own
        // announcements. The announcement test below counts on this.
        proxy->setProperty(status, QStringLiteral("transferStatus"));
        proxy->setProperty(progress, QStringLiteral("transferProgress"));
    }
    // Puts a file of exactly the given size where the proxy expects its local copy; only the
    // length matters, not the content. The ASSERT macros return from this helper alone, so a
    // caller has to check for itself that the copy is there.
    static void writeLocalFile(const QGDocProxyPtr &proxy, qint64 bytes)
    {
        ASSERT_FALSE(proxy->localPath().isEmpty());
        // Opening a file for writing does not create missing folders, so the path has to exist
        // first.
        QDir().mkpath(QFileInfo(proxy->localPath()).absolutePath());
        QFile file(proxy->localPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The data is complete on disk once the QFile goes out of scope and closes, which is
        // before the caller asks for the size.
        file.write(QByteArray(bytes, 'x'));
    }
};

TEST_F(DisplayValuesTest, StatusTextAndSortableStatusByTransferStatusAndKind)
{
    // NaN compares false with everything, so a progress limited only by "less than 0" and "greater
    // than 1" checks would slip through. The table expects it to count as no progress.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        EntryFactory entry;
        // As the cases use them: 0 not synced, 1 to be synced, 2 local, 3 downloading, 4 queued
        // for download, 5 download error, 6 uploaded, 7 uploading, 8 queued for upload, 9 upload
        // error. 10 stands for a value outside the known range.
        int status;
        double progress;
        QString text; // null: no text
        // The status number, plus the progress as a fraction for running transfers (3 and 7) only.
        // A queued download with progress 0.5 stays at 4, and a local document with progress 1
        // stays at 2.
        double smartStatus;
    };
    // Percentages are cut, not rounded: 0.999 gives 99%, so 100% appears only at the end. The
    // fraction has to stay below 1: a download at 0.25 sorts as 3.25, but one at 1.0 or 1.7 sorts
    // as 3, since 4 would place it among the queued ones. Kind decides the text only for the
    // resting states 0 to 2; from 3 on the transfer does.
    const QList<Case> cases = {
        {"text document, not synced", kind<GDataEntryStandardDoc>(), 0, 0, QStringLiteral("Google Document"), 0},
        {"text document, to be synced", kind<GDataEntryStandardDoc>(), 1, 0, QStringLiteral("Google Document"), 1},
        {"text document, local", kind<GDataEntryStandardDoc>(), 2, 1, QStringLiteral("Google Document"), 2},
        {"presentation, not synced", kind<GDataEntryPresentationDoc>(), 0, 0, QStringLiteral("Google Presentation"), 0},
        {"presentation, local", kind<GDataEntryPresentationDoc>(), 2, 1, QStringLiteral("Google Presentation"), 2},
        {"spreadsheet, to be synced", kind<GDataEntrySpreadsheetDoc>(), 1, 0, QStringLiteral("Google Spreadsheet"), 1},
        {"spreadsheet, local", kind<GDataEntrySpreadsheetDoc>(), 2, 1, QStringLiteral("Google Spreadsheet"), 2},
        {"PDF, not synced", kind<GDataEntryPDFDoc>(), 0, 0, QString(), 0},
        {"PDF, to be synced", kind<GDataEntryPDFDoc>(), 1, 0, QString(), 1},
        {"PDF, local", kind<GDataEntryPDFDoc>(), 2, 1, QStringLiteral("Synced"), 2},
        {"folder, not synced", kind<GDataEntryFolderDoc>(), 0, 0, QStringLiteral("Folder"), 0},
        {"folder, local", kind<GDataEntryFolderDoc>(), 2, 0, QStringLiteral("Synced"), 2},
        {"uploaded file, not synced", kind<GDataEntryFileDoc>(), 0, 0, QString(), 0},
        {"uploaded file, to be synced", kind<GDataEntryFileDoc>(), 1, 0, QString(), 1},
        {"uploaded file, local", kind<GDataEntryFileDoc>(), 2, 1, QStringLiteral("Synced"), 2},
        {"unknown kind, not synced", unknownKind(), 0, 0, QStringLiteral("Available Online"), 0},
        {"unknown kind, local", unknownKind(), 2, 1, QStringLiteral("Synced"), 2},
        {"download a quarter done", kind<GDataEntryFileDoc>(), 3, 0.25, QStringLiteral("25% downloaded"), 3.25},
        {"download almost done", kind<GDataEntryStandardDoc>(), 3, 0.999, QStringLiteral("99% downloaded"), 3.999},
        // 0.29 times 100 is 28.999... in binary: still 29 per cent.
        {"download at 29 per cent", kind<GDataEntryFileDoc>(), 3, 0.29, QStringLiteral("29% downloaded"), 3.29},
        {"download complete", kind<GDataEntryFileDoc>(), 3, 1.0, QStringLiteral("100% downloaded"), 3},
        {"download not started", kind<GDataEntryFileDoc>(), 3, 0.0, QStringLiteral("0% downloaded"), 3},
        {"download with a broken progress", kind<GDataEntryFileDoc>(), 3, nan, QStringLiteral("0% downloaded"), 3},
        {"download past its end", kind<GDataEntryFileDoc>(), 3, 1.7, QStringLiteral("100% downloaded"), 3},
        {"queued for download", kind<GDataEntryFileDoc>(), 4, 0.5, QStringLiteral("Queued for download"), 4},
        {"download error", kind<GDataEntryFileDoc>(), 5, 0.5, QStringLiteral("Download error"), 5},
        {"uploaded", kind<GDataEntryStandardDoc>(), 6, 1, QStringLiteral("Synced"), 6},
        {"upload half done", kind<GDataEntryFileDoc>(), 7, 0.5, QStringLiteral("50% uploaded"), 7.5},
        {"upload almost done", kind<GDataEntryFileDoc>(), 7, 0.999, QStringLiteral("99% uploaded"), 7.999},
        {"queued for upload", kind<GDataEntryFileDoc>(), 8, 0, QStringLiteral("Queued for upload"), 8},
        {"upload error", kind<GDataEntryFileDoc>(), 9, 0, QStringLiteral("Upload error"), 9},
        {"unknown status", kind<GDataEntryStandardDoc>(), 10, 0, QString(), 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QGDocProxyPtr proxy = addDocumentProxy(c.entry());
        setTransfer(proxy, c.status, c.progress);
        const QString text = proxy->syncStatusString();
        EXPECT_EQ(text, c.text);
        // QString compares a null and an empty string as equal, so the check above can't tell "no
        // text" from an empty text. This one can.
        EXPECT_EQ(text.isNull(), c.text.isNull());
        // Adding a fraction to the status may differ from the literal in the last binary digits,
        // as with 3 + 0.29 and 3.29, so the comparison allows for rounding.
        EXPECT_DOUBLE_EQ(proxy->smartSyncStatus(), c.smartStatus);
        // The next case uses the same resource ID with another kind, so this proxy must leave the
        // shared data layer first.
        dataLayer().removeDocProxyWithResourceID(proxy->resourceID());
    }
}

TEST_F(DisplayValuesTest, ProgressAndStatusAnnounceTheStatusText)
{
    // The proxy is complete before the connection is made, so announcements from its creation
    // don't enter the counts.
    const QGDocProxyPtr proxy = addDocumentProxy(entryOf<GDataEntryFileDoc>(QStringLiteral("file:a"), QStringLiteral("a.bin")));
    // Declared before the context object and so destroyed after it: the connection is gone before
    // the list that the lambda refers to.
    QStringList keys;
    QObject context; // the connection ends with the test
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::valueChanged, &context, [&keys](const QString &key) { keys << key; });
    setTransfer(proxy, 3, 0.5);
    // Two, because the status text and the sortable status depend on both properties: one
    // announcement for the status, one for the progress.
    EXPECT_EQ(keys.count(QStringLiteral("syncStatusString")), 2);
    EXPECT_EQ(keys.count(QStringLiteral("smartSyncStatus")), 2);
    // The size is announced by just one of the two changes. A second announcement would make views
    // redraw the size without need.
    EXPECT_EQ(keys.count(QStringLiteral("displaySize")), 1);
}

TEST_F(DisplayValuesTest, DisplayNameDropsTheExtensionOfAllButUploadedFiles)
{
    struct Case {
        EntryFactory entry;
        QString name;
    };
    // Only the part after the last dot goes: "Q1.Q2.xls" becomes "Q1.Q2". What follows the dot
    // need not be a known extension, so "Minutes.2010" loses its year as a text document, and a
    // folder's name is cut as well. An uploaded file keeps its full name, as the extension is part
    // of it.
    const QList<Case> cases = {
        {kind<GDataEntryStandardDoc>("Minutes.2010"), QStringLiteral("Minutes")},
        {kind<GDataEntryFileDoc>("Minutes.2010"), QStringLiteral("Minutes.2010")},
        {kind<GDataEntryPDFDoc>("report.pdf"), QStringLiteral("report")},
        {kind<GDataEntrySpreadsheetDoc>("Q1.Q2.xls"), QStringLiteral("Q1.Q2")},
        {kind<GDataEntryFolderDoc>("Archive.old"), QStringLiteral("Archive")},
        {kind<GDataEntryStandardDoc>("Notes"), QStringLiteral("Notes")},
        // A leading dot or a trailing one starts no extension.
        {kind<GDataEntryStandardDoc>(".profile"), QStringLiteral(".profile")},
        {kind<GDataEntryPresentationDoc>("Draft."), QStringLiteral("Draft.")},
    };
    for (const Case &c : cases) {
        const GDataEntryDocBasePtr entry = c.entry();
        // These cases carry no name of their own, so title and kind identify a failure; two of
        // them share the title "Minutes.2010".
        SCOPED_TRACE(entry->title().toStdString() + " " + entry->kindTerm().toStdString());
        const QGDocProxyPtr proxy = addDocumentProxy(entry);
        EXPECT_EQ(proxy->displayName(), c.name);
        dataLayer().removeDocProxyWithResourceID(proxy->resourceID());
    }
    // A proxy without an entry has no title to work from and must answer with an empty name.
    EXPECT_TRUE(QGDataEntryDocBaseProxy::create()->displayName().isEmpty());
}

TEST_F(DisplayValuesTest, DisplaySizeOfFoldersLocalCopiesAndServerCounts)
{
    auto folderEntry = entryOf<GDataEntryFolderDoc>(QStringLiteral("folder:f"), QStringLiteral("Folder"));
    // A folder shows no size even when the server reports a count for it.
    folderEntry->setQuotaBytesUsed(5000);
    EXPECT_EQ(addDocumentProxy(folderEntry)->displaySize(), QString());

    struct Case {
        const char *resourceID;
        qint64 quotaBytes;
        // Zero would be a real, empty local file, hence -1 as the mark for none.
        qint64 localBytes; // -1: no local copy
        QString size;
    };
    // Units are decimal: 2000000 bytes are 2.0 MB, where steps of 1024 would give 1.9. Below 1000
    // the plain byte count is shown without a decimal place. A server count of 0 or -1 yields no
    // text rather than "0 B".
    const QList<Case> cases = {
        {"file:server", 2000000, -1, QStringLiteral("2.0 MB")},
        {"file:small", 999, -1, QStringLiteral("999 B")},
        {"file:unknown", -1, -1, QString()},
        {"file:zero", 0, -1, QString()},
        // The local copy counts, whatever the server says.
        {"file:local", 2000000, 1500, QStringLiteral("1.5 KB")},
        {"file:localnocount", -1, 1500, QStringLiteral("1.5 KB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resourceID);
        // Each case has a resource ID of its own, so the proxies can stay side by side in the data
        // layer and none is removed.
        auto entry = entryOf<GDataEntryFileDoc>(QString::fromLatin1(c.resourceID), QStringLiteral("data.bin"));
        entry->setQuotaBytesUsed(c.quotaBytes);
        const QGDocProxyPtr proxy = addDocumentProxy(entry);
        if (c.localBytes >= 0) {
            writeLocalFile(proxy, c.localBytes);
            // No transfer status is set here; the file at the local path is all that makes the
            // proxy local. The check also stops the test if writing failed, before a server count
            // could be mistaken for the local size.
            ASSERT_TRUE(proxy->isLocal());
        }
        EXPECT_EQ(proxy->displaySize(), c.size);
    }
}

TEST_F(DisplayValuesTest, LocalCacheFormatStringFollowsTheKindsSetting)
{
    struct Case {
        const char *name;
        EntryFactory entry;
        QString settingKey; // empty: nothing set
        QString setting;
        QString text;
    };
    // "office" depends on the kind (DOC, XLS or PPT), while "zip" is shown as HTML. A missing or
    // unknown setting falls back to PDF. PDF documents and uploaded files ignore the setting for
    // text documents, which is why their cases set it to "office" and still expect PDF.
    const QList<Case> cases = {
        {"text document, no setting", kind<GDataEntryStandardDoc>(), QString(), QString(), QStringLiteral("PDF")},
        {"text document as pdf", kind<GDataEntryStandardDoc>(), QGLocalCacheFormatForGoogleDocuments, QStringLiteral("pdf"), QStringLiteral("PDF")},
        {"text document as html", kind<GDataEntryStandardDoc>(), QGLocalCacheFormatForGoogleDocuments, QStringLiteral("html"), QStringLiteral("HTML")},
        {"text document as zip", kind<GDataEntryStandardDoc>(), QGLocalCacheFormatForGoogleDocuments, QStringLiteral("zip"), QStringLiteral("HTML")},
        {"text document as office", kind<GDataEntryStandardDoc>(), QGLocalCacheFormatForGoogleDocuments, QStringLiteral("office"), QStringLiteral("DOC")},
        {"text document, unknown setting", kind<GDataEntryStandardDoc>(), QGLocalCacheFormatForGoogleDocuments, QStringLiteral("rtf"), QStringLiteral("PDF")},
        {"spreadsheet as office", kind<GDataEntrySpreadsheetDoc>(), QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("office"), QStringLiteral("XLS")},
        {"presentation as office", kind<GDataEntryPresentationDoc>(), QGLocalCacheFormatForGooglePresentations, QStringLiteral("office"), QStringLiteral("PPT")},
        {"presentation as html", kind<GDataEntryPresentationDoc>(), QGLocalCacheFormatForGooglePresentations, QStringLiteral("html"), QStringLiteral("HTML")},
        {"PDF, text documents as office", kind<GDataEntryPDFDoc>(), QGLocalCacheFormatForGoogleDocuments, QStringLiteral("office"), QStringLiteral("PDF")},
        {"uploaded file", kind<GDataEntryFileDoc>("a.docx"), QGLocalCacheFormatForGoogleDocuments, QStringLiteral("office"), QStringLiteral("PDF")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Settings outlive a case, so all three keys are cleared first; otherwise the "office" of
        // one case would still apply to a later one of the same kind.
        for (const QString &key : {QGLocalCacheFormatForGoogleDocuments, QGLocalCacheFormatForGoogleSpreadsheets, QGLocalCacheFormatForGooglePresentations})
            UserDefaults::standard().removeObjectForKey(key);
        if (!c.settingKey.isEmpty())
            UserDefaults::standard().setValue(c.settingKey, c.setting);
        const QGDocProxyPtr proxy = addDocumentProxy(c.entry());
        EXPECT_EQ(proxy->localCacheFormatString(), c.text);
        dataLayer().removeDocProxyWithResourceID(proxy->resourceID());
    }
}

TEST_F(DisplayValuesTest, IconNameByKindElseByTheFilesType)
{
    const QMimeDatabase mimeDatabase;
    // The generic icon name is asked of the MIME database instead of being written out, so the
    // expectation follows the database in use.
    const QString generic = mimeDatabase.mimeTypeForName(QStringLiteral("application/octet-stream")).genericIconName();
    // With an empty name here, the last two cases would pass for a proxy that finds no icon at
    // all.
    ASSERT_FALSE(generic.isEmpty());
    struct Case {
        EntryFactory entry;
        QString iconName;
    };
    // Google kinds and folders have fixed icons whatever their title says: "Plan.txt" does not
    // become a text file. A PDF gets its icon by kind, even without an extension in "Manual". Only
    // uploaded files are judged by name, and a name that tells nothing gives the generic icon.
    const QList<Case> cases = {
        {kind<GDataEntryStandardDoc>("Plan.txt"), QStringLiteral("DocumentTypeIconStandard32")},
        {kind<GDataEntryPresentationDoc>(), QStringLiteral("DocumentTypeIconPresentation32")},
        {kind<GDataEntrySpreadsheetDoc>(), QStringLiteral("DocumentTypeIconSpreadsheet32")},
        {kind<GDataEntryFolderDoc>(), QStringLiteral("DocumentTypeIconFolder512")},
        {kind<GDataEntryPDFDoc>("Manual"), QStringLiteral("application-pdf")},
        {kind<GDataEntryFileDoc>("notes.txt"), QStringLiteral("text-plain")},
        {kind<GDataEntryFileDoc>("README"), generic},
        {kind<GDataEntryFileDoc>("data.zzunknownzz"), generic},
    };
    for (const Case &c : cases) {
        const GDataEntryDocBasePtr entry = c.entry();
        SCOPED_TRACE(entry->title().toStdString() + " " + entry->kindTerm().toStdString());
        const QGDocProxyPtr proxy = addDocumentProxy(entry);
        EXPECT_EQ(proxy->displayIconName(), c.iconName);
        dataLayer().removeDocProxyWithResourceID(proxy->resourceID());
    }
}

TEST_F(DisplayValuesTest, DatesAndPeople)
{
    // The kind term is taken from the class, so the parser meets the same value that the class
    // declares. The people cover the uneven cases: one contributor has no name, another no email
    // address.
    const QByteArray xml = "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:app='http://www.w3.org/2007/app'>"
                           "<category scheme='http://schemas.google.com/g/2005#kind' term='"
                           + GDataEntryStandardDoc::kind().toUtf8()
                           + "'/><title>Plan</title>"
                             "<updated>2010-03-05T08:00:00.000Z</updated><published>2010-01-02T03:04:05.000Z</published>"
                             "<app:edited>2010-03-04T17:05:09.000+01:00</app:edited>"
                             "<author><name>Ann</name><email>ann@example.com</email></author>"
                             "<author><name>Bob</name><email>bob@example.com</email></author>"
                             "<contributor><name>Carol</name><email>carol@example.com</email></contributor>"
                             "<contributor><email>nameless@example.com</email></contributor>"
                             "<contributor><name>Dan</name></contributor>"
                             "</entry>";
    QCError error;
    const GDataEntryDocBasePtr entry = GDataEntryDocBase::entryWithXMLData(xml, &error);
    // On failure the parser's own message is printed; without an entry nothing below could run.
    ASSERT_TRUE(entry) << error.localizedDescription().toStdString();
    const QGDocProxyPtr proxy = addDocumentProxy(entry);
    EXPECT_EQ(proxy->updatedDate(), QDateTime(QDate(2010, 3, 5), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(proxy->publishedDate(), QDateTime(QDate(2010, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The entry says 17:05:09 at +01:00, which is 16:05:09 in UTC. QDateTime compares moments, so
    // this holds for whichever time zone the proxy's value is expressed in.
    EXPECT_EQ(proxy->editedDate(), QDateTime(QDate(2010, 3, 4), QTime(16, 5, 9), Qt::UTC));
    // The text, unlike the comparison above, fixes the zone: it has to be written in UTC, whatever
    // the zone of the machine.
    EXPECT_EQ(proxy->editedDisplayDate(), QStringLiteral("2010-03-04 16:05:09 +0000"));
    EXPECT_EQ(proxy->authorNamesString(), QStringLiteral("Ann, Bob"));
    // The contributor without a name keeps an empty place, hence the two commas in a row. The
    // email address is not used in its stead.
    EXPECT_EQ(proxy->contributorNamesString(), QStringLiteral("Carol, , Dan"));

    // An entry without dates or people must give an invalid date and empty texts, not a formatted
    // placeholder.
    const QGDocProxyPtr bare = addDocumentProxy(entryOf<GDataEntryStandardDoc>(QStringLiteral("document:bare"), QStringLiteral("Bare")));
    EXPECT_FALSE(bare->editedDate().isValid());
    EXPECT_TRUE(bare->editedDisplayDate().isEmpty());
    EXPECT_TRUE(bare->authorNamesString().isEmpty());
    EXPECT_TRUE(bare->contributorNamesString().isEmpty());
}

TEST_F(DisplayValuesTest, FolderNamesLeaveOutTrashedAndUnknownFolders)
{
    const auto projects = entryOf<GDataEntryFolderDoc>(QStringLiteral("folder:projects"), QStringLiteral("Projects"));
    auto drafts = entryOf<GDataEntryFolderDoc>(QStringLiteral("folder:drafts"), QStringLiteral("Drafts"));
    drafts->setIsDeleted(true);
    // A folder whose identifier the server escapes in its address.
    auto summer = GDataEntryFolderDoc::documentEntry();
    // Built without entryOf, which would append the identifier unescaped. In the link %3A is the
    // colon and %C3%A9 the two UTF-8 bytes of "é", so the folder is found only if both forms are
    // recognised as the same identifier.
    summer->setResourceID(QStringLiteral("folder:été"));
    summer->setTitleWithString(QStringLiteral("Été 2010"));
    summer->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"),
                              QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/folder%3A%C3%A9t%C3%A9")));
    // This folder is never added to the data layer; the document refers to a parent that can't be
    // looked up there.
    const auto unknown = entryOf<GDataEntryFolderDoc>(QStringLiteral("folder:unknown"), QStringLiteral("Unknown"));
    for (const auto &folder : {projects, GDataEntryDocBasePtr(drafts), GDataEntryDocBasePtr(summer)})
        addDocumentProxy(folder);

    // Read from the inside out: the document is put into Projects, Drafts, the unknown folder and
    // the summer folder. Drafts is in the trash and the unknown one has no proxy, so two of the
    // four names remain.
    const QGDocProxyPtr everywhere =
        addDocumentProxy(inFolder(inFolder(inFolder(inFolder(makeDocument(QStringLiteral("document:a")), projects), drafts), unknown), summer));
    EXPECT_EQ(everywhere->folderNamesString(), QStringLiteral("Projects, Été 2010"));
    // With its only parent in the trash, the document shows the same empty text as one without a
    // parent.
    const QGDocProxyPtr onlyTrashed = addDocumentProxy(inFolder(makeDocument(QStringLiteral("document:b")), drafts));
    EXPECT_EQ(onlyTrashed->folderNamesString(), QString());
    EXPECT_EQ(addDocumentProxy(makeDocument(QStringLiteral("document:root")))->folderNamesString(), QString());

    // The parent's state is read when asked: out of the trash, it is named again.
    drafts->setIsDeleted(false);
    // The same proxy is asked again, with no refresh and no new proxy in between, so a text
    // remembered from the first call would fail here.
    EXPECT_EQ(onlyTrashed->folderNamesString(), QStringLiteral("Drafts"));
}

} // namespace

// How the volume sees the account: a document proxy as an item, the data layer
// as the provider (titles, icons, links, items), the custom icons registry and
// the icon-family data it stores.
#include "disk/QGDataEntryDocBaseProxyFileSystemItem.h"
#include "disk/QGDataLayerFileSystemProvider.h"
#include "disk/QGDocsCustomIconsManager.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QImageIconData.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"

#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// The trailing slash matters: an identifier appended here becomes the last path component, which
// is what the parent link tests read back. The self and edit links are built the same way, with
// the colon of an identifier such as file:report left unescaped.
const QString kFeedBase = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/");

// A new entry of the kind with identifier, title and self link; the edit link
// (the server's sign that the user may change it) only when editable.
template <class Entry> GDataEntryDocBasePtr makeEntry(const QString &resourceID, bool editable)
{
    // The static documentEntry() of the chosen class makes the object, and only the base pointer
    // is kept. The item under test therefore has to find the kind from the entry itself.
    GDataEntryDocBasePtr entry = Entry::documentEntry();
    entry->setResourceID(resourceID);
    entry->setTitleWithString(QStringLiteral("Title of ") + resourceID);
    entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"), kFeedBase + resourceID));
    if (editable)
        entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), kFeedBase + resourceID));
    return entry;
}

// A plain document-list entry, of no kind class.
GDataEntryDocBasePtr makePlainEntry(const QString &resourceID, bool editable)
{
    // Constructing the base class directly, and not through a kind's documentEntry(), is what
    // leaves the entry without a kind. It also gets no title, unlike the entries of makeEntry.
    auto entry = std::make_shared<GDataEntryDocBase>();
    entry->setResourceID(resourceID);
    entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"), kFeedBase + resourceID));
    if (editable)
        entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), kFeedBase + resourceID));
    return entry;
}

// Wraps an entry the way the tests hand it to an item or the data layer. The entry must not be
// null, because its identifier is read here and given to the proxy before the entry itself goes
// in.
QGDocProxyPtr proxyFor(const GDataEntryDocBasePtr &entry)
{
    QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setResourceID(entry->resourceID());
    proxy->switchRepresentedObject(entry);
    return proxy;
}

// Adds to the parent links already present and replaces none, so repeated calls build a list whose
// order the tests check. The href may be null or malformed on purpose.
void addParentLink(const GDataEntryDocBasePtr &entry, const QString &href)
{
    entry->addLink(GDataLink(kGDataLinkRelParent, QStringLiteral("application/atom+xml"), href));
}

// ---------------------------------------------------------------- items

struct ItemCase {
    const char *name;
    // A factory and not a finished entry, so each entry is built inside the loop, under the trace
    // that names its case.
    std::function<GDataEntryDocBasePtr()> make;
    // Written to the entry before the item is asked, then expected back unchanged; trashed travels
    // through the entry's deleted flag.
    bool starred, hidden, trashed;
    // The expected answer, which depends on both the kind and the presence of an edit link.
    bool readOnly;
    QString itemClass;
    bool folder;
};

// The read-only rule the table pins down: PDFs and plain files are writable exactly when they
// carry an edit link. Documents, spreadsheets, presentations, folders and entries of no known kind
// stay read-only even with one. A new kind needs a row here with its own answer.
TEST(FileSystemItem, EachEntryKindAnswersItsClassFolderFlagLabelsAndReadOnlyRule)
{
    // The first three rows set one label each: starred, then hidden, then trashed. An item that
    // mixed up two of these getters would fail in one of those rows, while the folder row sets all
    // three at once.
    const QList<ItemCase> cases = {
        {"editable document", [] { return makeEntry<GDataEntryStandardDoc>(QStringLiteral("document:a"), true); },
         true, false, false, true, QGDocsFileSystemGDataEntryStandardDocClass, false},
        {"editable spreadsheet", [] { return makeEntry<GDataEntrySpreadsheetDoc>(QStringLiteral("spreadsheet:b"), true); },
         false, true, false, true, QGDocsFileSystemGDataEntrySpreadsheetDocClass, false},
        {"editable presentation", [] { return makeEntry<GDataEntryPresentationDoc>(QStringLiteral("presentation:c"), true); },
         false, false, true, true, QGDocsFileSystemGDataEntryPresentationDocClass, false},
        {"editable PDF", [] { return makeEntry<GDataEntryPDFDoc>(QStringLiteral("pdf:d"), true); },
         false, false, false, false, QGDocsFileSystemGDataEntryPDFDocClass, false},
        {"PDF not editable", [] { return makeEntry<GDataEntryPDFDoc>(QStringLiteral("pdf:e"), false); },
         true, true, false, true, QGDocsFileSystemGDataEntryPDFDocClass, false},
        {"editable file", [] { return makeEntry<GDataEntryFileDoc>(QStringLiteral("file:f"), true); },
         false, false, false, false, QGDocsFileSystemGDataEntryFileDocClass, false},
        {"file not editable", [] { return makeEntry<GDataEntryFileDoc>(QStringLiteral("file:g"), false); },
         false, false, true, true, QGDocsFileSystemGDataEntryFileDocClass, false},
        {"editable folder", [] { return makeEntry<GDataEntryFolderDoc>(QStringLiteral("folder:h"), true); },
         true, true, true, true, QGDocsFileSystemGDataEntryFolderDocClass, true},
        {"entry of no known kind", [] { return makePlainEntry(QStringLiteral("thing:i"), true); },
         false, false, false, true, QGDataEntryDocBaseProxyFileSystemItem::genericEntryClassName(), false},
    };
    for (const ItemCase &c : cases) {
        SCOPED_TRACE(c.name);
        const GDataEntryDocBasePtr entry = c.make();
        entry->setIsStarred(c.starred);
        entry->setIsHidden(c.hidden);
        entry->setIsDeleted(c.trashed);
        // The item is given only the proxy, so every answer below has to come through it from the
        // entry configured above.
        const QGDataEntryDocBaseProxyFileSystemItem item(proxyFor(entry));
        EXPECT_EQ(item.fileSystemItemIsReadOnly(), c.readOnly);
        EXPECT_EQ(item.fileSystemItemClass(), c.itemClass);
        EXPECT_EQ(item.fileSystemItemIsFolder(), c.folder);
        EXPECT_EQ(item.fileSystemItemIsStarred(), c.starred);
        EXPECT_EQ(item.fileSystemItemIsHidden(), c.hidden);
        EXPECT_EQ(item.fileSystemItemIsTrashed(), c.trashed);
        EXPECT_EQ(item.fileSystemItemID(), entry->resourceID());
    }
    // The class of an unknown kind never collides with a class of the volume's nodes.
    EXPECT_FALSE(QGDataEntryDocBaseProxyFileSystemItem::genericEntryClassName().startsWith(QStringLiteral("QGDocsFileSystem")));
}

TEST(FileSystemItem, AnswersTheEntrysValuesAndTheProxysState)
{
    // Whether an item counts as shared is judged against this account name, so it has to be in
    // place before the item is asked. An author with another address makes the item shared; the
    // account's own address does not.
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("me@cordwyn.test"); });
    const GDataEntryDocBasePtr entry = makeEntry<GDataEntryFileDoc>(QStringLiteral("file:report"), true);
    entry->setTitleWithString(QStringLiteral("Report.txt"));
    const QDateTime updated(QDate(2011, 3, 4), QTime(10, 20, 30), Qt::UTC);
    const QDateTime published(QDate(2010, 1, 2), QTime(8, 0), Qt::UTC);
    entry->setUpdatedDate(updated);
    entry->setPublishedDate(published);
    entry->setQuotaBytesUsed(4321);
    entry->setContent(QStringLiteral("text/plain"), QStringLiteral("http://127.0.0.1:1/content?id=file:report"));
    entry->addAuthor(GDataPerson(QStringLiteral("Someone"), QStringLiteral("someone@cordwyn.test")));
    const QGDocProxyPtr proxy = proxyFor(entry);
    // Being the root folder is state of the proxy and not of the entry. The assertion that follows
    // ends the test if the flag did not stick, since the item's answer would then prove nothing.
    proxy->setIsRootFolderProxy(true);
    ASSERT_TRUE(proxy->isRootFolderProxy());

    const QGDataEntryDocBaseProxyFileSystemItem item(proxy);
    EXPECT_EQ(item.fileSystemItemTitle(), QStringLiteral("Report.txt"));
    // The two dates differ, so swapping them would show: modification comes from the updated date
    // and creation from the published date.
    EXPECT_EQ(item.fileSystemItemLastModificationDate(), updated);
    EXPECT_EQ(item.fileSystemItemCreationDate(), published);
    EXPECT_EQ(item.fileSystemItemRemoteSize(), 4321);
    // The source URL is where the content lives, while the query URL is the feed address that
    // makeEntry put into the entry's links. They must not be confused, as only the first leads to
    // the file's bytes.
    EXPECT_EQ(item.fileSystemItemSourceURL(), QUrl(QStringLiteral("http://127.0.0.1:1/content?id=file:report")));
    EXPECT_EQ(item.fileSystemItemQueryURL(), QUrl(kFeedBase + QStringLiteral("file:report")));
    EXPECT_TRUE(item.fileSystemItemIsShared());
    EXPECT_TRUE(item.fileSystemItemIsRootFolder());
    EXPECT_FALSE(item.fileSystemLocalPath().isEmpty());
    EXPECT_EQ(item.fileSystemLocalPath(), proxy->localPath());
    // Split as the tree splits any local path, whichever way it was made.
    EXPECT_EQ(item.fileSystemLocalPathSplit().text(), proxy->localPath());
    // Comparing with splitLocalPath guards the separate components, which the text comparison
    // above cannot tell apart from an unsplit path.
    EXPECT_EQ(item.fileSystemLocalPathSplit(), splitLocalPath(proxy->localPath()));

    // The answers follow the proxy's current entry.
    const GDataEntryDocBasePtr newer = makeEntry<GDataEntryFileDoc>(QStringLiteral("file:report"), true);
    // This entry gets no quota, no content and no dates, so values left over from the first entry
    // would be noticed below.
    newer->setTitleWithString(QStringLiteral("Renamed.txt"));
    newer->addAuthor(GDataPerson(QStringLiteral("Me"), QStringLiteral("ME@cordwyn.test")));
    // The item already exists when the entry is exchanged. It must read through the proxy on each
    // call; values copied in its constructor would still say Report.txt.
    proxy->switchRepresentedObject(newer);
    EXPECT_EQ(item.fileSystemItemTitle(), QStringLiteral("Renamed.txt"));
    // Unknown size is -1 and not 0, which keeps it apart from a file that is really empty.
    EXPECT_EQ(item.fileSystemItemRemoteSize(), -1) << "an entry that does not say how big it is";
    EXPECT_FALSE(item.fileSystemItemIsShared());
    EXPECT_FALSE(item.fileSystemItemSourceURL().isValid());
}

TEST(FileSystemItem, ParentIdentifiersAreTheUnescapedLastPathComponentOfEachLink)
{
    struct Case {
        QString href;
        // Null and empty differ here: a null identifier stands for an empty result list, not for a
        // list holding one empty string.
        QString identifier; // null: the link names no parent
    };
    // The path is split before it is unescaped: folder%3Aa%2Fb gives folder:a/b, whereas
    // unescaping first would leave only b. A trailing slash is ignored, a query is cut off before
    // the last component is taken, and a relative link works like an absolute one. A link with no
    // path, a broken escape such as %zz, bytes that are not UTF-8 such as %FF%FE, or an unclosed
    // address bracket names no parent at all.
    const QList<Case> cases = {
        {kFeedBase + QStringLiteral("folder%3Aabc"), QStringLiteral("folder:abc")},
        {kFeedBase + QStringLiteral("folder:plain"), QStringLiteral("folder:plain")},
        {kFeedBase + QStringLiteral("folder%3A%C3%A9t%C3%A9"), QStringLiteral("folder:\u00e9t\u00e9")},
        {kFeedBase + QStringLiteral("folder%3Aa%2Fb"), QStringLiteral("folder:a/b")},
        {kFeedBase + QStringLiteral("folder%3Atrailing/"), QStringLiteral("folder:trailing")},
        {QStringLiteral("folder%3Arelative"), QStringLiteral("folder:relative")},
        {QString(), QString()},
        {QStringLiteral("http://127.0.0.1:1"), QString()},
        {QStringLiteral("http://127.0.0.1:1/"), QString()},
        {kFeedBase + QStringLiteral("folder%zz"), QString()},
        {kFeedBase + QStringLiteral("folder%3A%FF%FE"), QString()},
        {QStringLiteral("http://[::1"), QString()},
        {kFeedBase + QStringLiteral("folder%3Aq?ask=/folder%3Anot"), QStringLiteral("folder:q")},
        {QStringLiteral("http://127.0.0.1:1?ask=/folder%3Anot"), QString()},
        {QStringLiteral("http://LOCALHOST:1/feeds/folder%3Aupper"), QStringLiteral("folder:upper")},
        {QStringLiteral("http://127.0.0.1:1/feeds/folder%3Aa%20b"), QStringLiteral("folder:a b")},
    };
    // Every case gets a fresh entry, as parent links pile up and a reused one would return the
    // identifiers of earlier rows too.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.href.toStdString());
        const GDataEntryDocBasePtr entry = makeEntry<GDataEntryStandardDoc>(QStringLiteral("document:child"), true);
        addParentLink(entry, c.href);
        const QGDataEntryDocBaseProxyFileSystemItem item(proxyFor(entry));
        // Turns the null marker into the empty list the item should return for a link that names
        // no parent.
        const QStringList expected = c.identifier.isNull() ? QStringList() : QStringList{c.identifier};
        EXPECT_EQ(item.fileSystemItemParentIDs(), expected);
    }
}

TEST(FileSystemItem, SeveralParentLinksGiveTheirIdentifiersInOrderAndNoneGivesAnEmptyList)
{
    const GDataEntryDocBasePtr entry = makeEntry<GDataEntryStandardDoc>(QStringLiteral("document:child"), true);
    // The item is made before any parent link exists and is asked once while there are none. An
    // answer remembered from construction or from that first call would fail the check at the end.
    const QGDataEntryDocBaseProxyFileSystemItem item(proxyFor(entry));
    EXPECT_TRUE(item.fileSystemItemParentIDs().isEmpty());

    addParentLink(entry, kFeedBase + QStringLiteral("folder%3Azeta"));
    // A link without an address is skipped and leaves no empty string behind, so four links yield
    // three identifiers.
    addParentLink(entry, QString());
    addParentLink(entry, kFeedBase + QStringLiteral("folder%3Aalpha"));
    addParentLink(entry, kFeedBase + QStringLiteral("folder%3Amid"));
    // The identifiers zeta, alpha, mid are in neither ascending nor descending order, so sorting
    // the result in either direction would be caught. Callers get the order of the links.
    EXPECT_EQ(item.fileSystemItemParentIDs(),
              (QStringList{QStringLiteral("folder:zeta"), QStringLiteral("folder:alpha"), QStringLiteral("folder:mid")}));
}

TEST(FileSystemItem, AProxyWithoutAnEntryAndNoProxyAnswerEmptyValues)
{
    // Two different kinds of nothing: a proxy that has no entry yet, and a null proxy pointer. The
    // item's constructor has to accept both, and each getter has to check both steps before it
    // reads a value.
    const QList<QGDocProxyPtr> proxies = {QGDataEntryDocBaseProxy::create(), QGDocProxyPtr()};
    for (const QGDocProxyPtr &proxy : proxies) {
        SCOPED_TRACE(proxy ? "proxy without entry" : "no proxy");
        const QGDataEntryDocBaseProxyFileSystemItem item(proxy);
        EXPECT_TRUE(item.fileSystemLocalPath().isEmpty());
        EXPECT_TRUE(item.fileSystemLocalPathSplit().isEmpty());
        EXPECT_FALSE(item.fileSystemItemLastModificationDate().isValid());
        EXPECT_FALSE(item.fileSystemItemCreationDate().isValid());
        EXPECT_FALSE(item.fileSystemItemIsShared());
        EXPECT_FALSE(item.fileSystemItemIsStarred());
        // The one flag that is true by default. Answering false would offer an item for writing
        // although there is no entry to change.
        EXPECT_TRUE(item.fileSystemItemIsReadOnly()) << "nothing the user could edit";
        EXPECT_FALSE(item.fileSystemItemIsHidden());
        EXPECT_FALSE(item.fileSystemItemIsRootFolder());
        EXPECT_FALSE(item.fileSystemItemIsFolder());
        EXPECT_FALSE(item.fileSystemItemIsTrashed());
        EXPECT_TRUE(item.fileSystemItemParentIDs().isEmpty());
        EXPECT_EQ(item.fileSystemItemRemoteSize(), -1);
        EXPECT_TRUE(item.fileSystemItemSourceURL().isEmpty());
        EXPECT_TRUE(item.fileSystemItemQueryURL().isEmpty());
        EXPECT_TRUE(item.fileSystemItemTitle().isEmpty());
        EXPECT_TRUE(item.fileSystemItemClass().isEmpty());
        EXPECT_TRUE(item.fileSystemItemID().isEmpty());
    }
    // Two proxies go in and one item comes out. The proxy without an entry still gets an item, so
    // the filter looks at the pointer and not at what the proxy represents.
    EXPECT_EQ(QGDataEntryDocBaseProxyFileSystemItem::itemsForProxies(proxies).size(), 1) << "a null proxy makes no item";
}

// ---------------------------------------------------------------- provider

const QList<QPair<QString, QString>> &groupTitleTable()
{
    // Built on the first call and then shared by the title test and the icon test. A group class
    // added to the volume needs a row here, and that row makes the icon test demand artwork for it
    // as well.
    static const QList<QPair<QString, QString>> table = {
        {QGDocsFileSystemAllItemsGroupClass, QStringLiteral("All Items")},
        {QGDocsFileSystemGoogleDocsGroupClass, QStringLiteral("Google Docs")},
        {QGDocsFileSystemGoogleDocumentsGroupClass, QStringLiteral("Google Documents")},
        {QGDocsFileSystemGooglePresentationsGroupClass, QStringLiteral("Google Presentations")},
        {QGDocsFileSystemGoogleSpreadsheetsGroupClass, QStringLiteral("Google Spreadsheets")},
        {QGDocsFileSystemOfficeFilesGroupClass, QStringLiteral("Office Files")},
        {QGDocsFileSystemWordDocumentsGroupClass, QStringLiteral("Word Documents")},
        {QGDocsFileSystemPowerpointPresentationsGroupClass, QStringLiteral("Powerpoint Presentations")},
        {QGDocsFileSystemExcelSpreadsheetsGroupClass, QStringLiteral("Excel Spreadsheets")},
        {QGDocsFileSystemAllDocumentsGroupClass, QStringLiteral("All Documents")},
        {QGDocsFileSystemAllPresentationsGroupClass, QStringLiteral("All Presentations")},
        {QGDocsFileSystemAllSpreadsheetsGroupClass, QStringLiteral("All Spreadsheets")},
        {QGDocsFileSystemOtherFilesGroupClass, QStringLiteral("Other Files")},
        {QGDocsFileSystemStarredGroupClass, QStringLiteral("Starred")},
        {QGDocsFileSystemHiddenGroupClass, QStringLiteral("Hidden")},
        {QGDocsFileSystemTrashGroupClass, QStringLiteral("Trash")},
        {QGDocsFileSystemMyFoldersGroupClass, QStringLiteral("My Folders")},
        {QGDocsFileSystemSharedFoldersGroupClass, QStringLiteral("Folders Shared With Me")},
    };
    return table;
}

const QStringList &entryClasses()
{
    // The classes of single entries, including temporary files and new uploads. They serve as the
    // counterpart to the groups: the provider must have no group title for them.
    static const QStringList classes = {
        QGDocsFileSystemGDataEntryPDFDocClass,          QGDocsFileSystemGDataEntryStandardDocClass,
        QGDocsFileSystemGDataEntryPresentationDocClass, QGDocsFileSystemGDataEntrySpreadsheetDocClass,
        QGDocsFileSystemGDataEntryFileDocClass,         QGDocsFileSystemGDataEntryFolderDocClass,
        QGDocsFileSystemGDataEntryTemporaryFileClass,   QGDocsFileSystemGDataEntryNewUploadFileClass,
    };
    return classes;
}

TEST(DataLayerFileSystemProvider, EveryGroupClassHasItsTitleAndNoOtherClassHasOne)
{
    const QGDataLayerFileSystemProvider provider(&QGDataLayer::sharedDataLayer());
    for (const auto &[groupClass, title] : groupTitleTable())
        EXPECT_EQ(provider.titleForCustomGroupWithClass(groupClass), title) << groupClass.toStdString();
    // The check is for a null string, which is stricter than an empty one: a title of "" would
    // fail. Unknown and null class names below are held to the same rule.
    for (const QString &entryClass : entryClasses())
        EXPECT_TRUE(provider.titleForCustomGroupWithClass(entryClass).isNull()) << entryClass.toStdString();
    EXPECT_TRUE(provider.titleForCustomGroupWithClass(QStringLiteral("NoSuchClass")).isNull());
    EXPECT_TRUE(provider.titleForCustomGroupWithClass(QString()).isNull());
}

TEST(DataLayerFileSystemProvider, IconClassesLoadTheirArtworkAndPDFsFilesAndOthersHaveNone)
{
    const QGDataLayerFileSystemProvider provider(&QGDataLayer::sharedDataLayer());
    // Each class with the side of its square icon in pixels. The sides range from 16 to 512, so
    // the provider hands out images of differing sizes and callers cannot count on a common one.
    const QList<QPair<QString, int>> withIcon = {
        {QGDocsFileSystemGDataEntryStandardDocClass, 32},         {QGDocsFileSystemGDataEntryPresentationDocClass, 32},
        {QGDocsFileSystemGDataEntrySpreadsheetDocClass, 32},      {QGDocsFileSystemGDataEntryFolderDocClass, 512},
        {QGDocsFileSystemMyFoldersGroupClass, 512},               {QGDocsFileSystemSharedFoldersGroupClass, 512},
        {QGDocsFileSystemAllItemsGroupClass, 128},                {QGDocsFileSystemGoogleDocsGroupClass, 128},
        {QGDocsFileSystemOfficeFilesGroupClass, 128},             {QGDocsFileSystemGoogleDocumentsGroupClass, 16},
        {QGDocsFileSystemGooglePresentationsGroupClass, 16},      {QGDocsFileSystemAllPresentationsGroupClass, 16},
        {QGDocsFileSystemGoogleSpreadsheetsGroupClass, 16},       {QGDocsFileSystemAllSpreadsheetsGroupClass, 16},
        {QGDocsFileSystemWordDocumentsGroupClass, 128},           {QGDocsFileSystemAllDocumentsGroupClass, 128},
        {QGDocsFileSystemPowerpointPresentationsGroupClass, 128}, {QGDocsFileSystemExcelSpreadsheetsGroupClass, 128},
        {QGDocsFileSystemOtherFilesGroupClass, 128},              {QGDocsFileSystemStarredGroupClass, 128},
        {QGDocsFileSystemHiddenGroupClass, 128},                  {QGDocsFileSystemTrashGroupClass, 128},
    };
    for (const auto &[nodeClass, size] : withIcon) {
        SCOPED_TRACE(nodeClass.toStdString());
        const QImage icon = provider.customIconForItemClass(nodeClass);
        // A missing icon ends the test here, as its size would say nothing useful; the message
        // gives the icon name the provider looked for.
        ASSERT_FALSE(icon.isNull()) << QGDataLayerFileSystemProvider::customIconNameForItemClass(nodeClass).toStdString();
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
    // Each of the 18 group classes is in the table above.
    for (const auto &[groupClass, title] : groupTitleTable())
        EXPECT_FALSE(provider.customIconForItemClass(groupClass).isNull()) << groupClass.toStdString();
    // For these classes a null image is the correct answer and not a failed load, so callers have
    // to handle it.
    for (const QString &none : {QGDocsFileSystemGDataEntryPDFDocClass, QGDocsFileSystemGDataEntryFileDocClass,
                                QGDocsFileSystemGDataEntryTemporaryFileClass, QGDocsFileSystemGDataEntryNewUploadFileClass,
                                QStringLiteral("NoSuchClass")})
        EXPECT_TRUE(provider.customIconForItemClass(none).isNull()) << none.toStdString();
}

TEST(DataLayerFileSystemProvider, AnswersTheVolumeTheServicesAndTheDocumentListsUploadLinks)
{
    // The data layer is a shared object, and the checks for empty upload links need it to have no
    // document list feed yet. A feed left over from other code would break them.
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QGDataLayerFileSystemProvider provider(&dataLayer);
    EXPECT_EQ(provider.fileSystemVolumeIcon(), QStringLiteral("CordwynDisk"));
    EXPECT_EQ(provider.fileSystemVolumeName(), QStringLiteral("Tarndisk"));
    EXPECT_TRUE(provider.shouldDisplayAdvancedLayout());
    // Checked first because the equality on the next line would also hold if both sides were null.
    EXPECT_NE(provider.fileSystemDocsService(), nullptr);
    EXPECT_EQ(provider.fileSystemDocsService(), dataLayer.docsService());
    EXPECT_EQ(provider.fileSystemSpreadsheetsService(), dataLayer.spreadsheetsService());

    // Before the document list has been fetched there is nowhere to upload to.
    EXPECT_TRUE(provider.fileSystemDocsUploadLink().isEmpty());
    EXPECT_TRUE(provider.fileSystemDocsResumableUploadLink().isEmpty());

    // The feed carries two links told apart by their relation: the post link answers the plain
    // upload and the resumable-create link the resumable one. Different addresses make a mix-up
    // visible.
    const auto feed = GDataFeedDocList::feed();
    feed->addLink(GDataLink(kGDataLinkRelPost, QStringLiteral("application/atom+xml"), kFeedBase));
    feed->addLink(GDataLink(kGDataLinkRelResumableCreate, QStringLiteral("application/atom+xml"),
                            QStringLiteral("http://127.0.0.1:1/upload/create-session/default/private/full")));
    // The provider was created before this feed arrived, so it must ask the data layer on every
    // call and not keep the links it saw at the start.
    dataLayer.setDocListFeed(feed);
    EXPECT_EQ(provider.fileSystemDocsUploadLink(), QUrl(kFeedBase));
    EXPECT_EQ(provider.fileSystemDocsResumableUploadLink(),
              QUrl(QStringLiteral("http://127.0.0.1:1/upload/create-session/default/private/full")));
}

TEST(DataLayerFileSystemProvider, AllItemsIsOneItemPerProxyOfTheDataLayer)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QGDataLayerFileSystemProvider provider(&dataLayer);
    // This needs a data layer without proxies. The exact count of three below depends on it too,
    // since proxies are only ever added here.
    EXPECT_TRUE(provider.allItems().isEmpty());

    dataLayer.addDocProxy(proxyFor(makeEntry<GDataEntryStandardDoc>(QStringLiteral("document:1"), true)));
    dataLayer.addDocProxy(proxyFor(makeEntry<GDataEntryFolderDoc>(QStringLiteral("folder:2"), true)));
    dataLayer.addDocProxy(proxyFor(makeEntry<GDataEntryPDFDoc>(QStringLiteral("pdf:3"), false)));
    const QList<QGDocsFileSystemItemPtr> items = provider.allItems();
    // The size is checked before the identifiers go into a set. Three items and three distinct
    // identifiers together rule out duplicates, which the set alone would swallow.
    ASSERT_EQ(items.size(), 3);
    // A set leaves the order open: the test fixes which items are returned, not their sequence.
    QSet<QString> identifiers;
    for (const QGDocsFileSystemItemPtr &item : items)
        identifiers.insert(item->fileSystemItemID());
    EXPECT_EQ(identifiers, (QSet<QString>{QStringLiteral("document:1"), QStringLiteral("folder:2"), QStringLiteral("pdf:3")}));

    // Without a data layer the provider has nothing to offer, and no crash.
    const QGDataLayerFileSystemProvider orphan(nullptr);
    EXPECT_TRUE(orphan.allItems().isEmpty());
    EXPECT_EQ(orphan.fileSystemDocsService(), nullptr);
    EXPECT_TRUE(orphan.fileSystemDocsUploadLink().isEmpty());
}

// ---------------------------------------------------------------- icon data

QImage solidImage(int width, int height, const QColor &color)
{
    // The format has an alpha channel, which the translucent test colour needs. A new QImage has
    // uninitialised pixels, so the fill has to follow before anything reads it.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Colours compared with room for the rounding of scaling and alpha.
::testing::AssertionResult nearColor(const QColor &actual, const QColor &expected)
{
    // The distance is the largest difference of the four channels, not their sum. With an expected
    // alpha of 200, an actual 198 passes and 197 fails, however well red, green and blue agree.
    const int distance = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                                   std::abs(actual.blue() - expected.blue()), std::abs(actual.alpha() - expected.alpha())});
    if (distance <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                         << expected.name(QColor::HexArgb).toStdString();
}

// The pieces of an icon family with one element: an eight-byte family header of magic and total
// length, an eight-byte element header of type and length, then the payload. Both lengths include
// their own header.
struct IconFamily {
    QByteArray magic;
    quint32 totalLength = 0;
    QByteArray type;
    quint32 elementLength = 0;
    QByteArray data;
};

IconFamily parseFamily(const QByteArray &bytes)
{
    IconFamily family;
    // Anything shorter than the two headers returns the default family with empty fields and zero
    // lengths. Bad data then shows up as a failed comparison in the caller and not as a read past
    // the end.
    if (bytes.size() < 16)
        return family;
    family.magic = bytes.left(4);
    // The lengths are stored big-endian and must be converted, or they would come out byte-swapped
    // on a little-endian machine.
    family.totalLength = qFromBigEndian<quint32>(bytes.constData() + 4);
    family.type = bytes.mid(8, 4);
    family.elementLength = qFromBigEndian<quint32>(bytes.constData() + 12);
    // Takes everything after the headers without consulting the element length, so the test has to
    // compare that length separately.
    family.data = bytes.mid(16);
    return family;
}

// Gives each test a log file in a temporary directory of its own, so that a test can look for the
// message a rejected width leaves behind. The registry tests below run on the same fixture.
class IconDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a usable directory there is no place for the log, and a fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(logs.isValid());
        QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("test.log")));
        QCLogger::sharedLogger().setLogLevel(1);
    }
    static QString log() { return QCLogger::sharedLogger().logContents(); }

    // Created with the fixture object and removed, files included, when that object is destroyed
    // after the test.
    QTemporaryDir logs;
};

TEST_F(IconDataTest, EachIconWidthGivesOneElementOfItsTypeHoldingAPNGOfThatSize)
{
    const QList<QPair<int, QByteArray>> widths = {{128, "ic07"}, {256, "ic08"}, {512, "ic09"}};
    for (const auto &[width, type] : widths) {
        SCOPED_TRACE(width);
        // The 40 by 40 source is smaller than all three widths, so it always has to be scaled up.
        // It has a single colour, so scaling cannot change the centre pixel checked below, and its
        // alpha of 200 shows that transparency survives.
        const QByteArray bytes = icnsDataWithWidth(solidImage(40, 40, QColor(20, 120, 220, 200)), width);
        const IconFamily family = parseFamily(bytes);
        EXPECT_EQ(family.magic, QByteArray("icns"));
        EXPECT_EQ(family.totalLength, quint32(bytes.size()));
        EXPECT_EQ(family.type, type);
        // Only the family header lies outside the element, hence the eight bytes less: a family of
        // 1000 bytes in all would hold an element of length 992.
        EXPECT_EQ(family.elementLength, quint32(bytes.size() - 8)) << "the one element fills the family";
        // Naming the format makes decoding fail if the payload is some other kind of image.
        const QImage decoded = QImage::fromData(family.data, "PNG");
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), QSize(width, width));
        EXPECT_TRUE(nearColor(decoded.pixelColor(width / 2, width / 2), QColor(20, 120, 220, 200)));
    }
}

TEST_F(IconDataTest, ANonSquareImageIsStretchedOverTheWholeSquare)
{
    // Left half red, right half blue, 4:1; kept in proportion it would leave
    // the top and bottom of the square empty.
    QImage wide = solidImage(200, 50, Qt::red);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is read on the next line.
    QPainter(&wide).fillRect(QRect(100, 0, 100, 50), Qt::blue);
    const QImage decoded = QImage::fromData(parseFamily(icnsDataWithWidth(wide, 128)).data, "PNG");
    ASSERT_EQ(decoded.size(), QSize(128, 128));
    // Kept in proportion, 200 by 50 would become 128 by 32 and fill only rows 48 to 79 when
    // centred. Rows 1 and 126 would then be empty, while row 64 is coloured either way.
    for (int y : {1, 64, 126}) {
        // Columns 10 and 117 lie well away from the seam at column 64, where smooth scaling may
        // blend red into blue.
        EXPECT_TRUE(nearColor(decoded.pixelColor(10, y), QColor(Qt::red))) << y;
        EXPECT_TRUE(nearColor(decoded.pixelColor(117, y), QColor(Qt::blue))) << y;
    }
}

TEST_F(IconDataTest, AnyOtherWidthIsLoggedAndGivesNoData)
{
    // Besides zero and a size on either side of the accepted range, -128 makes sure the sign is
    // not dropped.
    for (int width : {64, 0, -128, 1024}) {
        EXPECT_TRUE(icnsDataWithWidth(solidImage(16, 16, Qt::green), width).isNull()) << width;
        // The log may still hold the messages of earlier rounds, but none of them contains the
        // text for a later width, so each match belongs to its own call.
        EXPECT_TRUE(log().contains(QStringLiteral("Invalid icon width: %1").arg(width))) << log().toStdString();
    }
    // The width is a valid one, so only the null image can be the reason for the null result.
    EXPECT_TRUE(icnsDataWithWidth(QImage(), 128).isNull()) << "a null image";
}

// ---------------------------------------------------------------- icons registry

using CustomIconsManagerTest = IconDataTest;

TEST_F(CustomIconsManagerTest, TheFirstRegistrationOfAClassWinsUntilItIsDeregistered)
{
    QGDocsCustomIconsManager &icons = QGDocsCustomIconsManager::sharedCustomIconsManager();
    const QImage red = solidImage(32, 32, Qt::red);
    const QImage blue = solidImage(32, 32, Qt::blue);
    // The registry is shared as well, and this class has to be free at the start: the first
    // registration wins, so an older icon would keep the red one out.
    EXPECT_TRUE(icons.customIconDataForFileSystemItemClass(QGDocsFileSystemTrashGroupClass).isNull());

    icons.registerCustomIcon(red, QGDocsFileSystemTrashGroupClass);
    const QByteArray first = icons.customIconDataForFileSystemItemClass(QGDocsFileSystemTrashGroupClass);
    // An image is stored as icon-family data of width 128, whatever its own size; here a 32 by 32
    // image goes in.
    EXPECT_EQ(first, icnsDataWithWidth(red, 128));
    icons.registerCustomIcon(blue, QGDocsFileSystemTrashGroupClass);
    // Ready-made data obeys the same rule as an image: neither form replaces what the class
    // already has.
    icons.registerCustomIconData(QByteArrayLiteral("other"), QGDocsFileSystemTrashGroupClass);
    EXPECT_EQ(icons.customIconDataForFileSystemItemClass(QGDocsFileSystemTrashGroupClass), first);
    EXPECT_TRUE(icons.customIconDataForFileSystemItemClass(QGDocsFileSystemStarredGroupClass).isNull()) << "classes are apart";

    // Replacing an icon takes two steps, deregistering and then registering again. Registering
    // blue alone was ignored above; after this call it is accepted.
    icons.deregisterCustomIconForFileSystemItemClass(QGDocsFileSystemTrashGroupClass);
    EXPECT_TRUE(icons.customIconDataForFileSystemItemClass(QGDocsFileSystemTrashGroupClass).isNull());
    icons.registerCustomIcon(blue, QGDocsFileSystemTrashGroupClass);
    EXPECT_EQ(icons.customIconDataForFileSystemItemClass(QGDocsFileSystemTrashGroupClass), icnsDataWithWidth(blue, 128));
}

TEST_F(CustomIconsManagerTest, NullImagesAndEmptyDataRegisterNothingAndLeaveTheClassFree)
{
    QGDocsCustomIconsManager &icons = QGDocsCustomIconsManager::sharedCustomIconsManager();
    icons.registerCustomIcon(QImage(), QGDocsFileSystemHiddenGroupClass);
    icons.registerCustomIconData(QByteArray(), QGDocsFileSystemHiddenGroupClass);
    // This array is empty but not null, unlike the one on the line before, so the registry has to
    // test for emptiness and not just for null.
    icons.registerCustomIconData(QByteArrayLiteral(""), QGDocsFileSystemHiddenGroupClass);
    EXPECT_TRUE(icons.customIconDataForFileSystemItemClass(QGDocsFileSystemHiddenGroupClass).isNull());

    // Under the first-wins rule this succeeds only if the three rejected calls left no entry
    // behind. The bytes come back unchanged, so data registered directly is not checked for being
    // a real icon family.
    icons.registerCustomIconData(QByteArrayLiteral("icns-bytes"), QGDocsFileSystemHiddenGroupClass);
    EXPECT_EQ(icons.customIconDataForFileSystemItemClass(QGDocsFileSystemHiddenGroupClass), QByteArrayLiteral("icns-bytes"));
}

TEST_F(CustomIconsManagerTest, ASingletonResetStartsWithAnEmptyRegistry)
{
    QGDocsCustomIconsManager::sharedCustomIconsManager().registerCustomIconData(QByteArrayLiteral("x"), QGDocsFileSystemTrashGroupClass);
    SingletonRegistry::resetAll();
    // The registry is fetched anew and not through a reference kept from before the reset, since
    // such a reference need not outlive it.
    EXPECT_TRUE(QGDocsCustomIconsManager::sharedCustomIconsManager().customIconDataForFileSystemItemClass(QGDocsFileSystemTrashGroupClass).isNull());
}

} // namespace

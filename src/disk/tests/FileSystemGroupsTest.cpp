// The volume's groups: which documents each lists, what may be created in
// each, and how the named groups are laid out.
#include "FileSystemTreeSupport.h"

#include "disk/QGDocsCustomIconsManager.h"

#include <gtest/gtest.h>

namespace {

// Checks which listings a document shows up in, which groups take or allow new files, and how the
// groups are named in two layouts. Each test builds its own TestVolume, loads described items into
// the tree with setNodes and compares the paths or names the volume then gives with written-out
// expectations. The paths are those of the advanced layout, except at the end of the last test,
// which makes a volume of the plain one. No volume outlives its test or case, so neither depends
// on what ran before.
const QString kFolder = QStringLiteral("folder:f1");

// The groups and sub-groups of the advanced layout by path.
const QString kGroupsAllItems = QStringLiteral("/All Items");
const QString kGroupsTrash = QStringLiteral("/Trash");
const QString kHidden = QStringLiteral("/Hidden");
const QString kStarred = QStringLiteral("/Starred");
const QString kOtherFiles = QStringLiteral("/Other Files");
// Folders show below this group under their titles, so the folder kFolder, titled Plans, is listed
// at "/My Folders/Plans".
const QString kGroupsMyFolders = QStringLiteral("/My Folders");
const QString kShared = QStringLiteral("/Folders Shared With Me");

// Every case loads its item next to the folder Plans and asks for the paths of all listings that
// show the item's title. The search goes by title, so an item must not be titled Plans or like a
// group.
TEST(FileSystemGroupsTest, EachKindOfDocumentIsListedInItsGroups)
{
    struct Case {
        const char *name;
        TestItem item;
        // The complete set of listings: a path missing here must not show the item either. The
        // order does not matter, and an empty list means that the item shows nowhere.
        QStringList listedIn;
    };
    // The three flags are hidden, trashed and starred, in that order. Trashed wins over the
    // others: Old.txt has all three and shows in Trash only. Hidden comes next: Secret is starred
    // too, yet it is expected in Hidden and its folder, not in Starred.
    const QList<Case> cases = {
        {"a trashed Google document is listed in Trash only",
         TestItem(QStringLiteral("document:t"), QStringLiteral("Memo")).withFlags(false, true, false), {kGroupsTrash}},
        {"a restored Google document is back in All Items and its kind sub-groups",
         TestItem(QStringLiteral("document:t"), QStringLiteral("Memo")),
         {kGroupsAllItems, QStringLiteral("/All Documents/Google Documents"), QStringLiteral("/Google Docs/Google Documents")}},
        {"a hidden document in a folder: Hidden and its folder, not All Items",
         TestItem(QStringLiteral("document:h"), QStringLiteral("Secret")).withFlags(true, false, true).inFolders({kFolder}),
         {kHidden, kGroupsMyFolders + QStringLiteral("/Plans")}},
        {"an uploaded Report.DOCX is an Office document, not an other file",
         TestItem(QStringLiteral("file:r"), QStringLiteral("Report.DOCX")).ofClass(QGDocsFileSystemGDataEntryFileDocClass),
         {kGroupsAllItems, QStringLiteral("/All Documents/Word Documents"), QStringLiteral("/Office Files/Word Documents")}},
        {"an uploaded file without extension is an other file",
         TestItem(QStringLiteral("file:n"), QStringLiteral("README")).ofClass(QGDocsFileSystemGDataEntryFileDocClass),
         {kGroupsAllItems, kOtherFiles}},
        {"a starred PDF in a folder",
         TestItem(QStringLiteral("pdf:p"), QStringLiteral("Scan.pdf"))
             .ofClass(QGDocsFileSystemGDataEntryPDFDocClass)
             .withFlags(false, false, true)
             .inFolders({kFolder}),
         {kGroupsAllItems, kOtherFiles, kStarred, kGroupsMyFolders + QStringLiteral("/Plans")}},
        {"a Google spreadsheet", TestItem(QStringLiteral("spreadsheet:s"), QStringLiteral("Budget")).ofClass(QGDocsFileSystemGDataEntrySpreadsheetDocClass),
         {kGroupsAllItems, QStringLiteral("/All Spreadsheets/Google Spreadsheets"), QStringLiteral("/Google Docs/Google Spreadsheets")}},
        {"an uploaded spreadsheet file",
         TestItem(QStringLiteral("file:x"), QStringLiteral("Sales.xlsx")).ofClass(QGDocsFileSystemGDataEntryFileDocClass),
         {kGroupsAllItems, QStringLiteral("/All Spreadsheets/Excel Spreadsheets"), QStringLiteral("/Office Files/Excel Spreadsheets")}},
        {"a trashed, hidden file is in Trash only",
         TestItem(QStringLiteral("file:th"), QStringLiteral("Old.txt")).ofClass(QGDocsFileSystemGDataEntryFileDocClass).withFlags(true, true, true),
         {kGroupsTrash}},
        {"a folder of the user shows in My Folders only", TestItem(QStringLiteral("folder:o"), QStringLiteral("Mine")).asFolder(),
         {kGroupsMyFolders}},
        {"a folder shared with the user", TestItem(QStringLiteral("folder:s"), QStringLiteral("Theirs")).asFolder().sharedWithMe(),
         {kShared}},
        {"a document of an unknown kind is left out",
         TestItem(QStringLiteral("mystery:m"), QStringLiteral("Mystery")).ofClass(QStringLiteral("GDataEntryDocBase")), {}},
        {"a document whose folder does not exist shows in the kind groups only",
         TestItem(QStringLiteral("document:lost"), QStringLiteral("Lost")).inFolders({QStringLiteral("folder:nowhere")}),
         {kGroupsAllItems, QStringLiteral("/All Documents/Google Documents"), QStringLiteral("/Google Docs/Google Documents")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestVolume volume;
        // The folder is loaded in the same call as the item, so inFolders({kFolder}) has something
        // to resolve to. "folder:nowhere" is the one parent that is never loaded, and its document
        // is therefore in no folder listing.
        volume.tree().setNodes(volume.nodes({TestItem(kFolder, QStringLiteral("Plans")).asFolder(), c.item}));
        QStringList expected = c.listedIn;
        // The lists are compared element by element, so both sides need one order. Sorted, "/All
        // Documents/Google Documents" comes before "/All Items".
        expected.sort();
        EXPECT_EQ(volume.foldersListing(c.item.title), expected);
    }
}

// Follows two parent links down. Each listing may show direct children only, so Deep must not
// appear in Outer although it lies beneath it.
TEST(FileSystemGroupsTest, ADocumentInAFolderOfAFolderGroupIsListedOnlyInsideTheFolder)
{
    TestVolume volume;
    // Inner names Outer as its parent and Deep names Inner, which gives the path "/My
    // Folders/Outer/Inner/Deep". Top names no parent at all.
    volume.tree().setNodes(volume.nodes({
        TestItem(QStringLiteral("folder:a"), QStringLiteral("Outer")).asFolder(),
        TestItem(QStringLiteral("folder:b"), QStringLiteral("Inner")).asFolder().inFolders({QStringLiteral("folder:a")}),
        TestItem(QStringLiteral("document:in"), QStringLiteral("Deep")).inFolders({QStringLiteral("folder:b")}),
        TestItem(QStringLiteral("document:top"), QStringLiteral("Top")),
    }));
    // Inner is a folder of the user as well, but having a loaded parent keeps it off the top
    // level.
    EXPECT_EQ(volume.names(kGroupsMyFolders), QStringList({QStringLiteral("Outer")}));
    EXPECT_EQ(volume.names(kGroupsMyFolders + QStringLiteral("/Outer")), QStringList({QStringLiteral("Inner")}));
    EXPECT_EQ(volume.names(kGroupsMyFolders + QStringLiteral("/Outer/Inner")), QStringList({QStringLiteral("Deep")}));
    // A top-level document belongs to no folder of the folder groups.
    EXPECT_EQ(volume.foldersListing(QStringLiteral("Top")),
              QStringList({QStringLiteral("/All Documents/Google Documents"), kGroupsAllItems, QStringLiteral("/Google Docs/Google Documents")}));
    // No group but the two folder groups lists a folder.
    EXPECT_EQ(volume.foldersListing(QStringLiteral("Outer")), QStringList({kGroupsMyFolders}));
}

// Asks every group in the list about every upload, so a group that takes too much fails just like
// one that takes too little: two names and twelve groups make 24 answers.
TEST(FileSystemGroupsTest, NewFilesAreTakenByTheGroupsThatMayCreateThem)
{
    TestVolume volume;
    // A class that a case expects in acceptedBy has to be in this array too, or nothing checks it.
    const QString groupClasses[] = {
        QGDocsFileSystemAllItemsGroupClass,          QGDocsFileSystemOtherFilesGroupClass,
        QGDocsFileSystemGoogleSpreadsheetsGroupClass, QGDocsFileSystemExcelSpreadsheetsGroupClass,
        QGDocsFileSystemMyFoldersGroupClass,         QGDocsFileSystemSharedFoldersGroupClass,
        QGDocsFileSystemGoogleDocsGroupClass,        QGDocsFileSystemAllSpreadsheetsGroupClass,
        QGDocsFileSystemHiddenGroupClass,            QGDocsFileSystemStarredGroupClass,
        QGDocsFileSystemTrashGroupClass,             QGDocsFileSystemWordDocumentsGroupClass,
    };
    struct Case {
        QString name;
        QStringList acceptedBy;
    };
    // The two names differ only in extension. Plan.xls is also taken by the Google and Excel
    // spreadsheet sub-groups, but not by the two groups above them, which leave documents to their
    // sub-groups.
    const QList<Case> cases = {
        {QStringLiteral("Plan.xls"),
         {QGDocsFileSystemAllItemsGroupClass, QGDocsFileSystemOtherFilesGroupClass, QGDocsFileSystemGoogleSpreadsheetsGroupClass,
          QGDocsFileSystemExcelSpreadsheetsGroupClass, QGDocsFileSystemMyFoldersGroupClass, QGDocsFileSystemSharedFoldersGroupClass}},
        {QStringLiteral("Plan.txt"),
         {QGDocsFileSystemAllItemsGroupClass, QGDocsFileSystemOtherFilesGroupClass, QGDocsFileSystemMyFoldersGroupClass,
          QGDocsFileSystemSharedFoldersGroupClass}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new upload has no identifier from the server yet, so its path serves as one.
        const QString path = QStringLiteral("/My Folders/Plans/") + c.name;
        // The node is only built and shown to the groups; setNodes is not called, so the answers
        // cannot come from a listing.
        auto upload = volume.node(TestItem(path, c.name).ofClass(QGDocsFileSystemGDataEntryNewUploadFileClass).inFolders({kFolder}));
        for (const QString &groupClass : groupClasses) {
            SCOPED_TRACE(groupClass.toStdString());
            EXPECT_EQ(volume.group(groupClass)->acceptsNode(*upload), c.acceptedBy.contains(groupClass));
        }
    }
}

// Puts the questions a program raises when it creates something: may a folder be made here, and
// may a file of this name. The second half checks which groups convert uploads.
TEST(FileSystemGroupsTest, WhatMayBeCreatedInEachGroup)
{
    TestVolume volume;
    struct Case {
        QString groupClass;
        bool folders;
        // Must be a subset of the names tried below; each name left out is expected to be refused.
        QStringList creatableNames;
    };
    // The upper-case "a.DOC" makes sure that extensions are compared without regard to case, and
    // the last name has no extension to go by.
    const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("a.DOC"), QStringLiteral("a.xlsx"), QStringLiteral("a.ppt"),
                               QStringLiteral("noextension")};
    // Groups that merely gather documents, such as Google Docs, Hidden, Starred and Trash, allow
    // nothing. The Google and the Word documents take the same name and differ only in the
    // conversion checked below.
    const QList<Case> cases = {
        {QGDocsFileSystemAllItemsGroupClass, false, names},
        {QGDocsFileSystemOtherFilesGroupClass, false, names},
        {QGDocsFileSystemMyFoldersGroupClass, true, names},
        {QGDocsFileSystemSharedFoldersGroupClass, true, names},
        {QGDocsFileSystemGoogleDocumentsGroupClass, false, {QStringLiteral("a.DOC")}},
        {QGDocsFileSystemWordDocumentsGroupClass, false, {QStringLiteral("a.DOC")}},
        {QGDocsFileSystemExcelSpreadsheetsGroupClass, false, {QStringLiteral("a.xlsx")}},
        {QGDocsFileSystemGooglePresentationsGroupClass, false, {QStringLiteral("a.ppt")}},
        {QGDocsFileSystemGoogleDocsGroupClass, false, {}},
        {QGDocsFileSystemAllDocumentsGroupClass, false, {}},
        {QGDocsFileSystemHiddenGroupClass, false, {}},
        {QGDocsFileSystemStarredGroupClass, false, {}},
        {QGDocsFileSystemTrashGroupClass, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.groupClass.toStdString());
        const QGDocsFileSystemGroupNodePtr group = volume.group(c.groupClass);
        // Stops here if the group is missing, since the lines below dereference it.
        ASSERT_TRUE(group);
        // No folder "/x" exists in the volume: the answer has to follow from the group and the
        // last part of the path.
        EXPECT_EQ(group->canCreateFolderAtFileSystemPath(QStringLiteral("/x/New Folder")), c.folders);
        for (const QString &name : names)
            EXPECT_EQ(group->canCreateFileAtFileSystemPath(QStringLiteral("/x/") + name), c.creatableNames.contains(name)) << name.toStdString();
    }
    // Only the Google sub-groups convert what is uploaded through them.
    for (const QGDocsFileSystemGroupNodePtr &group : volume.groups) {
        // True for three classes only, so any other group with the flag set fails as well.
        const bool google = group->nodeID() == QGDocsFileSystemGoogleDocumentsGroupClass
            || group->nodeID() == QGDocsFileSystemGooglePresentationsGroupClass
            || group->nodeID() == QGDocsFileSystemGoogleSpreadsheetsGroupClass;
        EXPECT_EQ(group->uploadFlagIsSet(QGDocsFileSystemGroupNode::ConvertUploads), google) << group->nodeID().toStdString();
    }
}

// Compares the two layouts by group count, names and where a document lands.
TEST(FileSystemGroupsTest, TheNamedGroupsOfEachLayout)
{
    TestVolume advanced(true);
    // Twelve groups at the top and six sub-groups, three Google and three Office ones. A sub-group
    // counts once although it shows under two parents, as "Google Presentations" does in "/Google
    // Docs" and "/All Presentations".
    ASSERT_EQ(advanced.groups.size(), 18);
    EXPECT_EQ(advanced.names(QStringLiteral("/")),
              QStringList({QStringLiteral("All Documents"), QStringLiteral("All Items"), QStringLiteral("All Presentations"),
                           QStringLiteral("All Spreadsheets"), QStringLiteral("Folders Shared With Me"), QStringLiteral("Google Docs"),
                           QStringLiteral("Hidden"), QStringLiteral("My Folders"), QStringLiteral("Office Files"),
                           QStringLiteral("Other Files"), QStringLiteral("Starred"), QStringLiteral("Trash")}));
    EXPECT_EQ(advanced.names(QStringLiteral("/Google Docs")),
              QStringList({QStringLiteral("Google Documents"), QStringLiteral("Google Presentations"), QStringLiteral("Google Spreadsheets")}));
    EXPECT_EQ(advanced.names(QStringLiteral("/All Presentations")),
              QStringList({QStringLiteral("Google Presentations"), QStringLiteral("Powerpoint Presentations")}));
    for (const QGDocsFileSystemGroupNodePtr &group : advanced.groups) {
        EXPECT_TRUE(group->isFolder());
        // The class doubles as the identifier, which is why groups can be looked up and compared
        // by class name in these tests.
        EXPECT_EQ(group->nodeClass(), group->nodeID());
        // Every group has its icon registered.
        EXPECT_FALSE(group->customIconData().isEmpty()) << group->nodeID().toStdString();
    }
    // Asks the shared icon manager directly, by class alone and without a group node.
    EXPECT_FALSE(QGDocsCustomIconsManager::sharedCustomIconsManager().customIconDataForFileSystemItemClass(QGDocsFileSystemTrashGroupClass).isEmpty());

    // The plain layout: the kind groups list documents themselves.
    TestVolume plain(false);
    // The six sub-groups are gone: 18 - 6 = 12.
    EXPECT_EQ(plain.groups.size(), 12);
    plain.tree().setNodes(plain.nodes({
        TestItem(QStringLiteral("document:d"), QStringLiteral("Letter")),
        TestItem(QStringLiteral("file:w"), QStringLiteral("Letter2.docx")).ofClass(QGDocsFileSystemGDataEntryFileDocClass),
    }));
    // "Letter" is also the start of the other document's title. Were titles matched in part,
    // "/Office Files" would show up here too.
    EXPECT_EQ(plain.foldersListing(QStringLiteral("Letter")),
              QStringList({QStringLiteral("/All Documents"), kGroupsAllItems, QStringLiteral("/Google Docs")}));
    EXPECT_EQ(plain.foldersListing(QStringLiteral("Letter2.docx")),
              QStringList({QStringLiteral("/All Documents"), kGroupsAllItems, QStringLiteral("/Office Files")}));
}

} // namespace

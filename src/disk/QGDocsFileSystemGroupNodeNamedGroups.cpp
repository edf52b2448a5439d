// The volume's named groups and their settings.
#include "disk/QGDocsFileSystemGroupNode.h"

#include "disk/QGDocsCustomIconsManager.h"
#include "disk/QGDocsFileSystemAllItemsNode.h"
#include "disk/QGDocsFileSystemFoldersGroup.h"
#include "disk/QGDocsFileSystemHiddenGroup.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemOtherFilesGroup.h"
#include "disk/QGDocsFileSystemProviderProtocol.h"
#include "disk/QGDocsFileSystemSharedFoldersGroup.h"
#include "disk/QGDocsFileSystemStarredGroup.h"
#include "disk/QGDocsFileSystemTrashGroup.h"

namespace {

// Names are given in lower case without a leading dot, and QLatin1String reads each byte as one
// character, so they must stay within Latin-1.
QStringList extensions(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list.append(QLatin1String(name));
    return list;
}

// Collects the groups in the order they are added. It keeps references to the provider and the
// context pointer, so it must not outlive the arguments it was built from.
struct Builder {
    const QGDocsFileSystemProviderProtocol &provider;
    const std::weak_ptr<QGDocsFileSystemContext> &context;
    QList<QGDocsFileSystemGroupNodePtr> groups;

    template <class Group> std::shared_ptr<Group> add(const QString &groupClass)
    {
        auto group = QGDocsFileSystemGroupNode::groupNodeWithNodeClass<Group>(
            groupClass, provider.titleForCustomGroupWithClass(groupClass), context);
        // The icon is registered under the group's class before it is read back: the group takes
        // its icon data from the shared manager, not straight from the provider.
        QGDocsCustomIconsManager &icons = QGDocsCustomIconsManager::sharedCustomIconsManager();
        icons.registerCustomIcon(provider.customIconForItemClass(groupClass), groupClass);
        group->setCustomIconData(icons.customIconDataForFileSystemItemClass(groupClass));
        // QGDocsFileSystemHierarchy::keepsChild reads this setting: with it on, a document inside
        // a folder is left out of the group's top level and shows only within that folder.
        group->setPreservesFolderHierarchy(groupClass == QGDocsFileSystemMyFoldersGroupClass
                                           || groupClass == QGDocsFileSystemSharedFoldersGroupClass);
        // The list shares the group with the returned pointer, so settings a caller makes after
        // this point still reach the listed group.
        groups.append(group);
        return group;
    }

    // A kind group: by class and extension; with the advanced layout only
    // the umbrella of its two sub-groups.
    void addKindGroup(const QString &groupClass, const QStringList &classes, const QStringList &titleExtensions, int filter)
    {
        auto group = add<QGDocsFileSystemGroupNode>(groupClass);
        // Refusing every document here does not hide the sub-groups, since keepsChild matches a
        // group by its parent identifiers and never asks acceptsNode about it. Documents then show
        // one level down instead of twice.
        if (provider.shouldDisplayAdvancedLayout()) {
            group->setFilterType(QGDocsFileSystemGroupNode::AcceptNothing);
            return;
        }
        group->setAcceptedFileNodeClasses(classes);
        group->setAcceptedFileNodeExtensions(titleExtensions);
        group->setFilterType(filter);
    }

    // A sub-group under two kind groups: documents of one class, optionally
    // with given extensions; new files only with its upload extensions.
    void addSubGroup(const QString &groupClass, const QStringList &parents, const QString &documentClass,
                     const QStringList &titleExtensions, int filter, const QStringList &uploadExtensions, bool convert)
    {
        auto group = add<QGDocsFileSystemGroupNode>(groupClass);
        // Having parents keeps the group out of the volume's root listing. It shows inside a group
        // whose node identifier equals one of these values, so they must match the identifiers of
        // the kind groups.
        group->setParentIDs(parents);
        group->setAcceptedFileNodeClasses({documentClass});
        group->setAcceptedFileNodeExtensions(titleExtensions);
        group->setFilterType(filter);
        group->setAcceptedFileExtensionsForUpload(uploadExtensions);
        group->setUploadFlag(QGDocsFileSystemGroupNode::RestrictNewFiles);
        if (convert)
            group->setUploadFlag(QGDocsFileSystemGroupNode::ConvertUploads);
    }
};

} // namespace

// Builds 12 groups, or 18 with the advanced layout. The order of the calls matters if the list
// becomes the hierarchy's root nodes: listings follow it, and where two siblings have the same
// title only the earlier one is listed.
QList<QGDocsFileSystemGroupNodePtr> QGDocsFileSystemGroupNode::namedGroups(const QGDocsFileSystemProviderProtocol &provider,
                                                                          const std::weak_ptr<QGDocsFileSystemContext> &context)
{
    Builder builder {provider, context, {}};
    const QStringList word = extensions({"doc", "docx"});
    const QStringList powerpoint = extensions({"ppt", "pptx"});
    const QStringList excel = extensions({"xls", "xlsx"});

    builder.add<QGDocsFileSystemAllItemsNode>(QGDocsFileSystemAllItemsGroupClass);
    // With no extensions given, the document class alone has to decide here.
    builder.addKindGroup(QGDocsFileSystemGoogleDocsGroupClass,
                         {QGDocsFileSystemGDataEntryStandardDocClass, QGDocsFileSystemGDataEntryPresentationDocClass,
                          QGDocsFileSystemGDataEntrySpreadsheetDocClass},
                         {}, AcceptEitherTest);
    // Both tests are needed because Word, PowerPoint and Excel files share one document class;
    // only the extension tells them apart.
    builder.addKindGroup(QGDocsFileSystemOfficeFilesGroupClass, {QGDocsFileSystemGDataEntryFileDocClass}, word + powerpoint + excel,
                         AcceptBothTests);
    // Either test is enough, so this group takes native documents by class and a "docx" file by
    // its extension. The next two groups work the same way.
    builder.addKindGroup(QGDocsFileSystemAllDocumentsGroupClass, {QGDocsFileSystemGDataEntryStandardDocClass}, word, AcceptEitherTest);
    builder.addKindGroup(QGDocsFileSystemAllPresentationsGroupClass, {QGDocsFileSystemGDataEntryPresentationDocClass}, powerpoint,
                         AcceptEitherTest);
    builder.addKindGroup(QGDocsFileSystemAllSpreadsheetsGroupClass, {QGDocsFileSystemGDataEntrySpreadsheetDocClass}, excel,
                         AcceptEitherTest);
    // No filter is set on the groups from here to the shared folders; the hidden group, for one,
    // decides membership in its own acceptsNode.
    builder.add<QGDocsFileSystemOtherFilesGroup>(QGDocsFileSystemOtherFilesGroupClass);
    builder.add<QGDocsFileSystemStarredGroup>(QGDocsFileSystemStarredGroupClass);
    builder.add<QGDocsFileSystemHiddenGroup>(QGDocsFileSystemHiddenGroupClass);
    builder.add<QGDocsFileSystemTrashGroup>(QGDocsFileSystemTrashGroupClass);
    builder.add<QGDocsFileSystemFoldersGroup>(QGDocsFileSystemMyFoldersGroupClass);
    builder.add<QGDocsFileSystemSharedFoldersGroup>(QGDocsFileSystemSharedFoldersGroupClass);

    // This must give the same answer as the check in addKindGroup. Otherwise the kind groups would
    // refuse all documents with no sub-groups to show them, or sub-groups would repeat what their
    // parents already list.
    if (provider.shouldDisplayAdvancedLayout()) {
        // The extensions serve uploads only: members are chosen by class, while a new "docx" file
        // is matched against the upload list and marked for conversion.
        builder.addSubGroup(QGDocsFileSystemGoogleDocumentsGroupClass,
                            {QGDocsFileSystemGoogleDocsGroupClass, QGDocsFileSystemAllDocumentsGroupClass},
                            QGDocsFileSystemGDataEntryStandardDocClass, {}, AcceptEitherTest, word, true);
        builder.addSubGroup(QGDocsFileSystemGooglePresentationsGroupClass,
                            {QGDocsFileSystemGoogleDocsGroupClass, QGDocsFileSystemAllPresentationsGroupClass},
                            QGDocsFileSystemGDataEntryPresentationDocClass, {}, AcceptEitherTest, powerpoint, true);
        builder.addSubGroup(QGDocsFileSystemGoogleSpreadsheetsGroupClass,
                            {QGDocsFileSystemGoogleDocsGroupClass, QGDocsFileSystemAllSpreadsheetsGroupClass},
                            QGDocsFileSystemGDataEntrySpreadsheetDocClass, {}, AcceptEitherTest, excel, true);
        // Here the same extensions choose the members and limit the new files, and uploads are not
        // marked for conversion. The group shows under both the office files and all documents.
        builder.addSubGroup(QGDocsFileSystemWordDocumentsGroupClass,
                            {QGDocsFileSystemOfficeFilesGroupClass, QGDocsFileSystemAllDocumentsGroupClass},
                            QGDocsFileSystemGDataEntryFileDocClass, word, AcceptBothTests, word, false);
        builder.addSubGroup(QGDocsFileSystemPowerpointPresentationsGroupClass,
                            {QGDocsFileSystemOfficeFilesGroupClass, QGDocsFileSystemAllPresentationsGroupClass},
                            QGDocsFileSystemGDataEntryFileDocClass, powerpoint, AcceptBothTests, powerpoint, false);
        builder.addSubGroup(QGDocsFileSystemExcelSpreadsheetsGroupClass,
                            {QGDocsFileSystemOfficeFilesGroupClass, QGDocsFileSystemAllSpreadsheetsGroupClass},
                            QGDocsFileSystemGDataEntryFileDocClass, excel, AcceptBothTests, excel, false);
    }
    return builder.groups;
}

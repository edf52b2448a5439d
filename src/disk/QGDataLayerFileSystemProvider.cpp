/*
 * Adapts the data layer to what the volume asks of its provider, and adds fixed tables of group
 * titles and icon names keyed by node class. The data layer is held by a guarded pointer and not
 * owned, so the methods that use it test it first. Documents are wrapped as items at the time of
 * the call, while titles and icons do not depend on the data layer at all. isLoadingAllItems()
 * tells whether the list from allItems() is still on its way.
 */
#include "disk/QGDataLayerFileSystemProvider.h"

#include "disk/QGDataEntryDocBaseProxyFileSystemItem.h"
#include "disk/QGDocsFileSystemNodeClasses.h"

#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataLayer.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// The values are the untranslated literals, marked so that the translation tools collect them. The
// context string in each row has to equal the one used in titleForCustomGroupWithClass(), or the
// translation is not found.
const QHash<QString, const char *> &groupTitles()
{
    // Built on the first call and shared afterwards; the language initialises a local static once,
    // even when several threads arrive together.
    static const QHash<QString, const char *> titles = {
        {QGDocsFileSystemAllItemsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "All Items")},
        {QGDocsFileSystemGoogleDocsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Google Docs")},
        {QGDocsFileSystemGoogleDocumentsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Google Documents")},
        {QGDocsFileSystemGooglePresentationsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Google Presentations")},
        {QGDocsFileSystemGoogleSpreadsheetsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Google Spreadsheets")},
        {QGDocsFileSystemOfficeFilesGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Office Files")},
        {QGDocsFileSystemWordDocumentsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Word Documents")},
        {QGDocsFileSystemPowerpointPresentationsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Powerpoint Presentations")},
        {QGDocsFileSystemExcelSpreadsheetsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Excel Spreadsheets")},
        {QGDocsFileSystemAllDocumentsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "All Documents")},
        {QGDocsFileSystemAllPresentationsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "All Presentations")},
        {QGDocsFileSystemAllSpreadsheetsGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "All Spreadsheets")},
        {QGDocsFileSystemOtherFilesGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Other Files")},
        {QGDocsFileSystemStarredGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Starred")},
        {QGDocsFileSystemHiddenGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Hidden")},
        {QGDocsFileSystemTrashGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Trash")},
        {QGDocsFileSystemMyFoldersGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "My Folders")},
        {QGDocsFileSystemSharedFoldersGroupClass, QT_TRANSLATE_NOOP("QGDataLayerFileSystemProvider", "Folders Shared With Me")},
    };
    return titles;
}

// Several classes may share one image, as the three folder rows do. PDFs and plain uploaded files
// have no row, so the lookup yields an empty name for them and they get no custom icon.
const QHash<QString, QString> &iconNames()
{
    static const QHash<QString, QString> names = {
        {QGDocsFileSystemGDataEntryStandardDocClass, QStringLiteral("TarndiskDocumentIconStandard32")},
        {QGDocsFileSystemGDataEntryPresentationDocClass, QStringLiteral("TarndiskDocumentIconPresentation32")},
        {QGDocsFileSystemGDataEntrySpreadsheetDocClass, QStringLiteral("TarndiskDocumentIconSpreadsheet32")},
        {QGDocsFileSystemGDataEntryFolderDocClass, QStringLiteral("TarndiskDocumentIconFolder512")},
        {QGDocsFileSystemMyFoldersGroupClass, QStringLiteral("TarndiskDocumentIconFolder512")},
        {QGDocsFileSystemSharedFoldersGroupClass, QStringLiteral("TarndiskDocumentIconFolder512")},
        {QGDocsFileSystemAllItemsGroupClass, QStringLiteral("TarndiskIconAllFiles")},
        {QGDocsFileSystemGoogleDocsGroupClass, QStringLiteral("TarndiskIconAllFiles")},
        {QGDocsFileSystemOfficeFilesGroupClass, QStringLiteral("TarndiskIconAllFiles")},
        {QGDocsFileSystemGoogleDocumentsGroupClass, QStringLiteral("TarndiskDocumentIconStandardDoc16")},
        {QGDocsFileSystemGooglePresentationsGroupClass, QStringLiteral("TarndiskDocumentIconPresentation16")},
        {QGDocsFileSystemAllPresentationsGroupClass, QStringLiteral("TarndiskDocumentIconPresentation16")},
        {QGDocsFileSystemGoogleSpreadsheetsGroupClass, QStringLiteral("TarndiskDocumentIconSpreadsheet16")},
        {QGDocsFileSystemAllSpreadsheetsGroupClass, QStringLiteral("TarndiskDocumentIconSpreadsheet16")},
        {QGDocsFileSystemWordDocumentsGroupClass, QStringLiteral("TarndiskDocumentIconStandardDoc")},
        {QGDocsFileSystemAllDocumentsGroupClass, QStringLiteral("TarndiskDocumentIconStandardDoc")},
        {QGDocsFileSystemPowerpointPresentationsGroupClass, QStringLiteral("TarndiskDocumentIconPresentation")},
        {QGDocsFileSystemExcelSpreadsheetsGroupClass, QStringLiteral("TarndiskDocumentIconSpreadsheet")},
        {QGDocsFileSystemOtherFilesGroupClass, QStringLiteral("TarndiskIconOtherGroup")},
        {QGDocsFileSystemStarredGroupClass, QStringLiteral("TarndiskIconStarredGroup")},
        {QGDocsFileSystemHiddenGroupClass, QStringLiteral("TarndiskIconHiddenGroup")},
        {QGDocsFileSystemTrashGroupClass, QStringLiteral("TarndiskIconTrashedGroup")},
    };
    return names;
}

} // namespace

// The pointer may be null from the start or become null when the data layer is destroyed; both
// cases are handled alike by the methods below.
QGDataLayerFileSystemProvider::QGDataLayerFileSystemProvider(QGDataLayer *dataLayer)
    : m_dataLayer(dataLayer)
{
}

QString QGDataLayerFileSystemProvider::iconResourcePath(const QString &imageName)
{
    // The names in the table carry neither folder nor extension; both are added here, so
    // "TarndiskIconTrashedGroup" becomes ":/disk/icons/TarndiskIconTrashedGroup.png".
    return QStringLiteral(":/disk/icons/%1.png").arg(imageName);
}

QString QGDataLayerFileSystemProvider::customIconNameForItemClass(const QString &nodeClass)
{
    return iconNames().value(nodeClass);
}

QString QGDataLayerFileSystemProvider::fileSystemVolumeIcon() const
{
    // A bare name, returned without passing through iconResourcePath().
    return QStringLiteral("CordwynDisk");
}

QString QGDataLayerFileSystemProvider::fileSystemVolumeName() const
{
    return QStringLiteral("Tarndisk");
}

bool QGDataLayerFileSystemProvider::shouldDisplayAdvancedLayout() const
{
    return true;
}

GDataServiceGoogleDocs *QGDataLayerFileSystemProvider::fileSystemDocsService() const
{
    // The caller receives a plain pointer that does not keep the service alive. The test comes
    // first because the data layer may be gone already.
    return m_dataLayer ? m_dataLayer->docsService() : nullptr;
}

GDataServiceGoogleSpreadsheet *QGDataLayerFileSystemProvider::fileSystemSpreadsheetsService() const
{
    return m_dataLayer ? m_dataLayer->spreadsheetsService() : nullptr;
}

QUrl QGDataLayerFileSystemProvider::fileSystemDocsUploadLink() const
{
    // The shared pointer keeps the feed alive until its link has been read. An empty address
    // covers two cases, no data layer and no feed yet, which the caller cannot tell apart.
    const std::shared_ptr<GDataFeedDocList> feed = m_dataLayer ? m_dataLayer->docListFeed() : nullptr;
    return feed ? feed->postLink().URL() : QUrl();
}

QUrl QGDataLayerFileSystemProvider::fileSystemDocsResumableUploadLink() const
{
    // Same path as the plain upload link, but read from the feed's uploadLink() instead of its
    // postLink().
    const std::shared_ptr<GDataFeedDocList> feed = m_dataLayer ? m_dataLayer->docListFeed() : nullptr;
    return feed ? feed->uploadLink().URL() : QUrl();
}

QString QGDataLayerFileSystemProvider::titleForCustomGroupWithClass(const QString &groupClass) const
{
    // An unknown class makes value() return a null pointer, which becomes an empty title. The
    // translation runs at each call and is not stored, so a translator installed later takes
    // effect.
    const char *title = groupTitles().value(groupClass);
    return title ? QCoreApplication::translate("QGDataLayerFileSystemProvider", title) : QString();
}

QImage QGDataLayerFileSystemProvider::customIconForItemClass(const QString &nodeClass) const
{
    const QString name = customIconNameForItemClass(nodeClass);
    // The test for an empty name avoids an attempt to load ":/disk/icons/.png". A null image is a
    // harmless answer for the icons manager, which registers nothing for it.
    return name.isEmpty() ? QImage() : QImage(iconResourcePath(name));
}

// Three questions in order: is the saved list being read, did it bring anything, and if not, is
// the account's first fetch under way. Later refreshes answer false, since they only update a list
// that is there.
bool QGDataLayerFileSystemProvider::isLoadingAllItems() const
{
    if (!m_dataLayer)
        return false;
    if (m_dataLayer->loadingPersistentDocumentList())
        return true;
    // Trashed documents count too: with 0 saved documents and 3 trashed ones the list is taken as
    // present, and the answer is false even during the first refresh. With 0 and 0 it depends on
    // the refresh.
    const bool savedListTaken =
        m_dataLayer->fetchedPersistentDocumentsCount() > 0 || m_dataLayer->fetchedPersistentTrashedDocumentsCount() > 0;
    return !savedListTaken && m_dataLayer->isFirstFileListRefresh() && m_dataLayer->refreshingDocList();
}

QList<QGDocsFileSystemItemPtr> QGDataLayerFileSystemProvider::allItems() const
{
    if (!m_dataLayer)
        return {};
    // New item objects are made at each call, so items from two calls are different pointers even
    // for the same document. Compare them by identifier, not by address.
    return QGDataEntryDocBaseProxyFileSystemItem::itemsForProxies(m_dataLayer->docProxiesDictionary().values());
}

#include "app/QGItemListSourceItem.h"

#include "app/QGConsoleImages.h"
#include "app/QGFileUploads.h"
#include "app/QGInformationAlertsController.h"
#include "app/QGMainConsoleController.h"
#include "app/QGOperationProgressPanelController.h"
#include "app/QGPasteboardTypes.h"
#include "app/QGSourceListStyle.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCStringExtensions.h"
#include "interfacekit/QCMimeDataExtensions.h"
#include "interfacekit/QCSourceViewCell.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QMenu>

const QString QGItemListSourceItem::HiddenCategoriesDefaultsKey = QStringLiteral("QGSourceViewHiddenCategories");

namespace {

QPointer<QMenu> s_categoryMenu;

} // namespace

QGItemListSourceItem::QGItemListSourceItem(const Definition &definition, QObject *parent)
    : QCSourceItemProtocol(parent),
      m_sourceItemIdentifier(QCStringExtensions::uuid()),
      m_displayName(definition.displayName),
      m_imageName(definition.imageName),
      m_docsFilter(definition.docsFilter),
      m_filterPredicate(definition.filterPredicate),
      m_fileExtensionsSupportedForDrop(definition.fileExtensionsSupportedForDrop),
      m_uploadConversionOption(definition.uploadConversionOption),
      m_sourceItemCategoryIdentifier(definition.sourceItemCategoryIdentifier)
{
    setObjectName(m_sourceItemCategoryIdentifier);
}

QGItemListSourceItem::~QGItemListSourceItem() = default;

void QGItemListSourceItem::addChild(QGItemListSourceItem *child)
{
    if (!child)
        return;
    child->setParent(this);
    m_allSourceViewChildren.append(child);
    if (!child->sourceItemIsHidden()) {
        m_sourceViewChildren.append(child);
        emit sourceViewChildrenChanged();
    }
}

QList<QGItemListSourceItem *> QGItemListSourceItem::allSourceViewChildren() const
{
    QList<QGItemListSourceItem *> children;
    for (const QPointer<QGItemListSourceItem> &child : m_allSourceViewChildren) {
        if (child)
            children.append(child);
    }
    return children;
}

QList<QObject *> QGItemListSourceItem::sourceViewChildren() const
{
    QList<QObject *> children;
    for (const QPointer<QGItemListSourceItem> &child : m_sourceViewChildren) {
        if (child)
            children.append(child);
    }
    return children;
}

bool QGItemListSourceItem::sourceItemIsHidden() const
{
    if (m_sourceItemCategoryIdentifier.isEmpty())
        return false;
    return UserDefaults::standard().dictionaryForKey(HiddenCategoriesDefaultsKey).value(m_sourceItemCategoryIdentifier).toBool();
}

void QGItemListSourceItem::setSourceItemIsHidden(bool hidden)
{
    if (m_sourceItemCategoryIdentifier.isEmpty())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    QVariantMap categories = defaults.dictionaryForKey(HiddenCategoriesDefaultsKey);
    categories.insert(m_sourceItemCategoryIdentifier, hidden);
    defaults.setValue(HiddenCategoriesDefaultsKey, categories);
}

bool QGItemListSourceItem::allowsConversion() const
{
    switch (m_uploadConversionOption) {
    case ConvertToGoogleFormats:
        return true;
    case KeepFileFormats:
        return false;
    default:
        return QGFileUploads::allowGoogleConversion();
    }
}

std::unique_ptr<QObject> QGItemListSourceItem::sourceViewCellForTableColumn(int)
{
    auto cell = std::make_unique<QCSourceViewCell>();
    cell->setRepresentedObject(this);
    return cell;
}

QCAttributedString QGItemListSourceItem::sourceViewText(bool selected) const
{
    return QGSourceListStyle::rowText(m_displayName, selected);
}

QImage QGItemListSourceItem::sourceViewImage() const
{
    return QGConsoleImages::imageNamed(m_imageName);
}

QWidget *QGItemListSourceItem::contentView()
{
    return QGMainConsoleController::hasSharedMainConsoleController() ? QGMainConsoleController::sharedMainConsoleController().docsView()
                                                                    : nullptr;
}

QWidget *QGItemListSourceItem::sidebarView()
{
    return QGMainConsoleController::hasSharedMainConsoleController()
               ? QGMainConsoleController::sharedMainConsoleController().docSidebarHostView()
               : nullptr;
}

Qt::DropAction QGItemListSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info)
{
    if (isDragFromDocumentTable(info) || m_fileExtensionsSupportedForDrop.isEmpty())
        return Qt::IgnoreAction;
    if (m_fileExtensionsSupportedForDrop.contains(QStringLiteral("*")))
        return QCMimeDataExtensions::filenames(data).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
    for (const QString &path : QCMimeDataExtensions::filenames(data)) {
        if (m_fileExtensionsSupportedForDrop.contains(QFileInfo(path).suffix().toLower()))
            return Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

bool QGItemListSourceItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info)
{
    if (isDragFromDocumentTable(info))
        return false;
    const QStringList paths = QCMimeDataExtensions::filenames(data);
    if (paths.isEmpty()) {
        // Nothing to upload is no success: no first-upload reminder for it.
        QGFileUploads::postUploadError(QCError(QStringLiteral("QGFileUploadsErrorDomain"), 1, QCError::userInfoWithMessage(
                                                   QGFileUploads::failureMessageForPaths(paths))),
                                       paths);
        return false;
    }
    if (!QGFileUploads::uploadToRoot(paths, allowsConversion()))
        return false;
    QGInformationAlertsController::showFirstUploadInformationAlert();
    return true;
}

void QGItemListSourceItem::reloadData()
{
    QList<QPointer<QGItemListSourceItem>> visible;
    for (const QPointer<QGItemListSourceItem> &child : std::as_const(m_allSourceViewChildren)) {
        if (child && !child->sourceItemIsHidden())
            visible.append(child);
    }
    if (visible == m_sourceViewChildren)
        return;
    m_sourceViewChildren = visible;
    emit sourceViewChildrenChanged();
}

QMenu *QGItemListSourceItem::menuForEvent(const QPoint &)
{
    return emptyMenu(s_categoryMenu);
}

void QGItemListSourceItem::didSelect()
{
    QGMainConsoleController &console = QGMainConsoleController::sharedMainConsoleController();
    console.setDocsFilter(m_docsFilter);
    console.setSourceFilterString(m_filterPredicate);
}

QList<QGDocProxyPtr> QGItemListSourceItem::draggedDocuments(const QMimeData *data)
{
    QList<QGDocProxyPtr> documents;
    const QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    for (const QString &resourceID : QGPasteboard::docArray(data)) {
        if (QGDocProxyPtr proxy = dataLayer.docProxyWithResourceID(resourceID); proxy && !documents.contains(proxy))
            documents.append(proxy);
    }
    return documents;
}

bool QGItemListSourceItem::isDragFromDocumentTable(const QCDragInfo &info)
{
    // Without a console there is no document table to drag from.
    return info.source && QGMainConsoleController::hasSharedMainConsoleController()
           && QGMainConsoleController::sharedMainConsoleController().isDragFromDocumentTable(info.source.data());
}

bool QGItemListSourceItem::networkIsUp()
{
    return QCNetworkConnectionMonitor::networkConnectionStatusOK();
}

void QGItemListSourceItem::runOperationPanel(const QString &progress, const QString &operation, const QString &identifier,
                                             bool closeWindowWhenFinished)
{
    QGOperationProgressPanelController &panel = QGOperationProgressPanelController::sharedOperationPanel();
    if (panel.progressActive())
        return;
    panel.setProgressString(progress);
    panel.setOperationString(operation);
    panel.setOperationIdentifier(identifier);
    panel.runModal(closeWindowWhenFinished);
}

QMenu *QGItemListSourceItem::emptyMenu(QPointer<QMenu> &slot)
{
    SingletonRegistry::registerResetOnce(&slot, [&slot] {
        delete slot.data();
        slot = nullptr;
    });
    if (!slot)
        slot = new QMenu;
    return slot;
}

/*
 * Backs one row of the source list with a fixed definition and a hidden flag kept in the user
 * defaults. Children sit in two lists: the full one that addChild() fills, and the visible one
 * that the source list reads. Writing the flag changes the defaults alone, so the parent's
 * reloadData() has to run before a row appears or leaves. Selecting a row hands its filter and
 * predicate to the console; dropping files on it goes through an accept check and then an upload
 * to the top level.
 */
#include "app/QGItemListSourceItem.h"

#include "app/QGConsoleImages.h"
#include "app/QGFileUploads.h"
#include "app/QGInformationAlertsController.h"
#include "app/QGMainConsoleController.h"
#include "app/QGSourceListStyle.h"
#include "interfacekit/QCMimeDataExtensions.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QMenu>

const QString QGItemListSourceItem::HiddenCategoriesDefaultsKey = QStringLiteral("QGSourceViewHiddenCategories");

namespace {

QPointer<QMenu> s_categoryMenu;

} // namespace

QGItemListSourceItem::QGItemListSourceItem(const Definition &definition, QObject *parent)
    : QGSourceItem(parent),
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

// The hidden state is read here to decide whether the child starts in the visible list; later
// changes are picked up by reloadData().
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
    return liveRows<QGItemListSourceItem>(m_allSourceViewChildren);
}

bool QGItemListSourceItem::sourceItemIsHidden() const
{
    if (m_sourceItemCategoryIdentifier.isEmpty())
        return false;
    // A category with no stored entry yields an invalid QVariant, whose toBool() is false, so rows
    // start out visible.
    return UserDefaults::standard().dictionaryForKey(HiddenCategoriesDefaultsKey).value(m_sourceItemCategoryIdentifier).toBool();
}

void QGItemListSourceItem::setSourceItemIsHidden(bool hidden)
{
    if (m_sourceItemCategoryIdentifier.isEmpty())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    // The whole dictionary is read, changed and written back so that the other categories keep
    // their state.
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
    // FollowConversionDefault lands here, and so does any other integer, since the option is
    // stored as a plain int.
    default:
        return QGFileUploads::allowGoogleConversion();
    }
}

QCAttributedString QGItemListSourceItem::sourceViewText(bool selected) const
{
    return QGSourceListStyle::rowText(m_displayName, selected);
}

QImage QGItemListSourceItem::sourceViewImage() const
{
    return QGConsoleImages::imageNamed(m_imageName);
}

Qt::DropAction QGItemListSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info)
{
    if (isDragFromDocumentTable(info) || m_fileExtensionsSupportedForDrop.isEmpty())
        return Qt::IgnoreAction;
    // The wildcard skips the extension test but still needs at least one file name in the drag.
    if (m_fileExtensionsSupportedForDrop.contains(QStringLiteral("*")))
        return QCMimeDataExtensions::filenames(data).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
    for (const QString &path : QCMimeDataExtensions::filenames(data)) {
        // Extensions are compared in lower case and by the last suffix: "Report.DOCX" gives
        // "docx", "a.tar.gz" gives "gz". The first match settles the answer.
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
    // Stored before the signal, so a listener that asks for the children gets the new list.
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

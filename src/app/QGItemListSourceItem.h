#pragma once

#include "app/QGSourceItem.h"
#include "datalayer/QGDocsFilter.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

// One category row of the source list ("All Items", "Documents", "Starred",
// ...): selecting it shows the documents that pass its filter and predicate;
// dropping files of the kinds it lists uploads them to the account's top
// level, converted or not as the row says. The rows are made once per
// process by QGItemsSourceRootItem::allSourceViewChildren(); a row's hidden
// state lives in the user defaults under its category identifier, and hidden
// rows stay in the table but leave the source list. Main thread only.
class QGItemListSourceItem : public QGSourceItem {
    Q_OBJECT
public:
    // How dropped files are uploaded.
    enum UploadConversionOption {
        FollowConversionDefault = 0, // the user default "QGAllowGoogleConversion"
        ConvertToGoogleFormats = 1,
        KeepFileFormats = 2,
    };

    // The defaults key of the hidden categories: a dictionary from category
    // identifier to a bool.
    static const QString HiddenCategoriesDefaultsKey;

    struct Definition {
        QString displayName;
        QString imageName;
        QGDocsFilterPtr docsFilter;
        QString filterPredicate;
        // Lower-case extensions of the files the row takes; "*" takes any;
        // empty takes none.
        QStringList fileExtensionsSupportedForDrop;
        int uploadConversionOption = FollowConversionDefault;
        QString sourceItemCategoryIdentifier;
    };

    explicit QGItemListSourceItem(const Definition &definition, QObject *parent = nullptr);
    ~QGItemListSourceItem() override;

    QString displayName() const { return m_displayName; }
    QString imageName() const { return m_imageName; }
    QGDocsFilterPtr docsFilter() const { return m_docsFilter; }
    // The predicate text the document table evaluates with the filter.
    QString filterPredicate() const { return m_filterPredicate; }
    QStringList fileExtensionsSupportedForDrop() const { return m_fileExtensionsSupportedForDrop; }
    int uploadConversionOption() const { return m_uploadConversionOption; }
    QString sourceItemCategoryIdentifier() const { return m_sourceItemCategoryIdentifier; }

    // Appends a child row (the row becomes its parent).
    void addChild(QGItemListSourceItem *child);
    // Every child in table order, hidden ones too.
    QList<QGItemListSourceItem *> allSourceViewChildren() const;

    // Whether the user has hidden the category; never for a row without
    // category identifier.
    bool sourceItemIsHidden() const;
    // Stores the state under the category identifier; nothing for a row without one.
    void setSourceItemIsHidden(bool hidden);

    // Conversion for this row's uploads: forced on or off, or the user default.
    bool allowsConversion() const;

    // --- the source list ---
    bool sourceViewIsSelectable() const override { return true; }
    // The children that are not hidden, as of the last reloadData().
    QList<QObject *> sourceViewChildren() const override { return liveRows(m_sourceViewChildren); }
    QCAttributedString sourceViewText(bool selected) const override;
    QImage sourceViewImage() const override;
    // The console's document view and its sidebar.
    QWidget *contentView() override { return consoleDocsView(); }
    QWidget *sidebarView() override { return consoleDocSidebarView(); }
    // Copy when a dropped file (not from the document table) has a kind the row takes.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Uploads the dropped files to the top level; a refusal is posted as an error.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Takes the hidden state of the children again.
    void reloadData() override;
    // One empty menu shared by the category rows (no text-field menu).
    QMenu *menuForEvent(const QPoint &globalPosition) override;
    bool autoExpand() const override { return true; }
    bool autoCollapse() const override { return true; }
    // Shows the row's documents in the console's table.
    void didSelect() override;

private:
    QString m_displayName;
    QString m_imageName;
    QGDocsFilterPtr m_docsFilter;
    QString m_filterPredicate;
    QStringList m_fileExtensionsSupportedForDrop;
    int m_uploadConversionOption = FollowConversionDefault;
    QString m_sourceItemCategoryIdentifier;
    QList<QPointer<QGItemListSourceItem>> m_allSourceViewChildren;
    QList<QPointer<QGItemListSourceItem>> m_sourceViewChildren;
};

#pragma once

#include "datalayer/QGDocumentCategory.h"

#include <QList>
#include <QObject>
#include <QString>

// The list of document categories the source list shows, and the category of
// all documents. One per process, made on first use. Main thread only.
//
// Each observed key ("categories", "allItemsCategory") is announced after its
// change by `valueChanged(key)` and by a signal named after the key.
class QGDocumentCategoriesController : public QObject {
    Q_OBJECT
public:
    static QGDocumentCategoriesController &sharedDocumentCategoriesController();

    QList<QGDocumentCategoryPtr> categories() const { return m_categories; }
    // Null categories are left out.
    void setCategories(const QList<QGDocumentCategoryPtr> &categories);
    // Appends the category; a null one changes nothing.
    void addCategory(const QGDocumentCategoryPtr &category);
    QGDocumentCategoryPtr allItemsCategory() const { return m_allItemsCategory; }
    void setAllItemsCategory(const QGDocumentCategoryPtr &category);

signals:
    void valueChanged(const QString &key);
    void categoriesChanged();
    void allItemsCategoryChanged();

private:
    QGDocumentCategoriesController() = default;

    QList<QGDocumentCategoryPtr> m_categories;
    QGDocumentCategoryPtr m_allItemsCategory;
};

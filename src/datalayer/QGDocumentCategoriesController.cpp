/*
 * Keeps the shared category list and the all-documents category, and tells observers about
 * changes. Each setter updates its member before emitting, so a slot that reads back sees the new
 * value, first through the keyed signal and then through the specific one.
 */
#include "datalayer/QGDocumentCategoriesController.h"

#include "platform/SingletonRegistry.h"

namespace {

QGDocumentCategoriesController *g_sharedController = nullptr;

} // namespace

QGDocumentCategoriesController &QGDocumentCategoriesController::sharedDocumentCategoriesController()
{
    if (!g_sharedController) {
        g_sharedController = new QGDocumentCategoriesController;
        SingletonRegistry::registerReset([] {
            delete g_sharedController;
            // Without this the next call would return the deleted object; with it, that call makes
            // a new controller and registers its reset again.
            g_sharedController = nullptr;
        });
    }
    return *g_sharedController;
}

void QGDocumentCategoriesController::setCategories(const QList<QGDocumentCategoryPtr> &categories)
{
    m_categories.clear();
    for (const QGDocumentCategoryPtr &category : categories) {
        if (category)
            m_categories.append(category);
    }
    emit valueChanged(QStringLiteral("categories"));
    emit categoriesChanged();
}

void QGDocumentCategoriesController::addCategory(const QGDocumentCategoryPtr &category)
{
    if (!category)
        return;
    m_categories.append(category);
    emit valueChanged(QStringLiteral("categories"));
    emit categoriesChanged();
}

void QGDocumentCategoriesController::setAllItemsCategory(const QGDocumentCategoryPtr &category)
{
    // Compares pointers, not contents: setting the same category again after editing it announces
    // nothing.
    if (m_allItemsCategory == category)
        return;
    m_allItemsCategory = category;
    emit valueChanged(QStringLiteral("allItemsCategory"));
    emit allItemsCategoryChanged();
}

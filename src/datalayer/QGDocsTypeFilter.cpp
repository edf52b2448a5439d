/*
 * Decides by kind term and title extension whether a document passes. Each test answers alone, and
 * allowDoc joins the two according to the combine flag. An empty list fails its own test instead
 * of letting everything through.
 */
#include "datalayer/QGDocsTypeFilter.h"

#include "dataapi/GDataEntryDocBase.h"

std::shared_ptr<QGDocsTypeFilter> QGDocsTypeFilter::filterWithClasses(const QStringList &classes, const QStringList &extensions,
                                                                      bool combineFilters)
{
    auto filter = std::make_shared<QGDocsTypeFilter>();
    filter->setSupportedClasses(classes);
    filter->setSupportedExtensions(extensions);
    filter->setCombineFilters(combineFilters);
    return filter;
}

bool QGDocsTypeFilter::allowDocThroughClassFilter(const GDataEntryDocBase &entry) const
{
    if (m_supportedClasses.isEmpty())
        return false;
    const QString kind = entry.kindTerm();
    return !kind.isEmpty() && m_supportedClasses.contains(kind);
}

bool QGDocsTypeFilter::allowDocThroughExtensionFilter(const GDataEntryDocBase &entry) const
{
    if (m_supportedExtensions.isEmpty())
        return false;
    const QString extension = lowerTitleExtension(entry);
    return !extension.isEmpty() && m_supportedExtensions.contains(extension);
}

bool QGDocsTypeFilter::allowDoc(const GDataEntryDocBase &entry) const
{
    // With classes set but no extensions, this branch rejects every document, while the one below
    // leaves the decision to the class test alone.
    if (m_combineFilters)
        return allowDocThroughClassFilter(entry) && allowDocThroughExtensionFilter(entry);
    return allowDocThroughClassFilter(entry) || allowDocThroughExtensionFilter(entry);
}

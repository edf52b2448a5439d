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

QStringList QGDocsTypeFilter::supportedClasses() const
{
    QMutexLocker lock(&m_mutex);
    return m_supportedClasses;
}

void QGDocsTypeFilter::setSupportedClasses(const QStringList &classes)
{
    QMutexLocker lock(&m_mutex);
    m_supportedClasses = classes;
}

QStringList QGDocsTypeFilter::supportedExtensions() const
{
    QMutexLocker lock(&m_mutex);
    return m_supportedExtensions;
}

void QGDocsTypeFilter::setSupportedExtensions(const QStringList &extensions)
{
    QMutexLocker lock(&m_mutex);
    m_supportedExtensions = extensions;
}

bool QGDocsTypeFilter::combineFilters() const
{
    QMutexLocker lock(&m_mutex);
    return m_combineFilters;
}

void QGDocsTypeFilter::setCombineFilters(bool combine)
{
    QMutexLocker lock(&m_mutex);
    m_combineFilters = combine;
}

bool QGDocsTypeFilter::allowDocThroughClassFilter(const GDataEntryDocBase &entry) const
{
    const QStringList classes = supportedClasses();
    if (classes.isEmpty())
        return false;
    const QString kind = entry.kindTerm();
    return !kind.isEmpty() && classes.contains(kind);
}

bool QGDocsTypeFilter::allowDocThroughExtensionFilter(const GDataEntryDocBase &entry) const
{
    const QStringList extensions = supportedExtensions();
    if (extensions.isEmpty())
        return false;
    const QString extension = lowerTitleExtension(entry);
    return !extension.isEmpty() && extensions.contains(extension);
}

bool QGDocsTypeFilter::allowDoc(const GDataEntryDocBase &entry) const
{
    if (combineFilters())
        return allowDocThroughClassFilter(entry) && allowDocThroughExtensionFilter(entry);
    return allowDocThroughClassFilter(entry) || allowDocThroughExtensionFilter(entry);
}

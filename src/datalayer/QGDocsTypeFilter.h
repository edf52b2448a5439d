#pragma once

#include "datalayer/QGDocsFilter.h"

#include <QStringList>

// Picks documents by their entry class and by the extension of their title.
// Classes are named by their kind term (GDataEntryStandardDoc::kind(), ...),
// and an entry matches only the term of its own class: a subclass with a kind
// of its own does not match its base class's term. Extensions are lower case.
class QGDocsTypeFilter : public QGDocsFilter {
public:
    QGDocsTypeFilter() = default;
    static std::shared_ptr<QGDocsTypeFilter> filterWithClasses(const QStringList &classes, const QStringList &extensions,
                                                               bool combineFilters);

    QStringList supportedClasses() const { return m_supportedClasses; }
    void setSupportedClasses(const QStringList &classes) { m_supportedClasses = classes; }
    QStringList supportedExtensions() const { return m_supportedExtensions; }
    void setSupportedExtensions(const QStringList &extensions) { m_supportedExtensions = extensions; }
    // Both tests must pass (true) or either one (false).
    bool combineFilters() const { return m_combineFilters; }
    void setCombineFilters(bool combine) { m_combineFilters = combine; }

    // False without a class list; else whether it names the entry's kind.
    bool allowDocThroughClassFilter(const GDataEntryDocBase &entry) const;
    // False without an extension list or when the title has no extension;
    // else whether the list holds the title's lower-cased extension.
    bool allowDocThroughExtensionFilter(const GDataEntryDocBase &entry) const;
    bool allowDoc(const GDataEntryDocBase &entry) const override;

private:
    QStringList m_supportedClasses;
    QStringList m_supportedExtensions;
    bool m_combineFilters = false;
};

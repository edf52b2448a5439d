#pragma once

#include <QString>

#include <memory>

class GDataEntryDocBase;

// Answers for one Data API entry whether it belongs to a subset of the
// account's documents shown by a view. The base filter lets nothing through;
// the subclasses pick by kind and extension, by folder, or "other files".
class QGDocsFilter {
public:
    QGDocsFilter() = default;
    virtual ~QGDocsFilter() = default;
    QGDocsFilter(const QGDocsFilter &) = delete;
    QGDocsFilter &operator=(const QGDocsFilter &) = delete;

    virtual bool allowDoc(const GDataEntryDocBase &entry) const;

    // The lower-cased extension of the entry's title: what follows its last
    // dot, when that dot is neither the name's first character nor its last.
    // Empty when the title has none.
    static QString lowerTitleExtension(const GDataEntryDocBase &entry);
};

using QGDocsFilterPtr = std::shared_ptr<QGDocsFilter>;

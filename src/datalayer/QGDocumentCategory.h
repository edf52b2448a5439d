#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDocsFilter.h"

#include <QIcon>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

// One entry of the document list's source list: a title and an image, the
// filter and predicate that pick its documents, and a small store of
// settings kept in the standard user defaults as one dictionary under the
// category's persistence identifier. Main thread only.
class QGDocumentCategory {
public:
    using Predicate = std::function<bool(const QGDocProxyPtr &proxy)>;

    QGDocumentCategory() = default;

    QString persistenceID() const { return m_persistenceID; }
    void setPersistenceID(const QString &persistenceID) { m_persistenceID = persistenceID; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    // Null: no filter.
    QGDocsFilterPtr filter() const { return m_filter; }
    void setFilter(const QGDocsFilterPtr &filter) { m_filter = filter; }
    // Empty: no predicate.
    Predicate predicate() const { return m_predicate; }
    void setPredicate(Predicate predicate) { m_predicate = std::move(predicate); }
    QVariantMap extendedAttributes() const { return m_extendedAttributes; }
    void setExtendedAttributes(const QVariantMap &attributes) { m_extendedAttributes = attributes; }
    void setExtendedAttribute(const QVariant &value, const QString &key) { m_extendedAttributes.insert(key, value); }
    QIcon image() const { return m_image; }
    void setImage(const QIcon &image) { m_image = image; }

    // Stores one setting in the category's dictionary of the defaults (an
    // invalid value removes it). Nothing is stored for an empty key, without
    // a persistence identifier (logged), or while the defaults hold no
    // dictionary under the identifier: register one to enable the settings.
    // True when the setting was written.
    bool setValueForPersistenceKey(const QVariant &value, const QString &key);
    // The setting; invalid for an empty key, without a persistence identifier
    // (logged) or when it is not set.
    QVariant valueForPersistenceKey(const QString &key) const;

    // The proxies of `proxies` that the filter lets through (judged on their
    // entry) and the predicate accepts, and whose title contains
    // `searchTerm` ignoring case and diacritics (an empty term: any title).
    // The term is only ever compared as text.
    QSet<QGDocProxyPtr> matchingDocumentsFromArray(const QList<QGDocProxyPtr> &proxies, const QString &searchTerm) const;

    // Whether `text` contains `term` ignoring case and diacritics.
    static bool containsIgnoringCaseAndDiacritics(const QString &text, const QString &term);
    // The form texts are compared in by the search: decomposed, without
    // combining marks, case-folded. A title contains a term, ignoring case
    // and diacritics, when its form contains the term's; a caller that
    // searches many times keeps the titles' forms.
    static QString searchForm(const QString &text);

private:
    QString m_persistenceID;
    QString m_title;
    QGDocsFilterPtr m_filter;
    Predicate m_predicate;
    QVariantMap m_extendedAttributes;
    QIcon m_image;
};

using QGDocumentCategoryPtr = std::shared_ptr<QGDocumentCategory>;

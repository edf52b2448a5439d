/*
 * Picks a category's documents and keeps its settings in the user defaults. Matching runs each
 * proxy through the filter, the predicate and the title search in turn, and the first refusal
 * drops it. Settings share one dictionary per persistence identifier, so a write reads the whole
 * dictionary, changes one key and stores it back.
 */
#include "datalayer/QGDocumentCategory.h"

#include "dataapi/GDataEntryDocBase.h"
#include "foundation/QCLogger.h"
#include "platform/UserDefaults.h"

// The text decomposed, its combining marks dropped and case-folded: two
// texts that differ only in case and accents come out the same.
QString QGDocumentCategory::searchForm(const QString &text)
{
    // Decomposition splits an accented letter into base and mark: "É" becomes "E" plus U+0301, the
    // loop drops the mark, and folding leaves "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (!c.isMark())
            out.append(c);
    }
    return out.toCaseFolded();
}

bool QGDocumentCategory::setValueForPersistenceKey(const QVariant &value, const QString &key)
{
    if (key.isEmpty())
        return false;
    if (m_persistenceID.isEmpty()) {
        QCLOG(2, QStringLiteral("QGDocumentCategory cannot set persistence key %1 because it has no persistenceID").arg(key));
        return false;
    }
    UserDefaults &defaults = UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(m_persistenceID);
    // Checked before toMap(), which would turn a missing or differently typed value into an empty
    // map that the write below would then store.
    if (stored.typeId() != QMetaType::QVariantMap)
        return false;
    QVariantMap settings = stored.toMap();
    if (value.isValid())
        settings.insert(key, value);
    else
        settings.remove(key);
    return defaults.setValue(m_persistenceID, settings);
}

QVariant QGDocumentCategory::valueForPersistenceKey(const QString &key) const
{
    if (key.isEmpty())
        return {};
    if (m_persistenceID.isEmpty()) {
        QCLOG(2, QStringLiteral("QGDocumentCategory cannot access persistence key %1 because it has no persistenceID").arg(key));
        return {};
    }
    return UserDefaults::standard().dictionaryForKey(m_persistenceID).value(key);
}

bool QGDocumentCategory::containsIgnoringCaseAndDiacritics(const QString &text, const QString &term)
{
    return searchForm(text).contains(searchForm(term));
}

QSet<QGDocProxyPtr> QGDocumentCategory::matchingDocumentsFromArray(const QList<QGDocProxyPtr> &proxies, const QString &searchTerm) const
{
    QSet<QGDocProxyPtr> matching;
    // The term's folded form once, not once per document.
    const QString term = searchForm(searchTerm);
    for (const QGDocProxyPtr &proxy : proxies) {
        if (!proxy)
            continue;
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        // A proxy without an entry fails any filter. With no filter set it can still match, if the
        // predicate accepts it and the term is empty.
        if (m_filter && (!entry || !m_filter->allowDoc(*entry)))
            continue;
        if (m_predicate && !m_predicate(proxy))
            continue;
        // Tests the folded term, so a search text made only of combining marks counts as empty and
        // matches any title.
        if (!term.isEmpty() && !(entry && searchForm(entry->title()).contains(term)))
            continue;
        // The set drops repeated proxies and does not keep the order of the input.
        matching.insert(proxy);
    }
    return matching;
}

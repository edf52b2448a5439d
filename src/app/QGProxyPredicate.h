#pragma once

#include <QString>

#include <memory>

class QGDataEntryDocBaseProxy;

// The condition a source row puts on the documents it shows, written as text
// over the document proxy's flags, for example
//   "(wasViewedByMeOnline == YES || wasViewedByMeLocally ==YES) && isHidden == NO"
//
// Grammar: comparisons `keypath == YES` or `keypath == NO` (blanks optional),
// joined by `&&` and `||` (`&&` binds tighter) and grouped by parentheses.
// Key paths: isHidden, isStarred, isShared, isSharedByMe, isOwnedByMe,
// wasViewedByMeOnline, wasViewedByMeLocally, isFolderProxy, isLocal, and the
// entry's representedObject.isDeleted, representedObject.isStarred,
// representedObject.isHidden (NO for a proxy without an entry).
//
// A text that does not follow the grammar, or names another key, makes an
// invalid predicate: it matches no document and its problem is logged once.
// Main thread only.
class QGProxyPredicate {
public:
    // The predicate of a text, parsed once and kept for later calls with the
    // same text; null for a null or empty text, which means "no predicate".
    static std::shared_ptr<const QGProxyPredicate> predicateWithFormat(const QString &text);

    ~QGProxyPredicate();
    QGProxyPredicate(const QGProxyPredicate &) = delete;
    QGProxyPredicate &operator=(const QGProxyPredicate &) = delete;

    QString predicateFormat() const { return m_format; }
    bool isValid() const { return m_root != nullptr; }
    // What is wrong with the text (empty for a valid predicate).
    QString errorString() const { return m_errorString; }

    // Whether the document passes; false for an invalid predicate.
    bool evaluateWithObject(const QGDataEntryDocBaseProxy &proxy) const;

private:
    struct Node;
    class Parser;

    explicit QGProxyPredicate(const QString &text);
    static bool evaluate(const Node &node, const QGDataEntryDocBaseProxy &proxy);

    QString m_format;
    QString m_errorString;
    std::unique_ptr<const Node> m_root;
};

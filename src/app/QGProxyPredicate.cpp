/*
 * Turns a textual condition on a document proxy's flags into a tree once, then answers that
 * condition for as many proxies as asked. A lookup by the exact text comes first; on a miss the
 * constructor runs the parser, which always holds one token ahead and builds nodes carrying
 * function pointers, so evaluation does no name lookups. Text that fails to parse leaves the root
 * null and its message in the predicate, and that predicate is cached like a good one. Evaluation
 * is a recursive walk that stops as soon as the answer is settled.
 */
#include "app/QGProxyPredicate.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"

#include <QHash>

#include <vector>

namespace {

using Getter = bool (*)(const QGDataEntryDocBaseProxy &);

// The getters are lambdas without captures, so they convert to plain function pointers that a tree
// node can copy and keep.
struct KeyPath {
    QLatin1StringView name;
    Getter get;
};

// The key paths a predicate may name, each read from the proxy or its entry.
const KeyPath kKeyPaths[] = {
    {QLatin1StringView("isHidden"), [](const QGDataEntryDocBaseProxy &p) { return p.isHidden(); }},
    {QLatin1StringView("isStarred"), [](const QGDataEntryDocBaseProxy &p) { return p.isStarred(); }},
    {QLatin1StringView("isShared"), [](const QGDataEntryDocBaseProxy &p) { return p.isShared(); }},
    {QLatin1StringView("isSharedByMe"), [](const QGDataEntryDocBaseProxy &p) { return p.isSharedByMe(); }},
    {QLatin1StringView("isOwnedByMe"), [](const QGDataEntryDocBaseProxy &p) { return p.isOwnedByMe(); }},
    {QLatin1StringView("wasViewedByMeOnline"), [](const QGDataEntryDocBaseProxy &p) { return p.wasViewedByMeOnline(); }},
    {QLatin1StringView("wasViewedByMeLocally"), [](const QGDataEntryDocBaseProxy &p) { return p.wasViewedByMeLocally(); }},
    {QLatin1StringView("isFolderProxy"), [](const QGDataEntryDocBaseProxy &p) { return p.isFolderProxy(); }},
    {QLatin1StringView("isLocal"), [](const QGDataEntryDocBaseProxy &p) { return p.isLocal(); }},
    {QLatin1StringView("representedObject.isDeleted"),
     [](const QGDataEntryDocBaseProxy &p) {
         // Without an entry the flag reads as false, so `representedObject.isDeleted == NO` passes
         // for such a proxy and `== YES` does not.
         const GDataEntryDocBasePtr entry = p.representedObject();
         return entry && entry->isDeleted();
     }},
    {QLatin1StringView("representedObject.isStarred"),
     [](const QGDataEntryDocBaseProxy &p) {
         const GDataEntryDocBasePtr entry = p.representedObject();
         return entry && entry->isStarred();
     }},
    {QLatin1StringView("representedObject.isHidden"),
     [](const QGDataEntryDocBaseProxy &p) {
         const GDataEntryDocBasePtr entry = p.representedObject();
         return entry && entry->isHidden();
     }},
};

// The match is exact and case-sensitive. Null means an unknown key, which parsePrimary() turns
// into an error, so no finished tree holds a null getter.
Getter getterForKeyPath(const QString &keyPath)
{
    for (const KeyPath &key : kKeyPaths) {
        if (keyPath == key.name)
            return key.get;
    }
    return nullptr;
}

// Deeper grouping than any row needs is refused, so that no text can run
// the parser or the evaluation out of stack.
constexpr int kMaximumNesting = 32;

using Cache = QHash<QString, std::shared_ptr<const QGProxyPredicate>>;

// A function-local static is built on first use, and the reset callback reaches the same table
// through this function.
Cache &predicateCache()
{
    static Cache predicates;
    return predicates;
}

} // namespace

// A comparison, or the conjunction or disjunction of its children.
struct QGProxyPredicate::Node {
    // Compare uses `get` and `value`; And and Or use only `children`. A new node is a Compare with
    // a null getter, so it must be filled in before it is evaluated.
    enum class Kind { Compare, And, Or };
    Kind kind = Kind::Compare;
    Getter get = nullptr;
    bool value = false;
    std::vector<Node> children;
};

// Recursive descent over the text: or := and ("||" and)*, and := primary
// ("&&" primary)*, primary := "(" or ")" | keypath "==" (YES|NO).
class QGProxyPredicate::Parser {
public:
    // Reading the first token here sets up the rule the parse functions rely on: m_token is the
    // next token not yet consumed.
    explicit Parser(const QString &text) : m_text(text) { next(); }

    // The tree of the whole text; null with `error` set when it is malformed.
    std::unique_ptr<const Node> parse(QString *error)
    {
        auto root = std::make_unique<Node>();
        // Text of blanks alone gets this far, since it is not empty, and becomes an invalid
        // predicate rather than "no predicate".
        if (m_token == Token::End) {
            *error = QStringLiteral("it holds no condition");
            return nullptr;
        }
        if (!parseOr(*root, 0)) {
            *error = m_error;
            return nullptr;
        }
        // parseOr() stops at the first token it cannot use, so leftovers are caught here:
        // `isHidden == YES )` reports ")" at position 17.
        if (m_token != Token::End) {
            *error = QStringLiteral("unexpected %1").arg(describeToken());
            return nullptr;
        }
        return root;
    }

private:
    enum class Token { End, LeftParen, RightParen, And, Or, Equals, Word, Invalid };

    // Moves to the next token, which then spans m_start up to m_position. At the end of the text
    // it stays at End however often it is called.
    void next()
    {
        while (m_position < m_text.size() && m_text.at(m_position).isSpace())
            ++m_position;
        m_start = m_position;
        m_word.clear();
        if (m_position >= m_text.size()) {
            m_token = Token::End;
            return;
        }
        const QChar c = m_text.at(m_position);
        const QChar following = m_position + 1 < m_text.size() ? m_text.at(m_position + 1) : QChar();
        // Operators need both characters. A lone `&` consumes one character and becomes Invalid,
        // so the error message quotes just that character.
        auto pair = [&](QChar second, Token token) {
            if (following == second) {
                m_position += 2;
                m_token = token;
            } else {
                m_position += 1;
                m_token = Token::Invalid;
            }
        };
        if (c == u'(') {
            ++m_position;
            m_token = Token::LeftParen;
        } else if (c == u')') {
            ++m_position;
            m_token = Token::RightParen;
        } else if (c == u'&') {
            pair(u'&', Token::And);
        } else if (c == u'|') {
            pair(u'|', Token::Or);
        } else if (c == u'=') {
            pair(u'=', Token::Equals);
        } else if (c.isLetter() || c == u'_') {
            // Dots and digits belong to a word after its first character, so
            // `representedObject.isDeleted` is one token. YES and NO are words too; parsePrimary()
            // tells them apart from key paths by where they stand.
            while (m_position < m_text.size()
                   && (m_text.at(m_position).isLetterOrNumber() || m_text.at(m_position) == u'_' || m_text.at(m_position) == u'.'))
                ++m_position;
            m_word = m_text.mid(m_start, m_position - m_start);
            m_token = Token::Word;
        } else {
            ++m_position;
            m_token = Token::Invalid;
        }
    }

    QString describeToken() const
    {
        if (m_token == Token::End)
            return QStringLiteral("end of text");
        return QStringLiteral("\"%1\" at position %2").arg(m_text.mid(m_start, m_position - m_start)).arg(m_start + 1);
    }

    bool fail(const QString &message)
    {
        // The first message is kept. Returning false lets callers report and give up in one
        // statement.
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    // Parses operands with parseAnd(), which takes every `&&` before returning; that is what makes
    // `&&` bind tighter. `isShared == YES || isStarred == YES && isHidden == NO` becomes an Or of
    // isShared and an And of the other two. A single operand is moved out as it is, without a
    // wrapping node.
    bool parseOr(Node &out, int depth)
    {
        Node first;
        if (!parseAnd(first, depth))
            return false;
        if (m_token != Token::Or) {
            out = std::move(first);
            return true;
        }
        // A chain of any length becomes one node with its operands side by side, so recursion in
        // evaluate() deepens with parentheses, not with the length of the chain.
        out.kind = Node::Kind::Or;
        out.children.push_back(std::move(first));
        while (m_token == Token::Or) {
            next();
            Node operand;
            if (!parseAnd(operand, depth))
                return false;
            out.children.push_back(std::move(operand));
        }
        return true;
    }

    // Works as parseOr() does, one level down. The depth is passed on unchanged because only
    // parentheses add to it.
    bool parseAnd(Node &out, int depth)
    {
        Node first;
        if (!parsePrimary(first, depth))
            return false;
        if (m_token != Token::And) {
            out = std::move(first);
            return true;
        }
        out.kind = Node::Kind::And;
        out.children.push_back(std::move(first));
        while (m_token == Token::And) {
            next();
            Node operand;
            if (!parsePrimary(operand, depth))
                return false;
            out.children.push_back(std::move(operand));
        }
        return true;
    }

    // On success the current token is the one after the operand, which is what the loops in
    // parseAnd() and parseOr() test.
    bool parsePrimary(Node &out, int depth)
    {
        if (m_token == Token::LeftParen) {
            // The outermost parenthesis arrives with depth 0, so 32 nested levels are accepted and
            // the 33rd is refused.
            if (depth >= kMaximumNesting)
                return fail(QStringLiteral("parentheses nested deeper than %1").arg(kMaximumNesting));
            next();
            if (!parseOr(out, depth + 1))
                return false;
            if (m_token != Token::RightParen)
                return fail(QStringLiteral("expected \")\" but found %1").arg(describeToken()));
            next();
            return true;
        }
        if (m_token != Token::Word)
            return fail(QStringLiteral("expected a key path or \"(\" but found %1").arg(describeToken()));
        // Copied because next() clears m_word, while the later messages still need the key.
        const QString keyPath = m_word;
        const Getter get = getterForKeyPath(keyPath);
        if (!get)
            return fail(QStringLiteral("unknown key path \"%1\"").arg(keyPath));
        next();
        if (m_token != Token::Equals)
            return fail(QStringLiteral("expected \"==\" after \"%1\" but found %2").arg(keyPath, describeToken()));
        next();
        // Only the exact capitals are accepted; `yes` or `true` is an error.
        if (m_token != Token::Word || (m_word != QLatin1String("YES") && m_word != QLatin1String("NO")))
            return fail(QStringLiteral("expected YES or NO to compare \"%1\" with but found %2").arg(keyPath, describeToken()));
        out.kind = Node::Kind::Compare;
        out.get = get;
        // Must be read before next() clears the word.
        out.value = m_word == QLatin1String("YES");
        next();
        return true;
    }

    const QString m_text;
    qsizetype m_position = 0;
    // Kept apart from m_position so that describeToken() can quote the current token.
    qsizetype m_start = 0;
    Token m_token = Token::End;
    QString m_word;
    QString m_error;
};

// The key is the text as written, so two spellings that differ only in blanks are parsed and
// stored separately. Callers share ownership, so a predicate they hold outlives the clearing of
// the cache.
std::shared_ptr<const QGProxyPredicate> QGProxyPredicate::predicateWithFormat(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    Cache &predicates = predicateCache();
    if (const auto it = predicates.constFind(text); it != predicates.constEnd())
        return it.value();
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<const QGProxyPredicate> predicate(new QGProxyPredicate(text));
    // A bad text is reported when first seen; later calls get the same predicate quietly.
    if (!predicate->isValid())
        QCLOG(2, QStringLiteral("Ignoring the predicate \"%1\": %2").arg(text, predicate->errorString()));
    // Once the cache is cleared, the next call parses the text again and reports a bad one again.
    SingletonRegistry::registerResetOnce(&predicates, [] { predicateCache().clear(); });
    predicates.insert(text, predicate);
    return predicate;
}

// Parsing writes m_errorString while it produces m_root, so a predicate has either a tree or a
// message.
QGProxyPredicate::QGProxyPredicate(const QString &text)
    : m_format(text)
{
    m_root = Parser(text).parse(&m_errorString);
}

// Defined here because destroying m_root needs the complete Node, which the header only declares.
QGProxyPredicate::~QGProxyPredicate() = default;

bool QGProxyPredicate::evaluateWithObject(const QGDataEntryDocBaseProxy &proxy) const
{
    return m_root && evaluate(*m_root, proxy);
}

// And stops at the first child that fails, Or at the first that passes, so later getters may not
// be called.
bool QGProxyPredicate::evaluate(const Node &node, const QGDataEntryDocBaseProxy &proxy)
{
    switch (node.kind) {
    case Node::Kind::Compare:
        // Comparing with the wanted value covers both forms: for `isHidden == NO` on a document
        // that is not hidden, false == false passes.
        return node.get(proxy) == node.value;
    case Node::Kind::And:
        for (const Node &child : node.children) {
            if (!evaluate(child, proxy))
                return false;
        }
        return true;
    case Node::Kind::Or:
        for (const Node &child : node.children) {
            if (evaluate(child, proxy))
                return true;
        }
        return false;
    }
    // Reached only by a kind outside the enumeration; the switch handles each named one.
    return false;
}

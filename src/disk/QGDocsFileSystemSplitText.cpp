#include "disk/QGDocsFileSystemSplitText.h"

#include <QHash>

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

template <class Text> struct SharedHeads {
    struct Hash {
        size_t operator()(const Text &text) const { return size_t(qHash(text)); }
    };
    std::mutex mutex;
    // A set whose elements never move: the nodes point at them.
    std::unordered_set<Text, Hash> heads;
};

template <class Text> SharedHeads<Text> &sharedHeads()
{
    // Never destroyed: nodes may outlive the other statics at exit.
    static auto *heads = new SharedHeads<Text>;
    return *heads;
}

char asciiOf(QChar c)
{
    return c.unicode() < 128 ? char(c.unicode()) : '\0';
}

char asciiOf(char c)
{
    return c;
}

template <class Text> qsizetype tailStart(const Text &text, const char *separators)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char c = asciiOf(text.at(i));
        if (c != '\0' && std::strchr(separators, c))
            return i + 1;
    }
    return 0;
}

} // namespace

template <class Text> const Text *QGDocsFileSystemSplitText<Text>::sharedHead(const Text &head)
{
    if (head.isEmpty())
        return nullptr;
    SharedHeads<Text> &shared = sharedHeads<Text>();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.heads.find(head);
    if (found != shared.heads.end())
        return &*found;
    // Its own copy, no larger than it is: the text it came from may have room to spare.
    return &*shared.heads.insert(Text(head.constData(), head.size())).first;
}

template <class Text> QGDocsFileSystemSplitText<Text>::QGDocsFileSystemSplitText(const Text &text, const char *separators)
{
    const qsizetype start = tailStart(text, separators);
    if (start == 0) {
        // No larger than it is: a text put together piece by piece has room to grow that it never uses.
        m_tail = text.capacity() > text.size() ? Text(text.constData(), text.size()) : text;
        return;
    }
    m_head = sharedHead(text.left(start));
    m_tail = text.mid(start);
}

template <class Text> QGDocsFileSystemSplitText<Text> QGDocsFileSystemSplitText<Text>::fromParts(const Text &head, const Text &tail)
{
    QGDocsFileSystemSplitText split;
    split.m_head = sharedHead(head);
    split.m_tail = tail;
    return split;
}

QGDocsFileSystemSplitString splitLocalPath(const QString &path)
{
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype before = last > 0 ? path.lastIndexOf(QLatin1Char('/'), last - 1) : -1;
    if (before <= 0)
        return QGDocsFileSystemSplitString::fromParts(QString(), path.capacity() > path.size() ? QString(path.constData(), path.size()) : path);
    return QGDocsFileSystemSplitString::fromParts(path.left(before), path.mid(before));
}

template class QGDocsFileSystemSplitText<QString>;
template class QGDocsFileSystemSplitText<QByteArray>;

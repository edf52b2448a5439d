#pragma once

#include <QByteArray>
#include <QString>

// A text kept as a head shared by every text of the same head and a tail of
// its own. The local paths and addresses of an account's documents differ
// mostly in their last part (the folder of a path, an address up to its
// last "/" or "=", are the same for many): a node keeps only that part.
// Heads are kept for the life of the program; there are few of them.
//
// Copies are cheap (both parts are shared); a text is put together again
// when it is asked for.
template <class Text> class QGDocsFileSystemSplitText {
public:
    QGDocsFileSystemSplitText() = default;
    // `separators`: the characters after the last of which the tail starts.
    QGDocsFileSystemSplitText(const Text &text, const char *separators);

    Text text() const { return m_head ? *m_head + m_tail : m_tail; }
    bool isEmpty() const { return !m_head && m_tail.isEmpty(); }
    // Heads are kept once each: equal heads are the same head.
    bool operator==(const QGDocsFileSystemSplitText &other) const { return m_head == other.m_head && m_tail == other.m_tail; }

    // The one copy of a head, kept for the life of the program; null for an empty head.
    static const Text *sharedHead(const Text &head);
    // A text split where the caller says: the head is shared as any head
    // is, the tail kept as it is given (its data shared with the caller's).
    static QGDocsFileSystemSplitText fromParts(const Text &head, const Text &tail);

private:
    const Text *m_head = nullptr;
    Text m_tail;
};

using QGDocsFileSystemSplitString = QGDocsFileSystemSplitText<QString>;
using QGDocsFileSystemSplitBytes = QGDocsFileSystemSplitText<QByteArray>;

// A local path split before its last two parts: the library keeps each
// document in a folder of its own named by its identifier, so what the
// documents' paths share is the library's folder above those.
QGDocsFileSystemSplitString splitLocalPath(const QString &path);

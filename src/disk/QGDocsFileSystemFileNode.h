#pragma once

#include "disk/QGDocsFileSystemItemProtocol.h"
#include "disk/QGDocsFileSystemNode.h"

class QGDocsFileSystemFileNode;
using QGDocsFileSystemFileNodePtr = std::shared_ptr<QGDocsFileSystemFileNode>;

// The node of one document or folder of the account, made from its item; a
// file created in the volume is one too until its first upload (class
// QGDocsFileSystemGDataEntryNewUploadFileClass, its identifier its volume path).
class QGDocsFileSystemFileNode : public QGDocsFileSystemNode {
public:
    // What happened to the node since it was opened.
    enum ChangeFlag {
        Written = 1,
        Read = 2,
        NewUploadPending = 4,
        AllowConversion = 8,
    };

    explicit QGDocsFileSystemFileNode(std::weak_ptr<QGDocsFileSystemContext> context = {});

    static QGDocsFileSystemFileNodePtr fileSystemNodeWithFileSystemItem(const QGDocsFileSystemItemProtocol &item,
                                                                       std::weak_ptr<QGDocsFileSystemContext> context);

    // Takes the item's identity, title (as a volume name: "/" shown as ":"),
    // links, size, parents and flags; the hidden, trashed and starred flags
    // only while the node has no broken paths, the modification date only
    // for documents. Called again to refresh the node from its item.
    void setupWithFileSystemItem(const QGDocsFileSystemItemProtocol &item);

    bool isDocumentNode() const override { return true; }
    // Folders show as themselves; documents as shortcuts to their local file
    // or to their home in the volume, as the volume's settings say.
    int shortcutOptions() const override;

    int changeFlags() const;
    void setChangeFlags(int flags);
    void setChangeFlag(int flag);
    void clearChangeFlag(int flag);
    bool changeFlagIsSet(int flag) const;

private:
    int m_changeFlags = 0;
};

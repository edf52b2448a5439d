#pragma once

#include "disk/QGDocsFileSystemNode.h"

// A scratch file or folder of the volume, kept in the temporary files
// manager's scratch folder: identifier = its volume path, title = the last
// component, always hidden, shown as itself. Its attributes and content are
// those of the scratch item.
class QGDocsFileSystemTemporaryNode : public QGDocsFileSystemNode {
public:
    explicit QGDocsFileSystemTemporaryNode(std::weak_ptr<QGDocsFileSystemContext> context = {});

    bool isTemporaryNode() const override { return true; }
    QVariantMap attributes() override;
    bool setAttributes(const QVariantMap &attributes, const GMUserData &handle, QCError *error) override;
    using QGDocsFileSystemNode::setAttributes;
    // Moves the scratch item to the new title in its folder.
    bool rename(const QString &oldPath, const QString &newTitle, QCError *error) override;
    // Fails (ENOENT) when the scratch file is gone.
    bool open(int flags, GMUserData *userData, QCError *error) override;
};

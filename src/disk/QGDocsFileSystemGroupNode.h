#pragma once

#include "disk/QGDocsFileSystemNode.h"

#include <QList>
#include <QStringList>

class QGDocsFileSystemProviderProtocol;
class QGDocsFileSystemGroupNode;
using QGDocsFileSystemGroupNodePtr = std::shared_ptr<QGDocsFileSystemGroupNode>;

// A group folder of the volume ("All Items", "Starred", "My Folders", the
// kind groups and their sub-groups). A group lists every document its
// filter takes, and decides what may be created in it and whether files
// uploaded through it become native documents. Its identifier and class are
// its group class string.
//
// The settings are made when the volume's groups are built and only read
// afterwards.
class QGDocsFileSystemGroupNode : public QGDocsFileSystemNode {
public:
    // How the class test and the extension test combine.
    enum FilterType { AcceptNothing = 0, AcceptEverything = 1, AcceptBothTests = 2, AcceptEitherTest = 3 };
    enum UploadFlag {
        // Only names with an extension of acceptedFileExtensionsForUpload() may be created.
        RestrictNewFiles = 1,
        // New folders may be created (in a group that shows the folder tree).
        AllowNewFolders = 2,
        // Files uploaded from here become native documents.
        ConvertUploads = 4,
    };

    template <class Group = QGDocsFileSystemGroupNode>
    static std::shared_ptr<Group> groupNodeWithNodeClass(const QString &nodeClass, const QString &nodeTitle,
                                                         std::weak_ptr<QGDocsFileSystemContext> context = {})
    {
        return std::make_shared<Group>(nodeClass, nodeTitle, std::move(context));
    }

    QGDocsFileSystemGroupNode(const QString &nodeClass, const QString &nodeTitle, std::weak_ptr<QGDocsFileSystemContext> context);

    // The volume's named groups in their order: the twelve top-level groups,
    // then, with the provider's advanced layout, the six sub-groups of the
    // kind groups. Titles and icons come from the provider; each icon is
    // registered with the custom icons manager (the first one of a class stays).
    static QList<QGDocsFileSystemGroupNodePtr> namedGroups(const QGDocsFileSystemProviderProtocol &provider,
                                                           const std::weak_ptr<QGDocsFileSystemContext> &context);

    bool isGroupNode() const override { return true; }

    // The group shows the folder tree (folders at its top, documents inside
    // them); otherwise it shows documents only, no folders.
    bool preservesFolderHierarchy() const;
    void setPreservesFolderHierarchy(bool value);
    bool acceptsHiddenNodes() const;
    void setAcceptsHiddenNodes(bool value);
    bool acceptsTrashedNodes() const;
    void setAcceptsTrashedNodes(bool value);
    QStringList acceptedFileNodeClasses() const;
    void setAcceptedFileNodeClasses(const QStringList &classes);
    // Lower-case title extensions.
    QStringList acceptedFileNodeExtensions() const;
    void setAcceptedFileNodeExtensions(const QStringList &extensions);
    int filterType() const;
    void setFilterType(int type);
    QStringList acceptedFileExtensionsForUpload() const;
    void setAcceptedFileExtensionsForUpload(const QStringList &extensions);
    int uploadFlags() const;
    void setUploadFlags(int flags);
    bool uploadFlagIsSet(int flag) const;
    void setUploadFlag(int flag);
    void clearUploadFlag(int flag);

    // New folders: in a group that shows the folder tree and allows them.
    bool canCreateFolderAtFileSystemPath(const QString &path) const;
    // New files: anywhere unless restricted; when restricted, only names
    // whose lower-case extension is on the upload list.
    bool canCreateFileAtFileSystemPath(const QString &path) const;
    // Whether the group lists the node.
    virtual bool acceptsNode(const QGDocsFileSystemNode &node) const;

protected:
    // The filter every group starts from: new uploads the group may take,
    // then the folder, hidden and trashed tests, then the filter type.
    bool baseAcceptsNode(const QGDocsFileSystemNode &node) const;
    static bool isNewUpload(const QGDocsFileSystemNode &node);

private:
    bool m_preservesFolderHierarchy = false;
    bool m_acceptsHiddenNodes = false;
    bool m_acceptsTrashedNodes = false;
    QStringList m_acceptedFileNodeClasses;
    QStringList m_acceptedFileNodeExtensions;
    int m_filterType = AcceptEverything;
    QStringList m_acceptedFileExtensionsForUpload;
    int m_uploadFlags = RestrictNewFiles;
};

#pragma once

#include "disk/QGDocsFileSystemHierarchy.h"

#include <atomic>
#include <memory>

// What the nodes of one volume share: its tree and its display settings
// (which start as the helper's defaults have them). Every node is made with
// the context of its volume and reaches the tree only through it, so a
// volume's nodes never depend on which volume is mounted now. Nodes hold the
// context weakly: a node that outlives its volume (a call still holding it)
// finds no tree and answers as a node outside any tree.
class QGDocsFileSystemContext {
public:
    static std::shared_ptr<QGDocsFileSystemContext> create() { return std::make_shared<QGDocsFileSystemContext>(); }

    QGDocsFileSystemContext() = default;

    QGDocsFileSystemHierarchy &fileSystemHierarchy() { return m_hierarchy; }

    // Documents without a local copy are listed too (folders and local
    // documents always are).
    bool shouldDisplayNonDownloadedFiles() const { return m_shouldDisplayNonDownloadedFiles.load(); }
    void setShouldDisplayNonDownloadedFiles(bool display) { m_shouldDisplayNonDownloadedFiles.store(display); }
    // Documents are shown as shortcuts to their files in the local library
    // rather than to their home in the volume.
    bool shouldDisplayFilesAsAliasesOfLocalFiles() const { return m_shouldDisplayFilesAsAliasesOfLocalFiles.load(); }
    void setShouldDisplayFilesAsAliasesOfLocalFiles(bool display) { m_shouldDisplayFilesAsAliasesOfLocalFiles.store(display); }

private:
    QGDocsFileSystemHierarchy m_hierarchy;
    std::atomic<bool> m_shouldDisplayNonDownloadedFiles {false};
    std::atomic<bool> m_shouldDisplayFilesAsAliasesOfLocalFiles {true};
};

using QGDocsFileSystemContextPtr = std::shared_ptr<QGDocsFileSystemContext>;

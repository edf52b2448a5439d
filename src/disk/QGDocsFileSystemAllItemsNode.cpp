/*
 * Configures a group node to take the five document classes or the listed file extensions, and
 * widens its test for new uploads. The filter is set once, in the constructor, and acceptsNode()
 * then relies on the base class to apply it.
 */
#include "disk/QGDocsFileSystemAllItemsNode.h"

#include "disk/QGDocsFileSystemNodeClasses.h"

QGDocsFileSystemAllItemsNode::QGDocsFileSystemAllItemsNode(const QString &nodeClass, const QString &nodeTitle,
                                                           std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setFilterType(AcceptEitherTest);
    setAcceptedFileNodeClasses({QGDocsFileSystemGDataEntryPDFDocClass, QGDocsFileSystemGDataEntryStandardDocClass,
                                QGDocsFileSystemGDataEntryPresentationDocClass, QGDocsFileSystemGDataEntrySpreadsheetDocClass,
                                QGDocsFileSystemGDataEntryFileDocClass});
    setAcceptedFileNodeExtensions({QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("ppt"),
                                   QStringLiteral("pptx"), QStringLiteral("xls"), QStringLiteral("xlsx")});
    setUploadFlags(0);
}

bool QGDocsFileSystemAllItemsNode::acceptsNode(const QGDocsFileSystemNode &node) const
{
    // The second test matters for a new file that the filter refuses, for instance one whose
    // extension is not in the list.
    return baseAcceptsNode(node) || isNewUpload(node);
}

/*
 * Decides what one group lists through a chain of tests in which the first that settles the matter
 * returns: base rules, new uploads, visibility, node class and last the file extension.
 */
#include "disk/QGDocsFileSystemOtherFilesGroup.h"

#include "disk/QGDocsFileSystemNodeClasses.h"
#include "sync/QCPathUtils.h"

QGDocsFileSystemOtherFilesGroup::QGDocsFileSystemOtherFilesGroup(const QString &nodeClass, const QString &nodeTitle,
                                                                 std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setUploadFlags(0);
}

bool QGDocsFileSystemOtherFilesGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    if (!baseAcceptsNode(node))
        return false;
    // Asked before the class tests below, which let only two classes through.
    if (isNewUpload(node))
        return true;
    if (node.isTrashed() || node.isHidden())
        return false;
    const QString nodeClass = node.nodeClass();
    if (nodeClass == QGDocsFileSystemGDataEntryPDFDocClass)
        return true;
    if (nodeClass != QGDocsFileSystemGDataEntryFileDocClass)
        return false;
    static const QStringList officeExtensions = {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("ppt"),
                                                 QStringLiteral("pptx"), QStringLiteral("xls"), QStringLiteral("xlsx")};
    const QString extension = QCPathUtils::pathExtension(node.nodeTitle()).toLower();
    // "Report.DOCX" is lowered to "docx" and refused; "photo.jpg" and a title without an extension
    // are accepted.
    return extension.isEmpty() || !officeExtensions.contains(extension);
}

/*
 * Supplies the namespace list for documents and finds prefixes in that same list, so both agree.
 */
#include "dataapi/GDataDocConstants.h"

const QList<QPair<QString, QString>> &GDataDocConstants::baseDocumentNamespaces()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<QPair<QString, QString>> namespaces = {
        {QString(), kGDataNamespaceAtom},
        {QStringLiteral("app"), kGDataNamespaceAtomPub},
        {QStringLiteral("gd"), kGDataNamespaceGData},
        {QStringLiteral("docs"), kGDataNamespaceDocuments},
        {QStringLiteral("batch"), kGDataNamespaceBatch},
        {QStringLiteral("gAcl"), kGDataNamespaceACL},
        {QStringLiteral("openSearch"), kGDataNamespaceOpenSearch},
        {QStringLiteral("gContact"), kGDataNamespaceContact},
        {QStringLiteral("gs"), kGDataNamespaceSpreadsheet},
    };
    return namespaces;
}

QString GDataDocConstants::prefixForNamespace(const QString &uri)
{
    for (const auto &ns : baseDocumentNamespaces()) {
        // Atom's prefix is empty in the list; answering "atom" keeps it distinct from the empty
        // answer for an unknown URI.
        if (ns.second == uri)
            return ns.first.isEmpty() ? QStringLiteral("atom") : ns.first;
    }
    return QString();
}

/*
 * Supplies the refusing default that subclasses override, and leaves the extension rule to the
 * document proxy's lowerExtension().
 */
#include "datalayer/QGDocsFilter.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxyPrivate.h"

bool QGDocsFilter::allowDoc(const GDataEntryDocBase &) const
{
    return false;
}

QString QGDocsFilter::lowerTitleExtension(const GDataEntryDocBase &entry)
{
    return QGDataEntryDocBaseProxyPrivate::lowerExtension(entry.title());
}

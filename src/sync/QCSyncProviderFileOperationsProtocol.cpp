/*
 * Holds the fallback bodies of the optional file operations, so a provider class overrides just
 * the ones it offers. The bodies ignore their arguments and answer with an empty value, null or
 * false, or with nothing at all. Callers have to ask respondsTo() first, because the answer alone
 * does not tell an operation that is not offered from one that failed.
 */
#include "sync/QCSyncProviderFileOperationsProtocol.h"

// The optional operations do nothing unless a provider offers them.

QByteArray QCSyncProviderFileOperationsProtocol::contentsOfFile(const QCSyncFilePtr &, QCError *)
{
    // `error` stays unset here, so a caller that skipped respondsTo(ContentsOfFile) would take
    // this for an empty file.
    return QByteArray();
}

void QCSyncProviderFileOperationsProtocol::loadContentsOfFile(const QCSyncFilePtr &, const QCSyncFileTransferPtr &)
{
}

void QCSyncProviderFileOperationsProtocol::saveDataToFileFileChangeError(const QByteArray &, const QCSyncFilePtr &,
                                                                         qint32, QCError *)
{
}

void QCSyncProviderFileOperationsProtocol::saveDataToFileFileChangeDelegate(const QByteArray &, const QCSyncFilePtr &,
                                                                            qint32, const QCSyncFileTransferPtr &)
{
}

std::unique_ptr<QCInputStream> QCSyncProviderFileOperationsProtocol::inputStreamForFile(const QCSyncFilePtr &)
{
    return nullptr;
}

std::unique_ptr<QCOutputStream> QCSyncProviderFileOperationsProtocol::outputStreamForFile(const QCSyncFilePtr &, bool)
{
    return nullptr;
}

bool QCSyncProviderFileOperationsProtocol::createSymbolicLinkAtPath(const QString &, const QString &)
{
    return false;
}

QString QCSyncProviderFileOperationsProtocol::destinationOfSymbolicLinkAtPath(const QString &)
{
    return QString();
}

bool QCSyncProviderFileOperationsProtocol::makeFileReadOnly(const QCSyncFilePtr &)
{
    return false;
}

bool QCSyncProviderFileOperationsProtocol::makeFileReadWrite(const QCSyncFilePtr &)
{
    return false;
}

bool QCSyncProviderFileOperationsProtocol::isFileReadOnly(const QCSyncFilePtr &)
{
    return false;
}

bool QCSyncProviderFileOperationsProtocol::isFileReadWrite(const QCSyncFilePtr &)
{
    return false;
}

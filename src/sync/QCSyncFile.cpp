/*
 * Makes shared records whose provider() answers null once the provider has been destroyed.
 */
#include "sync/QCSyncFile.h"

#include "sync/QCSyncProvider.h"

QCSyncFilePtr QCSyncFile::file()
{
    return QSharedPointer<QCSyncFile>::create();
}

QCSyncProvider *QCSyncFile::provider() const
{
    return m_provider.data();
}

void QCSyncFile::setProvider(QCSyncProvider *provider)
{
    m_provider = provider;
}

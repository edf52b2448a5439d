/*
 * Makes pairs on the heap and ends them, sending pool-made ones back to their pool.
 */
#include "sync/QCSyncFilePair.h"

#include "sync/QCSyncFilePairPool.h"

QCSyncFilePairPtr QCSyncFilePair::filePair()
{
    return QCSyncFilePairPtr(new QCSyncFilePair);
}

void QCSyncFilePair::destroy(QCSyncFilePair *pair)
{
    if (pair->m_shares.pool)
        QCSyncFilePairPool::recycle(pair);
    else
        delete pair;
}

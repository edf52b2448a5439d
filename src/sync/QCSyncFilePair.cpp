#include "sync/QCSyncFilePair.h"

QCSyncFilePairPtr QCSyncFilePair::filePair()
{
    return QSharedPointer<QCSyncFilePair>::create();
}

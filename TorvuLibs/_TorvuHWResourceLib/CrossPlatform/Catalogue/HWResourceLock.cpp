#include "Catalogue/HWResourceLock.h"

QRecursiveMutex& HWResourceLock()
{
    static QRecursiveMutex lock;
    return lock;
}

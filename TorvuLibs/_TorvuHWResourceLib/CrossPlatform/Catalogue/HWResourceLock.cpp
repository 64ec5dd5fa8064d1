/*
 * Creates the lock on first use, whichever caller comes first.
 */
#include "Catalogue/HWResourceLock.h"

ZRecursiveMutex& HWResourceLock()
{
    static ZRecursiveMutex lock;
    return lock;
}

#pragma once

#include "Threads/ZMutex.h"

// The one lock of the catalogue and the hardware resource information. The two
// call each other, so they share it: a lookup never waits on a lock that a
// caller of the other class holds in the opposite order.
ZRecursiveMutex& HWResourceLock();

/*
 * Runs the owner's sample loop; the thread ends when it returns.
 */
#include "Wireless/BleIfaceSampleThread.h"

#include "Wireless/StandardBLEInterface.h"

void BleIfaceSampleThread::run()
{
    mOwner->SampleLoop();
}

#include "managers/TorvuLibShim.h"

#include "Upgrade/TorvuFirmwareMgr.h"
#include "Zelka/IZelka.h"
#include "managers/VLSSigGenOutput.h"

#include <QMutexLocker>

void TorvuLibShim::ResetHardware()
{
    {
        QMutexLocker lock(&mMutex);
        if (mSigGenOutput) {
            // Detached first, so that the defaults are not sent to a device.
            mSigGenOutput->mOutput = nullptr;
            mSigGenOutput->mOutputEnabled = false;
            *mSigGenOutput = VLSSigGenOutput();
            mSigGenOutput->Reset();
        }
    }
    // Outside the lock: the reset raises hardware events whose handlers take it.
    mDigitalPluginCount = 0;
    TorvuFirmwareMgr::Instance()->SetPollForUpdates(false);
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->ResetZelka();
    mWorkbookInitialized = false;
    mHostSensorsBeingAdded.clear();
}

/*
 * Keeps the settings of the cart's vector displays, launcher, fans and motors, and sends them to
 * the hardware. Records are made on demand: an output's when it first connects, a display's when
 * its settings are first applied. The methods that touch this shared state hold mMutex, also
 * during their hardware calls, while ApplyOutputSettings and IncrementAccessoryReference take no
 * lock themselves.
 */
#include "handlers/RoverlyAccessoryHandler.h"

#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IHardwareAsset.h"
#include "Zelka/IInterface.h"
#include "Zelka/IOutput.h"
#include "Zelka/IZelka.h"

#include <QMutexLocker>

RoverlyAccessoryHandler RoverlyAccessoryHandler::sInstance;

bool RoverlyAccessoryHandler::SetRoverlyOutputConnected(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind,
                                                        bool connected)
{
    QMutexLocker lock(&mMutex);
    std::map<ExperimentUID, RoverlyOutputInfo>* outputs = nullptr;
    if (int(kind) == 12)
        outputs = &mMotorOutputs;
    else if (int(kind) == 7)
        outputs = &mFanOutputs;
    else
        return false;
    auto found = outputs->find(outputId);
    if (found == outputs->end()) {
        // An output that was never seen needs no record to be gone, so this counts as success.
        if (!connected)
            return true;
        found = outputs->emplace(outputId, RoverlyOutputInfo()).first;
        // Settings are sent just once, when the record is made; a later reconnection changes the
        // flag alone. The result is ignored, so the record stays even if the hardware does not
        // find the output.
        ApplyOutputSettings(outputId, found->second);
    }
    found->second.mConnected = connected;
    return true;
}

bool RoverlyAccessoryHandler::HasVectorDisplayChanges()
{
    QMutexLocker lock(&mMutex);
    // Records that ApplyVectorDisplayInfo made on demand start with mChangedByUser false and so do
    // not count.
    for (const auto& entry : mVectorDisplays) {
        if (entry.second.mChangedByUser)
            return true;
    }
    return false;
}

void RoverlyAccessoryHandler::ApplyVectorDisplayInfo(Zelka::IInterface* interface, bool addReference)
{
    if (!interface)
        return;
    QMutexLocker lock(&mMutex);
    const VectorDislayInfo& info = mVectorDisplays[interface->GetInterfaceEUID()];
    // The clamp keeps the index inside the five ranges; the mode sent below is the stored one.
    // Mode 4 sends a tenth of its range, so the initial 5.0 goes out as 0.5, or as -0.5 with the
    // sign changed.
    const int mode = qBound(0, int(info.mMode), 4);
    double value = info.mRanges[mode] * (mode == 4 ? 0.1 : 1.0);
    if (info.mChangeSign)
        value = -value;
    interface->SetVectrolMode(info.mMode, value);
    if (addReference)
        IncrementAccessoryReference(interface, Zelka::AccessoryDeviceType::Enum(3));
}

void RoverlyAccessoryHandler::ApplyLobrexInfo(Zelka::IInterface* interface, bool addReference)
{
    if (!interface)
        return;
    QMutexLocker lock(&mMutex);
    // Type 1 sends the distance; any other stored value is sent as type 2 with the time.
    if (int(mLobrexTriggerType) == 1)
        interface->SetLobrexMode(Zelka::BallisticLauncherTriggerType::Enum(1), mLobrexTriggerDistance);
    else
        interface->SetLobrexMode(Zelka::BallisticLauncherTriggerType::Enum(2), mLobrexTriggerTime);
    if (addReference)
        IncrementAccessoryReference(interface, Zelka::AccessoryDeviceType::Enum(2));
}

bool RoverlyAccessoryHandler::ApplyOutputSettings(ExperimentUID outputId, const RoverlyOutputInfo& info)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IOutput* output = outputId.isNull() || !hardware ? nullptr : hardware->GetOutput(outputId);
    if (!output)
        return false;
    output->SetOutputVoltage(info.mThrust);
    output->SetOutputEnabledType(info.mEnabledType);
    return true;
}

// References the asset of the first accessory of that kind. It returns false when a link in the
// chain is absent, and the callers here ignore that.
bool RoverlyAccessoryHandler::IncrementAccessoryReference(Zelka::IInterface* interface,
                                                          Zelka::AccessoryDeviceType::Enum kind)
{
    if (!interface)
        return false;
    const Zelka::HardwareAccessoryCollection accessories = interface->GetAccessories(kind);
    if (accessories.isEmpty() || !accessories.first())
        return false;
    Zelka::IHardwareAsset* asset = accessories.first()->GetHardwareAssetInterface();
    if (!asset)
        return false;
    asset->AddReference();
    return true;
}

void RoverlyAccessoryHandler::Reset()
{
    QMutexLocker lock(&mMutex);
    mVectorDisplays.clear();
    mFanOutputs.clear();
    mMotorOutputs.clear();
    // The trigger type, distance and time keep their values; just the flag is cleared. With the
    // maps empty, an output that connects again gets the initial settings anew.
    mHasLobrexSettings = false;
}

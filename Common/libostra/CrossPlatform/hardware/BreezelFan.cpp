/*
 * Open keeps the values read from the XML and sends them at once if an output is there; otherwise
 * a later ApplyCachedFanOutput does it.
 */
#include "hardware/BreezelFan.h"

#include "hardware/RoverlyAccessories.h"

#include "Xml/DomUtils.h"
#include "Zelka/IOutput.h"

#include <QDomElement>

BreezelFan BreezelFan::sInstance;

namespace {

RoverlyAccessories& Cart()
{
    return RoverlyAccessories::sInstance;
}

} // namespace

void BreezelFan::Open(Zelka::OutputDeviceType::Enum kind, QDomElement& element)
{
    Zelka::IOutput* output = Cart().GetInterfaceAccessoryOutput(ExperimentUID(), kind);
    mSavedSettingsPending = true;
    DomUtils::ReadDouble(element, QStringLiteral("Thrust"), mSavedThrust);
    DomUtils::ReadBool(element, QStringLiteral("EnableOnRecord"), mSavedEnableOnRecord);
    if (output)
        ApplyCachedFanOutput(output->GetExperimentUID());
}

void BreezelFan::ApplyCachedFanOutput(ExperimentUID outputId)
{
    if (!mSavedSettingsPending)
        return;
    // A saved true becomes 2, the value BreezelHandler reports as "autoState"; false becomes 0.
    const Zelka::OutputEnabledType::Enum type = Zelka::OutputEnabledType::Enum(mSavedEnableOnRecord ? 2 : 0);
    // The settings stay pending until the cart accepts them, so a failed call can be tried again.
    if (Cart().SetOutputSettings(outputId, Zelka::OutputDeviceType::BreezelFan, mSavedThrust, type, false))
        mSavedSettingsPending = false;
}

void BreezelFan::Reset()
{
    mSavedSettingsPending = false;
}

/*
 * Keeps a pointer to one hardware output, which may be null, and forwards calls only while it is
 * set. AssignMatchingOutput fills the pointer by device type and then calls Refresh, so a subclass
 * can read the device's settings; SetOutput replaces it without a Refresh. The enabled type is
 * stored here as well, so it can be chosen before a device is attached.
 */
#include "hardware/VLSBaseOutput.h"

#include "hardware/TorvuLibShim.h"

#include "Zelka/IInterface.h"
#include "Zelka/IOutput.h"

bool VLSBaseOutput::InterfaceOwnsOutput(Zelka::IInterface* interface)
{
    return mOutput && interface && interface->Outputs().contains(mOutput);
}

bool VLSBaseOutput::AssignMatchingOutput(Zelka::IInterface* interface, Zelka::OutputDeviceType::Enum type)
{
    if (!interface)
        return false;
    for (Zelka::IOutput* output : interface->Outputs()) {
        if (!output || output->GetOutputDeviceType() != type)
            continue;
        // Tested before the branch below, so offering the attached output again sends no ignored
        // event and no Refresh.
        if (output == mOutput)
            return true;
        if (mOutput) {
            if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
                shim->SendOutputIgnoredEvent(output);
            return true;
        }
        // Set before Refresh, because VLSSigGenOutput's override reads through mOutput and returns
        // at once when it is null.
        mOutput = output;
        Refresh();
        return true;
    }
    return false;
}

bool VLSBaseOutput::GetOutputEnabled() const
{
    return mOutput && mOutput->IsOutputEnabled();
}

bool VLSBaseOutput::SetOutputEnabled(bool enabled)
{
    return mOutput && mOutput->SetOutputEnabled(enabled);
}

bool VLSBaseOutput::SetOutputEnabledType(Zelka::OutputEnabledType::Enum type)
{
    mOutputEnabledType = type;
    // Without a device the stored type counts as success, whereas SetOutputEnabled returns false.
    return mOutput ? mOutput->SetOutputEnabledType(type) : true;
}

void VLSBaseOutput::SetOutput(Zelka::IOutput* output)
{
    mOutput = output;
    if (!output)
        mOutputEnabled = false;
}

// Read by the tests; the core never asks.
Zelka::OutputDeviceType::Enum VLSBaseOutput::GetOutputDeviceType() const
{
    return mOutput ? mOutput->GetOutputDeviceType() : Zelka::OutputDeviceType::Enum(0);
}

bool VLSBaseOutput::QueryOutputDeviceType(Zelka::IInterface* interface, Zelka::OutputDeviceType::Enum& type)
{
    if (!interface)
        return false;
    const Zelka::OutputCollection outputs = interface->Outputs();
    if (outputs.isEmpty() || !outputs.first())
        return false;
    type = outputs.first()->GetOutputDeviceType();
    return true;
}
